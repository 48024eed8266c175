#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace qy::platform {
namespace {

using namespace std::chrono_literals;

class RecordingThread : public TThread {
 public:
  explicit RecordingThread(std::function<void()> body, std::atomic<bool>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~RecordingThread() override {
    if (destroyed_) destroyed_->store(true);
  }
  std::atomic<int> runs{0};

 protected:
  void Execute() override {
    ++runs;
    body_();
  }

 private:
  std::function<void()> body_;
  std::atomic<bool>* destroyed_;
};

TEST(Thread, RunsOnlyAfterResumeAndOnlyOnce) {
  std::atomic<bool> ran{false};
  RecordingThread thread([&] { ran = true; });
  EXPECT_FALSE(thread.End()->Finished());
  EXPECT_FALSE(ran.load());
  thread.Resume();
  thread.Resume();
  ASSERT_TRUE(thread.End()->WaitFor(10s));
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(thread.runs.load(), 1);
  EXPECT_EQ(thread.End()->FatalException(), nullptr);
  EXPECT_EQ(thread.End()->FatalMessage(), "");
}

TEST(Thread, RunsOnAThreadOfItsOwn) {
  std::thread::id worker;
  RecordingThread thread([&] { worker = std::this_thread::get_id(); });
  thread.Resume();
  thread.End()->Wait();
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(Thread, KeepsTheErrorThatEscapedExecute) {
  RecordingThread thread([] { throw std::runtime_error("I/O error 5"); });
  thread.Resume();
  ASSERT_TRUE(thread.End()->WaitFor(10s));
  EXPECT_EQ(thread.End()->FatalMessage(), "I/O error 5");
  EXPECT_THROW(std::rethrow_exception(thread.End()->FatalException()), std::runtime_error);
}

TEST(Thread, FreeOnTerminateDeletesItselfBeforeItsEndIsReported) {
  std::atomic<bool> destroyed{false};
  auto* thread = new RecordingThread([] { throw std::logic_error("escaped"); }, &destroyed);
  thread->SetFreeOnTerminate(true);
  const auto end = thread->End();
  thread->Resume();
  ASSERT_TRUE(end->WaitFor(10s));
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(end->FatalMessage(), "escaped");
}

TEST(Thread, NeverResumedThreadIsSimplyDestroyed) {
  std::atomic<bool> ran{false};
  { RecordingThread thread([&] { ran = true; }); }
  EXPECT_FALSE(ran.load());
}

TEST(Synchronize, RunsTheMethodOnTheMainThreadAndWaitsForIt) {
  std::atomic<int> wakes{0};
  TThread::SetWakeMainThread([&] { ++wakes; });
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  RecordingThread thread([&] {
    TThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  thread.Resume();
  while (!thread.End()->Finished()) TThread::CheckSynchronize();
  TThread::SetWakeMainThread(nullptr);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(wakes.load(), 1);
}

TEST(Synchronize, ErrorOfTheMethodReachesTheCaller) {
  std::string caught;
  RecordingThread thread([&] {
    try {
      TThread::Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  thread.Resume();
  while (!thread.End()->Finished()) TThread::CheckSynchronize();
  EXPECT_EQ(caught, "from the main thread");
}

TEST(Synchronize, OnTheMainThreadRunsAtOnce) {
  bool ran = false;
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(TThread::CheckSynchronize());
}

}  // namespace
}  // namespace qy::platform
