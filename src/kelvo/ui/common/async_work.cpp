/*
 * Runs bodies on their own threads and brings their outcomes back through queued signals. launch
 * connects the signals before it starts the thread, run executes the body and then signals, and
 * the queued handler checks the cancel flag and the channel's generation before it hands over the
 * outcome. The task list and the generations carry no lock and belong to the AsyncWork's own
 * thread; the flag is atomic and the hook has a mutex because task threads reach them too.
 */
#include "kelvo/ui/common/async_work.hpp"

#include <QWidget>

#include "kelvo/ui/common/notifications.hpp"

namespace kelvo::ui {

// The flag goes up before the hook runs, so a body that the hook wakes already sees it. The hook
// runs on the caller's thread with the lock held, so it must not call cancel or set_cancel_hook
// itself.
void AsyncTask::cancel() {
  cancelled_->store(true);
  const std::lock_guard guard(hook_lock_);
  if (cancel_hook_)
    cancel_hook_();
}

void AsyncTask::set_cancel_hook(std::function<void()> hook) {
  const std::lock_guard guard(hook_lock_);
  cancel_hook_ = std::move(hook);
}

void AsyncTask::run() {
  // The body has stored its outcome before the signal is queued, so the delivery reads a finished
  // outcome without a lock.
  body_(*this);
  Q_EMIT body_finished(QPrivateSignal());
}

AsyncWork::~AsyncWork() {
  // Waiting comes first because a QThread must not be destroyed while it runs. Tasks that already
  // deleted themselves left null pointers, which delete ignores.
  wait_for_all();
  for (const Entry& entry : tasks_)
    delete entry.task.data();
}

AsyncTask* AsyncWork::launch(AsyncTask* task, AsyncOptions options, Delivery deliver) {
  QObject* receiver = options.receiver != nullptr ? options.receiver : this;
  tasks_.removeIf([](const Entry& entry) { return entry.task.isNull(); });
  quint64 generation = 0;
  if (!options.channel.isEmpty()) {
    // The first request of a channel gets 1 and the next gets 2, so a delivery still queued for 1
    // no longer matches. The new task joins the list only further down, so this loop cannot cancel
    // it.
    generation = ++latest_[options.channel];
    for (const Entry& entry : tasks_) {
      if (entry.task && entry.channel == options.channel)
        entry.task->cancel();
    }
  }
  // Deleted on the GUI thread once its thread has ended, never before.
  connect(task, &QThread::finished, task, &QObject::deleteLater);

  const std::shared_ptr<std::atomic<bool>> cancelled = task->cancelled_;
  const QPointer<QWidget> anchor(options.anchor);
  if (options.on_progress) {
    connect(
        task, &AsyncTask::progress, receiver,
        [cancelled, anchor, on_progress = std::move(options.on_progress)](qint64 done,
                                                                          qint64 total) {
          if (!cancelled->load())
            guarded(anchor.data(), [&] { on_progress(done, total); });
        },
        Qt::QueuedConnection);
  }
  connect(
      task, &AsyncTask::body_finished, receiver,
      [self = QPointer<AsyncWork>(this), cancelled, anchor, channel = options.channel, generation,
       on_failure = std::move(options.on_failure), deliver = std::move(deliver)] {
        // The helper went first (the delivery was already queued), the task
        // was cancelled, or a newer request of its channel was started.
        if (!self || cancelled->load())
          return;
        if (!channel.isEmpty() && self->latest_.value(channel) != generation)
          return;
        deliver(anchor.data(), on_failure);
      },
      Qt::QueuedConnection);
  tasks_.push_back({task, receiver, options.channel});
  task->start();
  return task;
}

bool AsyncWork::any_running() const {
  for (const Entry& entry : tasks_) {
    if (entry.task && entry.task->isRunning())
      return true;
  }
  return false;
}

void AsyncWork::cancel_all() {
  for (const Entry& entry : tasks_) {
    if (entry.task)
      entry.task->cancel();
  }
}

void AsyncWork::wait_for_all() const {
  for (const Entry& entry : tasks_) {
    if (entry.task)
      entry.task->wait();
  }
}

void AsyncWork::wait_for(const QObject* receiver) const {
  for (const Entry& entry : tasks_) {
    if (entry.task && entry.receiver == receiver)
      entry.task->wait();
  }
}

QString failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QString();
  }
}

void deliver_async_outcome(QWidget* anchor, const std::exception_ptr& failure,
                           const std::function<void(std::exception_ptr)>& on_failure,
                           const std::function<void()>& on_value) {
  if (!failure) {
    guarded(anchor, on_value);
    return;
  }
  // The handler runs inside guarded too, so an exception it throws is reported at the anchor.
  if (on_failure) {
    guarded(anchor, [&] { on_failure(failure); });
    return;
  }
  guarded(anchor, [&] { std::rethrow_exception(failure); });
}

}  // namespace kelvo::ui
