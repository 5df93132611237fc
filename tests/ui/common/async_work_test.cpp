/*
 * Runs work on background threads and checks what comes back to the GUI thread: a value, progress,
 * a failure or, after a cancel, nothing. Each test starts bodies on an AsyncWork, uses a gate, a
 * sleep or a wait to fix when a body ends, and then turns the event loop until a result shows up
 * or long enough to see that none does. Flags that a body writes are atomic, while the plain
 * locals are written in callbacks on the GUI thread. The fixture puts a recorder in place of the
 * fallback message boxes, so a failure without a handler can be read back.
 */
#include "kelvo/ui/common/async_work.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::Gate;
using fakes::wait_for;

class AsyncWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_fallback_message_boxes(boxes); }
  void TearDown() override { set_fallback_message_boxes(previous_); }

  // gtest builds a new fixture for each test, so each one starts with an empty recorder.
  std::shared_ptr<fakes::RecordingBoxes> boxes = std::make_shared<fakes::RecordingBoxes>();

 private:
  // Holds what SetUp replaced. TearDown must put it back, or later tests in the same process would
  // go on writing to this recorder.
  std::shared_ptr<MessageBoxes> previous_;
};

TEST_F(AsyncWorkTest, TheBodyRunsOffTheGuiThreadAndItsValueArrivesOnItOnce) {
  AsyncWork work;
  std::atomic<QThread*> body_thread{nullptr};
  std::vector<QThread*> delivered_on;
  std::vector<int> values;
  // A QPointer turns null when its object is deleted, which is how the test sees further down that
  // the task has gone.
  QPointer<AsyncTask> task = work.start(
      [&] {
        body_thread = QThread::currentThread();
        return 42;
      },
      [&](int value) {
        delivered_on.push_back(QThread::currentThread());
        values.push_back(value);
      });
  ASSERT_NE(task, nullptr);
  // Never from inside `start`: the value comes through the event loop.
  EXPECT_TRUE(values.empty());
  ASSERT_TRUE(wait_for([&] { return !values.empty(); }));
  EXPECT_NE(body_thread.load(), QCoreApplication::instance()->thread());
  ASSERT_EQ(delivered_on.size(), 1U);
  EXPECT_EQ(delivered_on[0], QCoreApplication::instance()->thread());
  // The thread object goes by itself once its thread has ended.
  ASSERT_TRUE(wait_for([&] { return task.isNull(); }));
  // Keeps the loop turning a little longer, so that a second delivery would show up as another
  // entry in the values.
  QTest::qWait(20);
  EXPECT_EQ(values, std::vector<int>{42});
  EXPECT_FALSE(work.any_running());
}

TEST_F(AsyncWorkTest, ProgressArrivesInOrderOnTheGuiThreadAndAVoidBodyEndsWithoutAValue) {
  AsyncWork work;
  std::vector<std::pair<qint64, qint64>> progress;
  bool ended = false;
  AsyncOptions options;
  options.on_progress = [&](qint64 done, qint64 total) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    progress.emplace_back(done, total);
  };
  work.start(
      [](AsyncTask& task) {
        for (qint64 done = 1; done <= 3; ++done)
          task.report_progress(done, 3);
      },
      [&] { ended = true; }, std::move(options));
  ASSERT_TRUE(wait_for([&] { return ended; }));
  // There is no further wait after the end handler ran, so this also requires every progress
  // report to be delivered before the end.
  EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(AsyncWorkTest, FailuresGoToTheirHandlerOrAreDescribedAtTheAnchor) {
  // Each row gives where the failure starts (the body or the result handler), whether a failure
  // handler is set, and the one box expected as "title: message". A ValueError from the body
  // without a handler gives "Invalid Data: bad amount".
  const struct {
    const char* name;
    bool body_throws;
    bool with_handler;
    // The box the user sees; empty when none.
    const char* shown;
    MessageLevel level;
  } cases[] = {
      {"handled failure", true, true, "", MessageLevel::Info},
      {"unhandled value error", true, false, "Invalid Data: bad amount", MessageLevel::Warning},
      {"throwing result handler", false, false, "Operation Failed: handler failed",
       MessageLevel::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->boxes.clear();
    boxes->shown.clear();
    AsyncWork work;
    QWidget anchor;
    std::vector<std::string> handled;
    bool done = false;
    AsyncOptions options;
    options.anchor = &anchor;
    if (c.with_handler) {
      options.on_failure = [&](std::exception_ptr failure) {
        handled.push_back(failure_text(failure).toStdString());
        done = true;
      };
    }
    // The body captures this copy by value, so its thread holds no reference to the table row.
    const bool body_throws = c.body_throws;
    work.start(
        [body_throws] {
          if (body_throws)
            throw ValueError("bad amount");
          return 1;
        },
        [&](int) {
          done = true;
          throw RuntimeError("handler failed");
        },
        std::move(options));
    // In the unhandled row the body throws, so the result handler never runs and done stays false.
    // The wait then ends on the recorded box instead.
    ASSERT_TRUE(wait_for([&] { return done || !boxes->shown.isEmpty(); }));
    // Gives a box time to appear after done was set, and a second one time to spoil the count
    // below.
    QTest::qWait(20);
    if (c.with_handler) {
      EXPECT_EQ(handled, std::vector<std::string>{"bad amount"});
      EXPECT_TRUE(boxes->shown.isEmpty());
    } else {
      ASSERT_EQ(boxes->boxes.size(), 1U);
      EXPECT_EQ(boxes->shown[0], QString::fromUtf8(c.shown));
      EXPECT_EQ(boxes->boxes[0].level, c.level);
      EXPECT_EQ(boxes->boxes[0].parent, &anchor);
    }
  }
}

TEST_F(AsyncWorkTest, ANewerRequestOfAChannelCancelsTheOlderAndOnlyItsValueArrives) {
  // Declared before the helper and so destroyed after it: the first body waits on this gate, and
  // the helper waits for that body when it goes.
  Gate first_may_end;
  AsyncWork work;
  // Opens the gate before the helper waits for the body: a failed test ends
  // instead of hanging.
  const Gate::Opener opener{first_may_end};
  std::atomic<bool> first_saw_cancel{false};
  std::vector<int> values;
  AsyncOptions options;
  options.channel = QStringLiteral("report");
  QPointer<AsyncTask> first = work.start(
      [&](AsyncTask& task) {
        first_may_end.wait();
        first_saw_cancel = task.cancelled();
        return 1;
      },
      [&](int value) { values.push_back(value); }, options);
  // Another channel is left alone.
  AsyncOptions other;
  other.channel = QStringLiteral("analysis");
  work.start([] { return 3; }, [&](int value) { values.push_back(value); }, other);
  // The 3 arrives while the first body is still held at its gate, so work on another channel
  // neither queues behind it nor needs it to end.
  ASSERT_TRUE(wait_for([&] { return values == std::vector<int>{3}; }));

  // The same options name the same channel, so this start cancels the first task, which is still
  // blocked.
  work.start([] { return 2; }, [&](int value) { values.push_back(value); }, options);
  // Opened only after the newer request. Any sooner, the first body could end without being
  // cancelled and its 1 would be delivered.
  first_may_end.open();
  work.wait_for_all();
  // The bodies have ended, but their results still need the event loop. The first body did return
  // 1, so its absence from the list shows that the value was dropped.
  QTest::qWait(50);
  EXPECT_TRUE(first_saw_cancel.load());
  EXPECT_EQ(values, (std::vector<int>{3, 2}));
}

TEST_F(AsyncWorkTest, NothingArrivesAfterACancelEvenWhenTheBodyHadAlreadyEnded) {
  AsyncWork work;
  bool delivered = false;
  bool failed = false;
  std::vector<qint64> progress;
  AsyncOptions options;
  options.on_failure = [&](std::exception_ptr) { failed = true; };
  options.on_progress = [&](qint64 done, qint64) { progress.push_back(done); };
  QPointer<AsyncTask> task = work.start(
      [](AsyncTask& self) {
        self.report_progress(1, 1);
        return 7;
      },
      [&](int) { delivered = true; }, std::move(options));
  // The value and the progress are queued for the GUI thread, which has not
  // turned yet.
  task->wait();
  // The body has already ended, so this cancel has nothing left to stop. It has to hold back
  // results that are already waiting for the loop.
  task->cancel();
  EXPECT_TRUE(task->cancelled());
  QTest::qWait(50);
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(progress.empty());
}

TEST_F(AsyncWorkTest, ACancelRunsTheHookTheBodySet) {
  // Tells the test that the hook is in place. The other gate is the one the body blocks on, and
  // only the hook opens it while the test is still going.
  Gate hook_set;
  Gate unblocked;
  AsyncWork work;
  const Gate::Opener opener{unblocked};
  bool ended = false;
  QPointer<AsyncTask> task = work.start(
      [&](AsyncTask& self) {
        self.set_cancel_hook([&] { unblocked.open(); });
        hook_set.open();
        // Waits like a read on an open connection until the hook closes it.
        unblocked.wait();
        self.set_cancel_hook({});
      },
      [&] { ended = true; });
  // Cancelling before the body has set its hook would test something else, so the GUI thread
  // blocks here until it is set.
  hook_set.wait();
  task->cancel();
  // This returns only because the cancel ran the hook. The opener acts at the end of the scope,
  // too late to help here.
  work.wait_for_all();
  EXPECT_FALSE(work.any_running());
  QTest::qWait(20);
  EXPECT_FALSE(ended);
}

TEST_F(AsyncWorkTest, AReceiverThatIsGoneGetsNothing) {
  Gate may_end;
  AsyncWork work;
  const Gate::Opener opener{may_end};
  bool delivered = false;
  // Held by pointer so that the test can destroy it while the body is still running.
  auto receiver = std::make_unique<QObject>();
  AsyncOptions options;
  options.receiver = receiver.get();
  work.start(
      [&] {
        may_end.wait();
        return 1;
      },
      [&](int) { delivered = true; }, options);
  // The receiver goes while the body is held at the gate, so the value is produced only after
  // nobody is left to take it.
  receiver.reset();
  may_end.open();
  work.wait_for_all();
  QTest::qWait(50);
  EXPECT_FALSE(delivered);
}

TEST_F(AsyncWorkTest, WaitingForOneReceiverLeavesTheOthersRunning) {
  Gate other_may_end;
  AsyncWork work;
  const Gate::Opener opener{other_may_end};
  QObject page;
  QObject other_page;
  std::atomic<bool> page_body_done{false};
  AsyncOptions for_page;
  for_page.receiver = &page;
  AsyncOptions for_other;
  for_other.receiver = &other_page;
  work.start(
      [&] {
        // Keeps the page's body busy for a while, so that the wait below has something to wait
        // for.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        page_body_done = true;
      },
      [] {}, for_page);
  QPointer<AsyncTask> other = work.start([&] { other_may_end.wait(); }, [] {}, for_other);
  // Must return while the other body is still held at its gate. A wait that took in every task
  // would hang here, as the gate opens only further down.
  work.wait_for(&page);
  EXPECT_TRUE(page_body_done.load());
  ASSERT_FALSE(other.isNull());
  EXPECT_TRUE(other->isRunning());
  other_may_end.open();
  work.wait_for_all();
}

TEST_F(AsyncWorkTest, TheHelperWaitsForARunningBodyWhenItGoes) {
  std::atomic<bool> body_done{false};
  bool delivered = false;
  {
    // Lives in its own block so that its destructor runs while the body is still in its sleep of
    // 100 ms.
    AsyncWork work;
    work.start(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          body_done = true;
        },
        [&] { delivered = true; });
    EXPECT_TRUE(work.any_running());
  }
  // Destroyed with the thread ended, never while it ran; the value that was
  // still queued is dropped with the helper.
  EXPECT_TRUE(body_done.load());
  QTest::qWait(50);
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace kelvo::ui
