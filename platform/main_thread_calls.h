// A main-thread call channel: a worker hands the main thread a call and waits
// until it has run there.
//
// The contract, for the worker side (Call) and the main side (Serve, Stop,
// StopRun):
//
//  1. Call returns only after the main thread has run the call (in Serve), so
//     whatever the call reads on the worker's stack only has to live until
//     Call returns. Calls of one worker run in the order it made them.
//  2. The first call that finds the channel idle calls the wake function (from
//     the worker's thread), so that the main loop calls Serve soon; one wake may
//     cover several calls. Without a wake function the main thread must call
//     Serve by itself.
//  3. The worker watches a few microseconds for the answer (yielding the
//     processor) before it sleeps, so a main thread that answers at once costs
//     it no wake-up; the main thread, having answered, watches a few
//     microseconds for the next call, so a worker that sends in a stream costs
//     it no trip through its loop.
//  4. After Stop, Call returns false at once without running the call, and a
//     call that was waiting to be served is released the same way. A call that
//     is running when Stop comes still finishes.
//  5. An error escaping the call reaches the worker: Call raises it.
//  6. Called on the main thread, Call runs the call at once (unless stopped).
//  7. The channel outlives every caller: it is destroyed only when no worker
//     can call it any more (after the runs that use it have ended).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace qy::platform {

class TRunControl;

// A reference to a callable that lives on the caller's stack: no copy, no
// allocation.
class TCallRef {
 public:
  // The callable must outlive every use of the reference (a temporary does,
  // for the call it is passed to).
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TCallRef>)
  TCallRef(F&& call)  // NOLINT: made from any callable
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(call)))),
        invoke_([](void* object) { (*static_cast<std::remove_reference_t<F>*>(object))(); }) {}
  void operator()() const { invoke_(object_); }

 private:
  void* object_;
  void (*invoke_)(void*);
};

class TMainThreadChannel {
 public:
  TMainThreadChannel() = default;
  // A channel destroyed while a call waits in it ends the program: the waiting
  // worker would read freed memory.
  ~TMainThreadChannel();
  TMainThreadChannel(const TMainThreadChannel&) = delete;
  TMainThreadChannel& operator=(const TMainThreadChannel&) = delete;

  // The main loop's hook (see 2); nullptr removes it. When this returns, no
  // call of the previous function is in progress.
  void SetWake(std::function<void()> wake);

  // ---- the worker's side ----
  // Runs call on the main thread and waits for it; false (and call not run)
  // when the channel is stopped.
  bool Call(TCallRef call);

  // ---- the main thread's side ----
  // Runs the calls waiting now, in order. Having answered, it watches a few
  // microseconds for a worker's next call and serves that too, for at most
  // about two milliseconds in all, so that a busy worker never keeps the main
  // loop from its other events (a call left then gets its wake). Returns
  // whether any call was waiting.
  bool Serve();
  // From now on every call is answered at once without being run (see 4).
  void Stop();
  bool Stopped() const;
  // The end of a run whose worker calls this channel (a window that closes):
  // stops this channel, asks the run to stop, and waits for the run's end
  // while it goes on serving the process's main-thread calls
  // (MainThreadCalls), so that a worker waiting in either is released. Raises
  // std::logic_error when called from inside a call that this channel is
  // serving: the worker waits for that call, the wait would never end.
  void StopRun(TRunControl& run);

 private:
  struct TPending;
  TPending* TakeWaiting();
  void RunWaiting(TPending* waiting);
  void Complete(TPending& pending, bool thenLinger);

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  TPending* head_ = nullptr;  // the calls waiting to be served, oldest first
  TPending* tail_ = nullptr;
  std::atomic<bool> hasWaiting_{false};  // head_ != nullptr, for watching without the lock
  bool lingering_ = false;  // the main thread watches for the next call (guarded by mutex_)
  bool stopped_ = false;
  int serving_ = 0;  // Serve calls in progress (main thread only)

  std::mutex wakeMutex_;
  std::function<void()> wake_;
};

// A main loop for a channel in a program without a window system: it waits
// for the channel's wake and then serves, as a window's event loop does.
class TChannelLoop {
 public:
  // Hooks itself to the channel's wake; the destructor unhooks it.
  explicit TChannelLoop(TMainThreadChannel& channel);
  ~TChannelLoop();
  TChannelLoop(const TChannelLoop&) = delete;
  TChannelLoop& operator=(const TChannelLoop&) = delete;

  // Serves the channel until done() holds (it is asked before the first serve
  // and after each); false when the limit came first. Between two serves it
  // waits for a wake, a few milliseconds at most, so that a call made before
  // the hook (which brought no wake) is served too.
  bool ServeUntil(const std::function<bool()>& done);
  bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Waits, serving nothing, until a call waits in the channel (its wake came
  // since the last serve); false when the limit came first.
  bool WaitForCall(std::chrono::milliseconds limit);
  // Serves once, as one posted event does; returns whether a call waited.
  bool ServeOnce();
  // How many wakes came so far.
  int Wakes() const;

 private:
  // deadline: nullptr for no limit.
  bool ServeBefore(const std::function<bool()>& done, const std::chrono::steady_clock::time_point* deadline);

  TMainThreadChannel& channel_;
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
  int wakes_ = 0;
};

// Serves channel through a TChannelLoop until done() holds; the wake is
// unhooked again when it returns.
void ServeUntil(TMainThreadChannel& channel, const std::function<bool()>& done);

// The process's channel for TThread::Synchronize.
TMainThreadChannel& MainThreadCalls();

// Whether the caller runs on the main thread: the one that ran the program's
// static initialisation.
bool IsMainThread();

}  // namespace qy::platform
