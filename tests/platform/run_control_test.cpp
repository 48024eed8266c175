/*
 * Checks the stop listeners of TRunControl. OnStop registers a callback and returns a
 * TStopSubscription that keeps it alive. RequestStop runs every live listener once, on the calling
 * thread, before it returns; a listener added after the stop runs inside OnStop itself. A
 * subscription ends through Cancel, destruction, assignment or move; Cancel waits for a listener
 * that is running, and it works even after the control is gone. The last test races subscribing
 * and cancelling against the request.
 */
#include "platform/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures/test_helpers.h"

namespace qy::platform {
namespace {

using qy::test::WaitUntil;
using namespace std::chrono_literals;

TEST(RunControlStopListeners, EachRunsOnceOnTheFirstRequestOnTheRequestingThread) {
  TRunControl control;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  std::thread::id ranOn;
  const TStopSubscription a = control.OnStop([&] {
    ++first;
    ranOn = std::this_thread::get_id();
  });
  const TStopSubscription b = control.OnStop([&] { ++second; });
  EXPECT_EQ(first + second, 0) << "nothing runs before the request";

  std::thread::id stopper;
  // A separate thread, so that the test can compare the thread a listener runs on with the thread
  // that asked for the stop.
  std::thread([&] {
    stopper = std::this_thread::get_id();
    control.RequestStop();
    EXPECT_EQ(first, 1) << "ran before RequestStop returned";
    EXPECT_EQ(second, 1);
  }).join();
  EXPECT_EQ(ranOn, stopper);
  EXPECT_TRUE(control.StopRequested());

  // A second request runs no listener again.
  control.RequestStop();
  EXPECT_EQ(first, 1) << "a later request runs nothing again";
  EXPECT_EQ(second, 1);
}

TEST(RunControlStopListeners, OneAddedAfterTheStopRunsAtOnceOnTheSubscribingThread) {
  TRunControl control;
  control.RequestStop();
  int runs = 0;
  std::thread::id ranOn;
  // Subscribing after the stop runs the listener inside OnStop, on this thread.
  TStopSubscription late = control.OnStop([&] {
    ++runs;
    ranOn = std::this_thread::get_id();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  control.RequestStop();
  EXPECT_EQ(runs, 1);
}

TEST(RunControlStopListeners, NoneRunsOnceItsSubscriptionIsGone) {
  TRunControl control;
  int cancelled = 0, destroyed = 0, replaced = 0, movedFrom = 0, kept = 0;
  TStopSubscription byCancel = control.OnStop([&] { ++cancelled; });
  byCancel.Cancel();
  byCancel.Cancel();  // a second cancel does nothing
  { const TStopSubscription scoped = control.OnStop([&] { ++destroyed; }); }
  TStopSubscription assigned = control.OnStop([&] { ++replaced; });
  // Assigning drops the earlier listener, so replaced stays 0.
  assigned = control.OnStop([&] { ++kept; });  // the earlier listener goes with the assignment
  TStopSubscription source = control.OnStop([&] { ++movedFrom; });
  TStopSubscription moved(std::move(source));
  source.Cancel();  // the moved-from one holds nothing: the listener stays with `moved`

  control.RequestStop();
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(movedFrom, 1);
}

// A cancel that meets the listener running on another thread returns only
// after it has returned: what the listener uses may go right after the cancel.
TEST(RunControlStopListeners, ACancelWaitsForTheListenerThatIsRunning) {
  TRunControl control;
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  TStopSubscription subscription = control.OnStop([&] {
    started = true;
    std::this_thread::sleep_for(200ms);
    ended = true;
  });
  // The stopper runs the listener, which sleeps for 200 ms; the Cancel below meets it in the
  // middle of that sleep.
  std::thread stopper([&] { control.RequestStop(); });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  subscription.Cancel();
  EXPECT_TRUE(ended) << "the cancel returned while the listener still ran";
  stopper.join();
}

TEST(RunControlStopListeners, ASubscriptionMayOutliveItsControl) {
  int runs = 0;
  TStopSubscription subscription;
  {
    TRunControl control;
    // The control is destroyed while the subscription still holds the listener; the later Cancel
    // must cope with that. No stop was requested, so the listener never ran.
    subscription = control.OnStop([&] { ++runs; });
  }
  subscription.Cancel();
  EXPECT_EQ(runs, 0);
}

// Threads subscribe and cancel while another requests the stop: every listener
// runs at most once, never after its cancel, and the ones alive throughout the
// request run exactly once.
TEST(RunControlStopListeners, SubscribingAndCancellingRaceTheStopRequestSafely) {
  // 50 rounds, each with 4 long-lived listeners and 4 threads that each make and cancel 100
  // short-lived ones.
  constexpr int kRounds = 50;
  constexpr int kSubscribers = 4;
  constexpr int kShortLived = 100;
  for (int round = 0; round < kRounds; ++round) {
    TRunControl control;
    std::atomic<int> lateRuns{0};
    std::atomic<int> faults{0};
    struct Listened {
      std::atomic<int> runs{0};
      std::atomic<bool> gone{false};
    };
    std::vector<std::unique_ptr<Listened>> longLived;
    std::vector<TStopSubscription> longSubscriptions;
    for (int i = 0; i < kSubscribers; ++i) {
      longLived.push_back(std::make_unique<Listened>());
      // Each long-lived listener points to a heap-held Listened that stays alive until the checks
      // at the end of the round.
      longSubscriptions.push_back(control.OnStop([l = longLived.back().get()] { ++l->runs; }));
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> subscribers;
    for (int i = 0; i < kSubscribers; ++i) {
      subscribers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int n = 0; n < kShortLived; ++n) {
          // Lives on the stack for one iteration only; gone is set after the cancel, so a run
          // after that counts as a fault.
          Listened listened;
          // Read before subscribing: if the stop was already requested, OnStop must have run the
          // listener before it returned, so runs is 1 on the next check.
          const bool stoppedBefore = control.StopRequested();
          TStopSubscription subscription = control.OnStop([&listened, &faults] {
            if (listened.gone || ++listened.runs > 1) ++faults;
          });
          if (stoppedBefore && listened.runs != 1) ++lateRuns;
          subscription.Cancel();
          listened.gone = true;
          if (listened.runs > 1) ++faults;
        }
      });
    }
    std::thread stopper([&] {
      while (!go) std::this_thread::yield();
      // The extra yield lets subscribers start, so the request tends to fall in the middle of
      // their work.
      std::this_thread::yield();
      control.RequestStop();
    });
    go = true;
    for (auto& thread : subscribers) thread.join();
    stopper.join();
    // Cleared after the joins, so each long-lived listener was alive for the whole request and
    // must have run exactly once.
    longSubscriptions.clear();
    ASSERT_EQ(faults, 0) << "round " << round;
    ASSERT_EQ(lateRuns, 0) << "a listener added after the stop did not run at once, round " << round;
    for (const auto& listened : longLived) ASSERT_EQ(listened->runs, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace qy::platform
