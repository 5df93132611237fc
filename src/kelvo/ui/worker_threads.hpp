#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace kelvo::ui {

// The worker threads one coordinator has started. A worker deletes itself
// once its thread has ended, never while it runs; the workers still here when
// the list goes are waited for and deleted with it (a deferred delete still
// pending is dropped with them).
template <class Worker>
class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() {
    wait();
    for (const QPointer<Worker>& worker : workers_)
      delete worker.data();
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Takes a new worker before its thread starts.
  void adopt(Worker* worker) {
    workers_.removeIf([](const QPointer<Worker>& w) { return w.isNull(); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    workers_.push_back(worker);
  }

  // True while any worker's thread still runs.
  bool any_running() const {
    for (const QPointer<Worker>& worker : workers_) {
      if (worker && worker->isRunning())
        return true;
    }
    return false;
  }

  // Calls `fn` with every worker not yet deleted.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const QPointer<Worker>& worker : workers_) {
      if (worker)
        fn(*worker);
    }
  }

  // Blocks until every worker's thread has ended.
  void wait() const {
    for_each([](Worker& worker) { worker.wait(); });
  }

 private:
  QList<QPointer<Worker>> workers_;
};

}  // namespace kelvo::ui
