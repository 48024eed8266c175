/*
 * Tests TThread, whose subclasses supply Execute. Resume starts one run on a thread of its own,
 * and the TRunControl from Control reports the end, the escaped error and stop requests. The tests
 * fix the object's lifetime: Resume is refused unless a shared_ptr holds the object, and an object
 * let go of after Resume lives until Execute ends. WaitForWorkerThreads must also wait for
 * thread-local teardown and for runs still going on. Synchronize must run a callable on the main
 * thread, here served by a test loop over MainThreadCalls.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/main_loop.h"
#include "platform/main_thread_calls.h"

namespace qy::platform {
namespace {

using namespace std::chrono_literals;

// Counts its runs, calls the given body, and sets the optional flag from its destructor so a test
// can see when the object itself went.
class RecordingThread : public TThread {
 public:
  explicit RecordingThread(std::function<void()> body, std::atomic<bool>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~RecordingThread() override {
    if (destroyed_) destroyed_->store(true);
  }
  std::atomic<int> runs{0};
  // StopRequested is protected, so this exposes it to a test's body.
  bool SawStop() const { return StopRequested(); }

 protected:
  void Execute() override {
    ++runs;
    body_();
  }

 private:
  std::function<void()> body_;
  std::atomic<bool>* destroyed_;
};

TEST(Thread, RunsOnlyAfterResumeAndOnlyOnceOnAThreadOfItsOwn) {
  std::atomic<bool> ran{false};
  std::thread::id worker;
  auto thread = std::make_shared<RecordingThread>([&] {
    worker = std::this_thread::get_id();
    ran = true;
  });
  const auto control = thread->Control();
  // The pause shows that creating the object alone does not start a run; the body must not have
  // run before Resume.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(control->Finished());
  EXPECT_FALSE(ran.load());
  thread->Resume();
  // A second Resume must not start a second run, so runs stays 1.
  thread->Resume();
  ASSERT_TRUE(control->WaitFor(10s));
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(thread->runs.load(), 1);
  // worker is written on the worker thread and read only after WaitFor has reported the end.
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(control->FatalException(), nullptr);
  EXPECT_EQ(control->FatalMessage(), "");
}

TEST(Thread, KeepsTheErrorThatEscapedExecute) {
  auto thread = std::make_shared<RecordingThread>([] { throw std::runtime_error("I/O error 5"); });
  thread->Resume();
  ASSERT_TRUE(thread->Control()->WaitFor(10s));
  EXPECT_EQ(thread->Control()->FatalMessage(), "I/O error 5");
  EXPECT_THROW(std::rethrow_exception(thread->Control()->FatalException()), std::runtime_error);
}

TEST(Thread, LetGoAfterResumeItFreesItselfBeforeItsEndIsReported) {
  std::atomic<bool> destroyed{false};
  auto thread = std::make_shared<RecordingThread>([] { throw std::logic_error("escaped"); }, &destroyed);
  const std::shared_ptr<TRunControl> control = thread->Control();
  const std::weak_ptr<RecordingThread> object = thread;
  thread->Resume();
  // Drops the last outside reference straight after Resume. The object must be gone before WaitFor
  // returns, so destroyed is already true there.
  thread.reset();
  ASSERT_TRUE(control->WaitFor(10s));
  EXPECT_TRUE(destroyed.load());
  EXPECT_TRUE(object.expired());
  EXPECT_EQ(control->FatalMessage(), "escaped");  // the control outlives the thread
}

// A thread whose worker uses a member of the derived object until it is asked
// to stop. Letting go of the only outside reference while it runs must leave
// the member alive: the object goes only when Execute has ended.
class MemberUser : public TThread {
 public:
  explicit MemberUser(std::vector<std::string>* log) : log_(log), session_(new std::string(4096, 'x')) {}
  ~MemberUser() override {
    log_->push_back("destroyed");
    delete session_;
  }
  std::atomic<bool> running{false};

 protected:
  void Execute() override {
    std::size_t sum = 0;
    while (!StopRequested())
      for (char c : *session_) sum += static_cast<unsigned char>(c);
    log_->push_back(sum > 0 ? "ended" : "ended without work");
  }

 private:
  std::vector<std::string>* log_;
  std::string* session_;
};

TEST(Thread, ObjectLetGoOfWhileRunningLivesUntilItsRunEnds) {
  std::vector<std::string> log;
  auto thread = std::make_shared<MemberUser>(&log);
  const auto control = thread->Control();
  thread->Resume();
  std::this_thread::sleep_for(20ms);
  thread.reset();  // formerly: delete while running, a use of freed memory
  std::this_thread::sleep_for(20ms);
  // The run must go on after the last outside reference is gone, with session_ still valid.
  EXPECT_FALSE(control->Finished());
  control->RequestStop();
  ASSERT_TRUE(control->WaitFor(10s));
  // "ended" before "destroyed" shows the object outlived Execute.
  EXPECT_EQ(log, (std::vector<std::string>{"ended", "destroyed"}));
}

TEST(Thread, StartingAThreadThatNoSharedPointerHoldsIsRefused) {
  std::atomic<bool> ran{false};
  // Made on the stack and not by make_shared, so Resume must throw logic_error. The body never
  // runs, and the control never reports an end.
  RecordingThread thread([&] { ran = true; });
  EXPECT_THROW(thread.Resume(), std::logic_error);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(thread.Control()->Finished());
}

TEST(Thread, NeverResumedThreadIsSimplyDestroyed) {
  std::atomic<bool> ran{false};
  std::atomic<bool> destroyed{false};
  { auto thread = std::make_shared<RecordingThread>([&] { ran = true; }, &destroyed); }
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(ran.load());
}

TEST(Thread, StopRequestedBeforeResumeIsSeenByTheRunAndAfterTheEndChangesNothing) {
  bool sawStop = false;
  std::shared_ptr<RecordingThread> thread;
  // thread is declared first and assigned here so the lambda can capture it by reference. The body
  // reads it while the test still holds it.
  thread = std::make_shared<RecordingThread>([&] { sawStop = thread->SawStop(); });
  const auto control = thread->Control();
  // A stop requested before Resume must still be seen by the run once it starts.
  control->RequestStop();
  thread->Resume();
  ASSERT_TRUE(control->WaitFor(10s));
  EXPECT_TRUE(sawStop);
  // A request after the end must leave Finished and FatalMessage as they were.
  control->RequestStop();
  EXPECT_TRUE(control->Finished());
  EXPECT_EQ(control->FatalMessage(), "");
}

// What a library keeps per thread and releases as the thread ends, after the
// run's end has been reported: slow here, so that a wait that does not take
// the thread's teardown in is seen.
struct TSlowThreadState {
  // Stays null on threads that never set it, such as the main thread, whose copy's destructor then
  // returns at once.
  std::atomic<int>* released = nullptr;
  ~TSlowThreadState() {
    if (!released) return;
    std::this_thread::sleep_for(100ms);
    ++*released;
  }
};
// thread_local, so each worker that touches it gets its own copy, destroyed as that thread exits.
thread_local TSlowThreadState tSlowState;

TEST(Thread, WaitingForTheWorkerThreadsTakesInTheirTeardownAndRunsStillGoingOn) {
  std::atomic<int> released{0};
  std::atomic<bool> mayEnd{false};
  std::vector<std::shared_ptr<TRunControl>> controls;
  for (int i = 0; i < 3; ++i) {
    auto thread = std::make_shared<RecordingThread>([&, i] {
      // Setting the pointer arms this worker's copy, so its 100 ms destructor counts when the
      // thread exits.
      tSlowState.released = &released;
      // The last one is still at work when the wait begins.
      if (i == 2) {
        while (!mayEnd.load()) std::this_thread::sleep_for(1ms);
      }
    });
    controls.push_back(thread->Control());
    thread->Resume();
  }
  // The first two have reported their end, though their slow teardown may still be going on. The
  // third is held at work by mayEnd.
  ASSERT_TRUE(controls[0]->WaitFor(10s));
  ASSERT_TRUE(controls[1]->WaitFor(10s));
  EXPECT_FALSE(controls[2]->Finished());
  // Lets the third worker end 50 ms into the wait, so WaitForWorkerThreads must also cover a run
  // that was still going on.
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    mayEnd = true;
  });

  TThread::WaitForWorkerThreads();

  // All three 100 ms destructors must have run by the time the wait returns. A wait for run ends
  // alone would return before them.
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(controls[2]->Finished());
  release.join();
}

// ---- Synchronize ----

TEST(Synchronize, RunsTheMethodOnTheMainThreadAndWaitsForIt) {
  // The main thread serves queued calls through loop until the worker has finished. One
  // Synchronize is expected to wake the loop exactly once.
  test::TestMainLoop loop(MainThreadCalls());
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  auto thread = std::make_shared<RecordingThread>([&] {
    TThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  const auto control = thread->Control();
  thread->Resume();
  ASSERT_TRUE(loop.ServeUntil([&] { return control->Finished(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(loop.Wakes(), 1);
}

TEST(Synchronize, ErrorOfTheMethodReachesTheCaller) {
  test::TestMainLoop loop(MainThreadCalls());
  std::string caught;
  auto thread = std::make_shared<RecordingThread>([&] {
    try {
      // The exception thrown on the main thread must come back out of Synchronize on the worker,
      // where it is caught.
      TThread::Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  const auto control = thread->Control();
  thread->Resume();
  ASSERT_TRUE(loop.ServeUntil([&] { return control->Finished(); }));
  EXPECT_EQ(caught, "from the main thread");
}

TEST(Synchronize, OnTheMainThreadRunsAtOnce) {
  bool ran = false;
  // Called on the main thread, the callable runs at once, so nothing is queued and Serve finds
  // nothing to run.
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(MainThreadCalls().Serve());
}

}  // namespace
}  // namespace qy::platform
