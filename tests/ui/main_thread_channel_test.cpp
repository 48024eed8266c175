#include "ui/main_thread_channel.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/test_worker.h"
#include "platform/channel_target.h"
#include "platform/thread.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

using platform::TChannelTarget;
using platform::TMainThreadChannel;
using platform::TMessageParam;
using platform::TRunControl;
using platform::TThread;

using test::StartWorker;
using test::TestWorker;

// Runs the Qt event loop until every control has ended; false after the limit.
bool RunLoopUntilEnded(const std::vector<std::shared_ptr<TRunControl>>& controls, int limitMs = 30000) {
  QEventLoop loop;
  QTimer poll;
  bool ended = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (const auto& control : controls)
      if (!control->Finished()) return;
    ended = true;
    loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return ended;
}

std::string TextAt(TMessageParam lParam) { return reinterpret_cast<const char*>(lParam); }

class ChannelServerTest : public ::testing::Test {
 protected:
  ChannelServerTest() { qy::testing::TestApplication(); }
};

TEST_F(ChannelServerTest, SendsAreHandledOnTheMainThreadInOrderWhileTheLoopRuns) {
  TMainThreadChannel channel;
  TChannelServer server(channel);
  std::vector<std::string> texts;
  bool allOnMain = true;
  TChannelTarget target(
      channel,
      [&](std::uint32_t, std::uint32_t wParam, TMessageParam lParam) -> TMessageParam {
        allOnMain = allOnMain && platform::IsMainThread();
        texts.push_back(TextAt(lParam));  // copied: the text goes when the send returns
        return wParam * 2;
      },
      [](std::uint32_t) -> TMessageParam { return -1; });
  std::vector<TMessageParam> answers;
  const auto control = StartWorker([&](TestWorker&) {
    for (std::uint32_t i = 0; i < 500; ++i) {
      const std::string text = "Checking file" + std::to_string(i);
      answers.push_back(target.Send(1025, i, reinterpret_cast<TMessageParam>(text.c_str())));
    }
  });
  ASSERT_TRUE(RunLoopUntilEnded({control}));
  ASSERT_EQ(texts.size(), 500u);
  ASSERT_EQ(answers.size(), 500u);
  for (std::uint32_t i = 0; i < 500; ++i) {
    EXPECT_EQ(texts[i], "Checking file" + std::to_string(i));
    EXPECT_EQ(answers[i], static_cast<TMessageParam>(i) * 2);
  }
  EXPECT_TRUE(allOnMain);
}

TEST_F(ChannelServerTest, SynchronizeIsServedThroughTheProcessChannel) {
  TChannelServer server(platform::MainThreadCalls());
  int steps = 0;
  bool onMain = true;
  const auto control = StartWorker([&](TestWorker&) {
    for (int i = 0; i < 100; ++i)
      TThread::Synchronize([&] {
        onMain = onMain && platform::IsMainThread();
        ++steps;
      });
  });
  ASSERT_TRUE(RunLoopUntilEnded({control}));
  EXPECT_EQ(steps, 100);
  EXPECT_TRUE(onMain);
}

// A handler that opens a loop of its own (as a modal message box does) still
// gets the calls of another worker served meanwhile, also when it came right
// after an earlier call and the main thread was watching for it.
TEST_F(ChannelServerTest, CallsAreServedInsideAHandlersOwnLoop) {
  TMainThreadChannel channel;
  TChannelServer server(channel);
  std::vector<std::string> order;
  std::atomic<bool> firstIsWaiting{false};
  const auto first = StartWorker([&](TestWorker&) {
    channel.Call([&] { order.push_back("progress"); });
    channel.Call([&] {
      order.push_back("modal opened");
      firstIsWaiting = true;
      QEventLoop modal;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (order.back() == "second handled") modal.quit();
      });
      poll.start(1);
      QTimer::singleShot(10000, &modal, &QEventLoop::quit);
      modal.exec();
      order.push_back("modal closed");
    });
  });
  const auto second = StartWorker([&](TestWorker&) {
    while (!firstIsWaiting) std::this_thread::yield();
    channel.Call([&] { order.push_back("second handled"); });
  });
  ASSERT_TRUE(RunLoopUntilEnded({first, second}));
  EXPECT_EQ(order, (std::vector<std::string>{"progress", "modal opened", "second handled", "modal closed"}));
}

// A worker that sends without pause leaves the loop free for its other
// events; a timer stops the run, and the worker's waiting send is released.
TEST_F(ChannelServerTest, BusyWorkerLeavesTheLoopItsTimersAndStopRunEndsIt) {
  TMainThreadChannel channel;
  TChannelServer server(channel);
  int handled = 0;
  TChannelTarget target(
      channel, [&](std::uint32_t, std::uint32_t, TMessageParam) -> TMessageParam { return ++handled, 1; },
      [](std::uint32_t) -> TMessageParam { return 1; });
  std::atomic<int> sent{0};
  const auto control = StartWorker([&](TestWorker& self) {
    while (!self.Stopping()) {
      target.Send(1027, 0, sent);
      ++sent;
    }
  });
  int ticks = 0;
  int handledAtStop = -1;
  QEventLoop loop;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks < 5) return;
    timer.stop();
    channel.StopRun(*control);
    handledAtStop = handled;
    loop.quit();
  });
  timer.start(10);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();

  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(control->Finished());
  EXPECT_GT(handledAtStop, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, handledAtStop);  // nothing handled after the stop
}

}  // namespace
}  // namespace qy::ui
