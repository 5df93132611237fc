#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvo/core/text.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/prompt/pipeline_seam.hpp"

// Fakes the desktop tests drive the window with.
namespace kelvo::ui::fakes {

// Runs the event loop until the condition holds; false after the time-out.
template <class F>
bool wait_for(F&& condition, int timeout_ms = 10000) {
  const QDeadlineTimer deadline(timeout_ms);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QTest::qWait(5);
  }
  return true;
}

// Runs `drive` on the modal dialog of type `Dialog` once it is shown (its
// `exec` blocks the test until `drive` closes it).
template <class Dialog>
void when_modal_shown(std::function<void(Dialog&)> drive) {
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [drive, attempt] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      QTimer::singleShot(10, *attempt);
      return;
    }
    drive(*dialog);
  };
  QTimer::singleShot(0, *attempt);
}

// Holds another thread (a server's answer, a background body) until the test
// opens it.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Opens the gate when it goes, so no thread is left waiting on it.
  struct Opener {
    Gate& gate;
    ~Opener() { gate.open(); }
  };
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A pipeline whose answer the test chooses. While held, a command waits on
// its worker thread until the test releases it.
class FakePipeline final : public IPipeline {
 public:
  using Handler = std::function<ai::ActionResult(const std::string& text)>;

  std::optional<std::string> model_path() const override { return "/models/tiny.gguf"; }
  void shutdown() override {
    ++shutdowns;
    if (on_shutdown)
      on_shutdown();
  }
  // The model lifecycle's reloads, on the GUI thread: recorded, then
  // `on_reload` runs (it may throw) and the engine is ready when the test
  // says a model loads.
  void reload_engine(const std::optional<std::string>& path) override {
    reloads.push_back(path);
    if (on_reload)
      on_reload(path);
  }
  bool llm_ready() const override { return ready; }
  ai::ActionResult process(const std::string& text) override { return run("assistant", text); }
  ai::ActionResult process_chat(const std::string& text) override { return run("chat", text); }

  void hold() { set_gate(held_, true); }
  void release() { set_gate(held_, false); }
  // The window's idle warm-up: the thread of each one is recorded; while
  // `hold_warm_up` was called it waits for `release_warm_up`.
  void warm_up() override {
    std::unique_lock lock(mutex_);
    warm_up_threads_.push_back(std::this_thread::get_id());
    cv_.wait(lock, [this] { return !warm_up_held_; });
  }
  void hold_warm_up() { set_gate(warm_up_held_, true); }
  void release_warm_up() { set_gate(warm_up_held_, false); }
  std::vector<std::thread::id> warm_up_threads() const {
    const std::lock_guard lock(mutex_);
    return warm_up_threads_;
  }
  // "mode:text" of every call so far, oldest first.
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  Handler handler = [](const std::string& text) {
    ai::ActionResult result;
    result.success = true;
    result.action = "add_expense";
    result.message = "Recorded: " + text;
    return result;
  };
  int shutdowns = 0;
  bool ready = false;
  std::vector<std::optional<std::string>> reloads;
  std::function<void(const std::optional<std::string>&)> on_reload;
  std::function<void()> on_shutdown;

 private:
  void set_gate(bool& gate, bool held) {
    {
      const std::lock_guard lock(mutex_);
      gate = held;
    }
    cv_.notify_all();
  }
  ai::ActionResult run(const char* mode, const std::string& text) {
    {
      std::unique_lock lock(mutex_);
      calls_.push_back(std::string(mode) + ":" + text);
      cv_.wait(lock, [this] { return !held_; });
    }
    return handler(text);
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool warm_up_held_ = false;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> warm_up_threads_;
};

// Turns results into directives as the application controller does, without
// its database and pipeline.
class FakeController final : public IApplicationController {
 public:
  ApplicationDirective handle_result(const ai::ActionResult& result) override {
    return app::directive_for(result);
  }
};

struct ShownBox {
  QPointer<QWidget> parent;
  MessageLevel level;
  QString title;
  QString text;
};

// Records every box instead of opening it; questions are answered No unless
// the test says Yes.
class RecordingBoxes final : public MessageBoxes {
 public:
  void show(QWidget* parent, MessageLevel level, const QString& title,
            const QString& text) override {
    boxes.push_back({parent, level, title, text});
    shown.push_back(title + QStringLiteral(": ") + text);
  }
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return answer_yes; }
  std::vector<ShownBox> boxes;
  QStringList shown;
  bool answer_yes = false;
};

}  // namespace kelvo::ui::fakes
