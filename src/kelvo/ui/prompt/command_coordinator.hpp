#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/prompt/pipeline_seam.hpp"

// Runs prompt commands off the GUI thread: one worker thread per command.
namespace kelvo::ui {

// "assistant" (the rule-based assistant) or "chat" (the local model).
inline constexpr const char* ASSISTANT_MODE = "assistant";
inline constexpr const char* CHAT_MODE = "chat";

// Starts one thread per command, which runs the text through the pipeline
// and reports back exactly once. Each thread deletes itself once it has
// ended; the coordinator waits for every one still running when it is
// destroyed, so none outlives the pipeline.
class CommandCoordinator : public QObject {
  Q_OBJECT
 public:
  explicit CommandCoordinator(IPipeline& pipeline, QObject* parent = nullptr);
  ~CommandCoordinator() override;

  // Starts a thread for the text in the mode. Exactly one callback runs
  // later on this object's (the GUI) thread: the result, or the failure's
  // own text (empty when it carried none). Nothing is retried.
  AsyncTask* execute(const QString& text, const QString& mode,
                     std::function<void(const ai::ActionResult&)> on_result,
                     std::function<void(const QString&)> on_error);
  // Warms a thread's connection and the parser for the first command
  // (`IPipeline::warm_up`) on a thread of its own; the connection is then
  // kept for the next command's thread. A failure is dropped: it only
  // leaves the first command to do that work itself. Asked again while a
  // warm-up runs (after a write elsewhere that made what it read stale),
  // one more follows it; asked while a command runs, nothing starts: the
  // command's own reads renew its connection, and a warm-up beside it
  // would only ready a second one.
  void warm_up();
  // True while any command's thread still runs (the warm-up is none).
  bool is_running() const;
  // Blocks until every started command's thread, and the warm-up's, has
  // ended.
  void wait_for_running();

 private:
  IPipeline& pipeline_;
  AsyncWork commands_;
  AsyncWork warm_up_;
  // A warm-up's thread runs or its end is not yet delivered.
  bool warming_ = false;
  // Another warm-up was asked for meanwhile.
  bool warm_again_ = false;
};

}  // namespace kelvo::ui
