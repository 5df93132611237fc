#include "kelvo/ui/command_coordinator.hpp"

#include <exception>

namespace kelvo::ui {

void PipelineCommandWorker::run() {
  // Nothing may leave a thread's body: every failure becomes the error
  // signal's text, and nothing is emitted twice or retried.
  ai::ActionResult result;
  try {
    result = mode_ == kChatMode ? pipeline_.process_chat(text_) : pipeline_.process(text_);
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

CommandCoordinator::~CommandCoordinator() {
  wait_for_running();
  // Their threads have ended; those not yet deleted by their own clean-up
  // go now (a pending deferred delete is dropped with them).
  for (const QPointer<PipelineCommandWorker>& worker : workers_)
    delete worker.data();
}

PipelineCommandWorker* CommandCoordinator::execute(
    const QString& text, const QString& mode,
    std::function<void(const ai::ActionResult&)> on_result,
    std::function<void(const QString&)> on_error) {
  workers_.removeIf([](const QPointer<PipelineCommandWorker>& w) { return w.isNull(); });
  auto* worker = new PipelineCommandWorker(pipeline_, text.toStdString(), mode.toStdString());
  connect(
      worker, &PipelineCommandWorker::resultReady, this,
      [on_result = std::move(on_result)](const ai::ActionResult& result) { on_result(result); },
      Qt::QueuedConnection);
  connect(
      worker, &PipelineCommandWorker::failed, this,
      [on_error = std::move(on_error)](const QString& message) { on_error(message); },
      Qt::QueuedConnection);
  // The worker object ends with its thread; it is never destroyed while the
  // thread runs.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  workers_.push_back(worker);
  worker->start();
  return worker;
}

bool CommandCoordinator::is_running() const {
  for (const QPointer<PipelineCommandWorker>& worker : workers_) {
    if (worker && worker->isRunning())
      return true;
  }
  return false;
}

void CommandCoordinator::wait_for_running() {
  for (const QPointer<PipelineCommandWorker>& worker : workers_) {
    if (worker)
      worker->wait();
  }
}

}  // namespace kelvo::ui
