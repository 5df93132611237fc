#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

// Background work of the desktop program: a body runs on a thread of its
// own and its outcome comes back on the GUI thread. Every thread is a
// QThread that deletes itself once it has ended, never while it runs; the
// owner of an AsyncWork waits for what is still running before the database
// closes.
namespace kelvo::ui {

class AsyncWork;

// One body on its own thread. Only AsyncWork makes and starts one. It
// deletes itself (deleteLater) once its thread has ended, so hold it only
// through a QPointer.
class AsyncTask final : public QThread {
  Q_OBJECT
 public:
  // Asks the body to stop: raises the flag the body polls and runs its
  // cancel hook. Safe from any thread, any number of times. A cancelled task
  // delivers nothing more, neither its outcome nor its progress.
  void cancel();
  bool cancelled() const { return cancelled_->load(); }

  // For the body: `hook` runs at the next cancel, under the lock that also
  // guards replacing it, so whatever it closes cannot go away meanwhile. An
  // empty hook clears it.
  void set_cancel_hook(std::function<void()> hook);
  // For the body: reaches the request's progress handler on its thread.
  void report_progress(qint64 done, qint64 total) {
    Q_EMIT progress(done, total, QPrivateSignal());
  }

 Q_SIGNALS:
  void progress(qint64 done, qint64 total, QPrivateSignal);
  // The body has returned or thrown; sent from the task's thread before it
  // ends.
  void body_finished(QPrivateSignal);

 protected:
  void run() override;

 private:
  friend class AsyncWork;
  explicit AsyncTask(std::function<void(AsyncTask&)> body) : body_(std::move(body)) {}

  // Catches everything the body throws (see AsyncWork::start).
  std::function<void(AsyncTask&)> body_;
  // Shared with the deliveries, which can run after the task is deleted.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex hook_lock_;
  std::function<void()> cancel_hook_;
};

// How one request's outcome reaches the GUI thread.
struct AsyncOptions {
  // The handlers run on this object's thread, and not at all once it is
  // gone; the AsyncWork itself when none is given.
  QObject* receiver = nullptr;
  // Where a failure without its own handler, or a handler that throws, is
  // reported: through `describe` and `show_user_message`, as in `guarded`.
  QWidget* anchor = nullptr;
  // Requests of one non-empty channel supersede each other: starting one
  // cancels the older ones of the channel, so only the newest delivers.
  QString channel;
  // Takes the body's failure instead of the report at the anchor.
  std::function<void(std::exception_ptr)> on_failure;
  // Takes what the body passes to AsyncTask::report_progress.
  std::function<void(qint64 done, qint64 total)> on_progress;
};

namespace async_detail {

template <class Body>
decltype(auto) call(Body& body, AsyncTask& task) {
  if constexpr (std::is_invocable_v<Body&, AsyncTask&>) {
    return body(task);
  } else {
    return body();
  }
}

template <class Body>
using result_t =
    std::remove_cvref_t<decltype(call(std::declval<Body&>(), std::declval<AsyncTask&>()))>;

template <class Result>
struct Outcome {
  std::optional<Result> value;
  std::exception_ptr failure;
};

template <>
struct Outcome<void> {
  std::exception_ptr failure;
};

}  // namespace async_detail

// Starts bodies on threads of their own and delivers their outcomes on the
// GUI thread. Made and used on the GUI thread.
class AsyncWork final : public QObject {
  Q_OBJECT
 public:
  explicit AsyncWork(QObject* parent = nullptr) : QObject(parent) {}
  // Waits for every task still running, then deletes the tasks not yet
  // deleted; an outcome not yet delivered is dropped with them.
  ~AsyncWork() override;
  AsyncWork(const AsyncWork&) = delete;
  AsyncWork& operator=(const AsyncWork&) = delete;

  // Runs `body` (taking nothing, or the AsyncTask to poll and report
  // through) on a new thread. Its value goes to `on_result` (nothing for a
  // body without a value), its exception to the options' failure handler or
  // else to the report at the anchor; either runs later on the receiver's
  // thread, guarded, exactly once, and not at all once the task was
  // cancelled or superseded in its channel. `on_result` must be copyable.
  template <class Body, class OnResult>
  AsyncTask* start(Body body, OnResult on_result, AsyncOptions options = {});

  // True while any task's thread still runs (a cancelled one included).
  bool any_running() const;
  // Cancels every task not yet deleted.
  void cancel_all();
  // Blocks until every task's thread has ended. Outcomes not yet delivered
  // still arrive later, from the event loop.
  void wait_for_all() const;
  // Blocks until the threads of the tasks delivering to `receiver` have
  // ended; for a receiver that is going away.
  void wait_for(const QObject* receiver) const;

 private:
  struct Entry {
    QPointer<AsyncTask> task;
    // Compared only, never used: the receiver may be gone.
    const QObject* receiver = nullptr;
    QString channel;
  };
  using Delivery =
      std::function<void(QWidget* anchor, const std::function<void(std::exception_ptr)>&)>;

  // Connects the task's outcome and progress to the receiver, keeps the
  // task and starts it.
  AsyncTask* launch(AsyncTask* task, AsyncOptions options, Delivery deliver);

  QList<Entry> tasks_;
  // The newest request of each channel.
  QHash<QString, quint64> latest_;
};

// The failure's own text; empty for one that is no std::exception.
QString failure_text(const std::exception_ptr& failure);

// The failure's report at `anchor`, or `on_failure` when given; then the
// value's handler when there was no failure. Used by the deliveries.
void deliver_async_outcome(QWidget* anchor, const std::exception_ptr& failure,
                           const std::function<void(std::exception_ptr)>& on_failure,
                           const std::function<void()>& on_value);

template <class Body, class OnResult>
AsyncTask* AsyncWork::start(Body body, OnResult on_result, AsyncOptions options) {
  using Result = async_detail::result_t<Body>;
  auto outcome = std::make_shared<async_detail::Outcome<Result>>();
  // Nothing may leave a thread's body: the failure is kept for the GUI
  // thread.
  auto* task = new AsyncTask([body = std::move(body), outcome](AsyncTask& self) mutable {
    try {
      if constexpr (std::is_void_v<Result>) {
        async_detail::call(body, self);
      } else {
        outcome->value.emplace(async_detail::call(body, self));
      }
    } catch (...) {
      outcome->failure = std::current_exception();
    }
  });
  Delivery deliver = [outcome, on_result = std::move(on_result)](
                         QWidget* anchor,
                         const std::function<void(std::exception_ptr)>& on_failure) mutable {
    deliver_async_outcome(anchor, outcome->failure, on_failure, [&] {
      if constexpr (std::is_void_v<Result>) {
        on_result();
      } else {
        on_result(std::move(*outcome->value));
      }
    });
  };
  return launch(task, std::move(options), std::move(deliver));
}

}  // namespace kelvo::ui
