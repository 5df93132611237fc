#include "kelvo/ui/prompt/command_coordinator.hpp"

#include <string>
#include <utility>

namespace kelvo::ui {

CommandCoordinator::CommandCoordinator(IPipeline& pipeline, QObject* parent)
    : QObject(parent), pipeline_(pipeline) {}

// The threads are waited for and deleted with the helper.
CommandCoordinator::~CommandCoordinator() = default;

AsyncTask* CommandCoordinator::execute(const QString& text, const QString& mode,
                                       std::function<void(const ai::ActionResult&)> on_result,
                                       std::function<void(const QString&)> on_error) {
  AsyncOptions options;
  options.receiver = this;
  options.on_failure = [on_error = std::move(on_error)](std::exception_ptr failure) {
    on_error(failure_text(failure));
  };
  return commands_.start(
      [&pipeline = pipeline_, command = text.toStdString(),
       chat = mode == QLatin1String(CHAT_MODE)] {
        return chat ? pipeline.process_chat(command) : pipeline.process(command);
      },
      [on_result = std::move(on_result)](const ai::ActionResult& result) { on_result(result); },
      std::move(options));
}

void CommandCoordinator::warm_up() {
  if (warming_) {
    warm_again_ = true;
    return;
  }
  if (commands_.any_running())
    return;
  warming_ = true;
  // A task's thread may still run when its end is delivered, so the flag,
  // not the helper, says whether one is under way.
  const auto ended = [this] {
    warming_ = false;
    if (std::exchange(warm_again_, false))
      warm_up();
  };
  AsyncOptions options;
  options.receiver = this;
  options.on_failure = [ended](const std::exception_ptr&) { ended(); };
  warm_up_.start([&pipeline = pipeline_] { pipeline.warm_up(); }, ended, std::move(options));
}

bool CommandCoordinator::is_running() const {
  return commands_.any_running();
}

void CommandCoordinator::wait_for_running() {
  warm_up_.wait_for_all();
  commands_.wait_for_all();
}

}  // namespace kelvo::ui
