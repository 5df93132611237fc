#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <string>

#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/ui/seams.hpp"
#include "kelvo/ui/worker_threads.hpp"

Q_DECLARE_METATYPE(kelvo::ai::ActionResult)

// Runs prompt commands off the GUI thread: one worker thread per command.
namespace kelvo::ui {

// "assistant" (the rule-based assistant) or "chat" (the local model).
inline constexpr const char* ASSISTANT_MODE = "assistant";
inline constexpr const char* CHAT_MODE = "chat";

// Runs one command through the pipeline on its own thread and reports back
// with exactly one of its two signals, emitted before the thread ends.
class PipelineCommandWorker : public QThread {
  Q_OBJECT
 public:
  PipelineCommandWorker(IPipeline& pipeline, std::string text, std::string mode = ASSISTANT_MODE)
      : pipeline_(pipeline), text_(std::move(text)), mode_(std::move(mode)) {}

 Q_SIGNALS:
  void resultReady(const kelvo::ai::ActionResult& result);
  // The failure's own text; empty when it carried none.
  void failed(const QString& message);

 protected:
  void run() override;

 private:
  IPipeline& pipeline_;
  std::string text_;
  std::string mode_;
};

// Creates, connects and starts the command workers. Each worker deletes
// itself once its thread has ended; the coordinator waits for every worker
// still running when it is destroyed, so none outlives the pipeline.
class CommandCoordinator : public QObject {
  Q_OBJECT
 public:
  explicit CommandCoordinator(IPipeline& pipeline, QObject* parent = nullptr);
  ~CommandCoordinator() override;

  // Starts a worker for the text in the mode. The callbacks run later on
  // this object's (the GUI) thread, through queued delivery.
  PipelineCommandWorker* execute(const QString& text, const QString& mode,
                                 std::function<void(const ai::ActionResult&)> on_result,
                                 std::function<void(const QString&)> on_error);
  // True while any worker's thread still runs.
  bool is_running() const;
  // Blocks until every started worker's thread has ended.
  void wait_for_running();

 private:
  IPipeline& pipeline_;
  WorkerThreads<PipelineCommandWorker> workers_;
};

}  // namespace kelvo::ui
