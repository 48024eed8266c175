#include "platform/main_thread_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixtures/main_loop.h"
#include "fixtures/test_worker.h"
#include "platform/channel_target.h"
#include "platform/thread.h"

namespace qy::platform {
namespace {

using namespace std::chrono_literals;
using test::TestMainLoop;

using test::StartWorker;
using test::TestWorker;

TEST(MainThreadChannel, CallsOfSeveralWorkersRunOnTheMainThreadEachInItsOrder) {
  constexpr int kWorkers = 4;
  constexpr int kCalls = 300;
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::vector<std::vector<int>> seen(kWorkers);  // touched on the main thread only
  std::atomic<int> notOnMain{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        const bool ran = channel.Call([&] {
          if (!IsMainThread()) ++notOnMain;
          seen[w].push_back(i);
        });
        EXPECT_TRUE(ran);
      }
      ++finished;
    });
  EXPECT_TRUE(loop.ServeUntil([&] { return finished == kWorkers; }));
  for (std::thread& t : workers) t.join();

  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i) expected[i] = i;
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(seen[w], expected) << "worker " << w;
  EXPECT_EQ(notOnMain.load(), 0);
}

TEST(MainThreadChannel, WorkerThatSleptIsAnsweredAndSeesWhatTheCallWrote) {
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::string text;
  std::string answer;
  std::thread worker([&] {
    ASSERT_TRUE(channel.Call([&] { answer = "handled " + text; }));
    text = answer;  // the worker's write after the answer
  });
  text = "first";
  ASSERT_TRUE(loop.WaitForCall());
  std::this_thread::sleep_for(30ms);  // far beyond the spin: the worker sleeps
  EXPECT_TRUE(channel.Serve());
  worker.join();
  EXPECT_EQ(text, "handled first");
  EXPECT_EQ(loop.Wakes(), 1);
}

TEST(MainThreadChannel, ErrorOfTheCallReachesTheWorker) {
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      channel.Call([] { throw std::out_of_range("List index out of bounds (3)"); });
    } catch (const std::out_of_range& e) {
      caught = e.what();
    }
    done = true;
  });
  EXPECT_TRUE(loop.ServeUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(caught, "List index out of bounds (3)");
}

TEST(MainThreadChannel, StopReleasesTheWaitingCallAndAnswersLaterOnesAtOnce) {
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::atomic<int> handled{0};
  std::vector<bool> results;
  std::thread worker([&] {
    results.push_back(channel.Call([&] { ++handled; }));  // waits: nobody serves
    results.push_back(channel.Call([&] { ++handled; }));
  });
  ASSERT_TRUE(loop.WaitForCall());
  channel.Stop();
  worker.join();
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_FALSE(channel.Serve());
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(loop.Wakes(), 1);  // the answer at once needs no main loop
  EXPECT_TRUE(channel.Stopped());
}

TEST(MainThreadChannel, HandlerThatStopsTheChannelLetsNoLaterCallRun) {
  TMainThreadChannel channel;
  std::vector<int> ran;
  std::vector<std::thread> workers;
  std::atomic<int> queued{0};
  channel.SetWake([&] { ++queued; });
  // Two calls queued before the main thread serves: the first stops the channel.
  workers.emplace_back([&] {
    channel.Call([&] {
      ran.push_back(1);
      channel.Stop();
    });
  });
  while (queued == 0) std::this_thread::yield();
  bool secondRan = true;
  workers.emplace_back([&] { secondRan = channel.Call([&] { ran.push_back(2); }); });
  std::this_thread::sleep_for(20ms);  // the second is queued behind the first (or refused)
  channel.Serve();
  for (std::thread& t : workers) t.join();
  channel.SetWake(nullptr);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_FALSE(secondRan);
}

// Many workers call without pause, each call's entry and what the call writes
// on the worker's stack, while the main thread serves and stops the channel at
// every moment: before any call, between two serves, from inside a call, while
// workers sleep for their answer. A call that Call reports as run ran exactly
// once and its writes are seen by the worker; after the stop nothing runs; the
// main thread never touches an entry after its worker has gone on (a reordering
// of the answer shows as a race under ThreadSanitizer, or as a use of a
// returned stack frame under AddressSanitizer).
TEST(MainThreadChannel, ManyWorkersAndAStopAtEveryMomentLoseNoAnswerAndTouchNoGoneEntry) {
  constexpr int kWorkers = 8;
  constexpr int kCycles = 60;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    TMainThreadChannel channel;
    std::atomic<int> ranCalls{0};
    std::atomic<int> reportedRun{0};
    std::atomic<int> wrongAnswers{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> ranAfterStop{0};
    TestMainLoop loop(channel);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        for (int i = 0;; ++i) {
          std::uint64_t written = 0;  // on this worker's stack, written by the main thread
          const std::uint64_t expected = (static_cast<std::uint64_t>(w) << 32) | static_cast<unsigned>(i);
          const bool ran = channel.Call([&] {
            if (stopped.load()) ++ranAfterStop;
            written = expected;
            ++ranCalls;
          });
          if (!ran) break;
          ++reportedRun;
          if (written != expected) ++wrongAnswers;
          // Some workers pause so that they sleep for their next answer.
          if ((w + i) % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (w % 3)));
        }
      });

    // Where the stop comes: after a number of served calls that grows with the
    // cycle, from inside a call on every third cycle.
    const int stopAfter = (cycle * 37) % 400;
    const bool stopInsideACall = cycle % 3 == 1;
    if (stopInsideACall) {
      loop.ServeUntil([&] { return ranCalls.load() >= stopAfter; }, 10s);
      std::thread inside([&] {
        channel.Call([&] {
          stopped = true;
          channel.Stop();
        });
      });
      loop.ServeUntil([&] { return channel.Stopped(); }, 10s);
      inside.join();
    } else {
      if (stopAfter > 0) loop.ServeUntil([&] { return ranCalls.load() >= stopAfter; }, 10s);
      stopped = true;
      channel.Stop();
    }
    for (std::thread& worker : workers) worker.join();

    EXPECT_TRUE(channel.Stopped());
    EXPECT_EQ(ranAfterStop.load(), 0);
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(reportedRun.load(), ranCalls.load());
    EXPECT_FALSE(channel.Serve());
  }
}

// A worker that calls without pause: each serve ends within its budget, and a
// call left waiting then has had its wake, so the loop comes back to it.
TEST(MainThreadChannel, ServeHandsTheLoopBackFromABusyWorkerAndLeavesItAWake) {
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread worker([&] {
    while (!stop) channel.Call([&] { ++calls; });
  });
  for (int serve = 0; serve < 20; ++serve) {
    if (!loop.WaitForCall(10s)) {
      ADD_FAILURE() << "a waiting call had no wake (serve " << serve << ")";
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    loop.ServeOnce();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  }
  stop = true;
  channel.Stop();
  worker.join();
  EXPECT_GT(calls.load(), 20);
}

TEST(MainThreadChannel, OnTheMainThreadACallRunsAtOnceUntilTheStop) {
  TMainThreadChannel channel;
  int runs = 0;
  EXPECT_TRUE(channel.Call([&] { ++runs; }));
  channel.Stop();
  EXPECT_FALSE(channel.Call([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(MainThreadChannel, StopRunReleasesAWorkerWaitingInASendAndOneWaitingInSynchronize) {
  TMainThreadChannel channel;
  std::atomic<int> sends{0};
  std::atomic<int> synchronized{0};
  const auto control = StartWorker([&](TestWorker& self) {
    while (!self.Stopping()) {
      channel.Call([&] { ++sends; });
      TThread::Synchronize([&] { ++synchronized; });
    }
  });
  // Nobody serves until the stop: the worker waits in its first send.
  std::this_thread::sleep_for(20ms);
  channel.StopRun(*control);
  EXPECT_TRUE(control->Finished());
  EXPECT_EQ(sends.load(), 0);
  EXPECT_LE(synchronized.load(), 1);  // served while the end was awaited
}

TEST(MainThreadChannel, StopRunFromInsideAServedCallIsRefused) {
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::atomic<bool> released{false};
  std::string refusal;
  const auto control = StartWorker([&](TestWorker&) {
    channel.Call([&] {
      TRunControl other;
      try {
        channel.StopRun(other);
      } catch (const std::logic_error& e) {
        refusal = e.what();
      }
    });
    released = true;
  });
  EXPECT_TRUE(loop.ServeUntil([&] { return control->Finished(); }));
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(refusal.empty());
  EXPECT_FALSE(channel.Stopped());
}

TEST(ChannelTarget, AnswersWithTheHandlersResultAndWithTheStoppedAnswerAfterTheStop) {
  TMainThreadChannel channel;
  TestMainLoop loop(channel);
  std::vector<std::uint32_t> handled;
  TChannelTarget target(
      channel,
      [&](std::uint32_t message, std::uint32_t wParam, TMessageParam lParam) -> TMessageParam {
        handled.push_back(message);
        return static_cast<TMessageParam>(wParam) + lParam;
      },
      [](std::uint32_t message) -> TMessageParam { return message == 7 ? 0 : -1; });
  std::vector<TMessageParam> answers;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answers.push_back(target.Send(5, 2, 40));
    done = true;
  });
  EXPECT_TRUE(loop.ServeUntil([&] { return done.load(); }));
  worker.join();
  channel.Stop();
  std::thread late([&] {
    answers.push_back(target.Send(7, 2, 40));
    answers.push_back(target.Send(8, 2, 40));
  });
  late.join();
  EXPECT_EQ(answers, (std::vector<TMessageParam>{42, 0, -1}));
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{5}));
}

}  // namespace
}  // namespace qy::platform
