// The worker-thread base: a thread object that is created suspended, runs its
// Execute once after Resume, and can free itself when Execute ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qy::platform {

// The end of one thread's run, shared by the thread and whoever waits for it;
// it stays readable after a free-on-terminate thread has deleted itself.
class TThreadEnd {
 public:
  // Blocks until the thread's Execute has ended (and, when it frees itself,
  // until its object is gone).
  void Wait() const;
  // The same with a limit; false when the thread was still running.
  bool WaitFor(std::chrono::milliseconds limit) const;
  bool Finished() const;
  // The error that escaped Execute, or nullptr.
  std::exception_ptr FatalException() const;
  // Its text ("" when none escaped).
  std::string FatalMessage() const;

 private:
  friend class TThread;
  void Finish(std::exception_ptr fatal);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool finished_ = false;
  std::exception_ptr fatal_;
};

class TThread {
 public:
  // Created suspended: nothing runs before Resume.
  TThread();
  // Waits for a started thread that does not free itself.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // When set, the object deletes itself once Execute has ended; the creator
  // must not touch it after Resume.
  void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
  bool FreeOnTerminate() const { return freeOnTerminate_; }
  // Starts the thread; a second call does nothing.
  void Resume();
  std::shared_ptr<const TThreadEnd> End() const { return end_; }

  // Runs method on the main thread and returns when it has run there. Called
  // on the main thread, it runs at once.
  static void Synchronize(const std::function<void()>& method);
  // Runs the calls waiting for the main thread; the main thread's loop calls
  // it. Returns whether any ran.
  static bool CheckSynchronize();
  // Called (on the waiting thread) whenever a call starts to wait, so that a
  // main loop can wake up and call CheckSynchronize.
  static void SetWakeMainThread(std::function<void()> wake);

 protected:
  // The thread's body. An error escaping it ends the thread; it is kept in End().
  virtual void Execute() = 0;

 private:
  static void Run(TThread* self, std::shared_ptr<TThreadEnd> end);

  std::thread thread_;
  bool freeOnTerminate_ = false;
  bool started_ = false;
  std::shared_ptr<TThreadEnd> end_;
};

}  // namespace qy::platform
