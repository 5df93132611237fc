#include "kelvo/ui/command_coordinator.hpp"

#include <exception>

namespace kelvo::ui {

void PipelineCommandWorker::run() {
  // Nothing may leave a thread's body: every failure becomes the error
  // signal's text, and nothing is emitted twice or retried.
  ai::ActionResult result;
  try {
    result = mode_ == CHAT_MODE ? pipeline_.process_chat(text_) : pipeline_.process(text_);
  } catch (const std::exception& error) {
    Q_EMIT failed(QString::fromUtf8(error.what()));
    return;
  } catch (...) {
    Q_EMIT failed(QString());
    return;
  }
  Q_EMIT resultReady(result);
}

CommandCoordinator::CommandCoordinator(IPipeline& pipeline, QObject* parent)
    : QObject(parent), pipeline_(pipeline) {
  qRegisterMetaType<kelvo::ai::ActionResult>();
}

// The workers are waited for and deleted with their list.
CommandCoordinator::~CommandCoordinator() = default;

PipelineCommandWorker* CommandCoordinator::execute(
    const QString& text, const QString& mode,
    std::function<void(const ai::ActionResult&)> on_result,
    std::function<void(const QString&)> on_error) {
  auto* worker = new PipelineCommandWorker(pipeline_, text.toStdString(), mode.toStdString());
  connect(
      worker, &PipelineCommandWorker::resultReady, this,
      [on_result = std::move(on_result)](const ai::ActionResult& result) { on_result(result); },
      Qt::QueuedConnection);
  connect(
      worker, &PipelineCommandWorker::failed, this,
      [on_error = std::move(on_error)](const QString& message) { on_error(message); },
      Qt::QueuedConnection);
  workers_.adopt(worker);
  worker->start();
  return worker;
}

bool CommandCoordinator::is_running() const {
  return workers_.any_running();
}

void CommandCoordinator::wait_for_running() {
  workers_.wait();
}

}  // namespace kelvo::ui
