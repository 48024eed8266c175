// The worker-thread base: a thread object that is created suspended, runs its
// Execute once after Resume, and frees itself when Execute has ended.
//
// The contract between the thread that creates a worker (the main thread) and
// the worker:
//
//  1. A thread object is held by a std::shared_ptr (std::make_shared); Resume
//     raises std::logic_error for one that is not. A started thread holds
//     itself until its Execute has ended, so it can never be destroyed while it
//     runs: the creator lets go of it after Resume (free-on-terminate), and
//     the object goes when its run ends, on the worker. A creator that keeps
//     its reference (a test inspecting the fields after the end) frees it when
//     it lets go.
//  2. The fields of a derived thread are set before Resume only. From Resume
//     on, the thread object belongs to the worker: the creator does not touch
//     it, except through Control().
//  3. Control() is what the creator keeps: the shared control object with the
//     stop request and the end (run_control.h). It outlives the thread.
//  4. A worker reaches the main thread in two ways only: the synchronous
//     message send of its message target (message_target.h) and Synchronize;
//     both go through a main-thread channel (main_thread_calls.h) and return
//     only after the main thread has run the call, or at once, without running
//     it, once that channel is stopped.
//  5. Shutdown: to end a run early (a window that closes), the main thread
//     stops the channel its worker sends through, asks for the stop, and waits
//     for the end while it keeps serving main-thread calls
//     (TMainThreadChannel::StopRun), so that a worker blocked in a send is
//     released. From the stop on, the window's message target answers every
//     message at once as its handler would (for the update engine's messages:
//     HandlerResult, 0 for WM_UPDATESETTINGS and 1 for the others) and runs no
//     handler. Only after the end may the channel and the message target go.
//  6. Process end: a worker goes on for a moment after its run has ended (the
//     libraries it used release their per-thread state as the thread ends).
//     A program calls WaitForWorkerThreads once its runs have ended, before it
//     returns from main, so that no worker is still tearing down while the
//     process runs its exit handlers (OpenSSL frees its per-thread state
//     there too, and the two at once corrupt the heap).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/run_control.h"

namespace qy::platform {

class TThread : public std::enable_shared_from_this<TThread> {
 public:
  // Created suspended: nothing runs before Resume.
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread (see 1); a second call does nothing.
  void Resume();
  // The run's control (see 3).
  std::shared_ptr<TRunControl> Control() const { return control_; }

  // Runs method on the main thread through MainThreadCalls() and returns when
  // it has run there; an error of method reaches the caller. Once that channel
  // is stopped, returns at once without running it. Called on the main thread,
  // it runs at once.
  static void Synchronize(const std::function<void()>& method);

  // Waits until every thread that Resume started has ended entirely, its own
  // teardown included (see 6): a run still in progress is waited for. Not
  // called from a worker.
  static void WaitForWorkerThreads();

 protected:
  // The thread's body. An error escaping it ends the thread; it is kept in
  // Control().
  virtual void Execute() = 0;
  // Whether the stop was requested; Execute looks at its safe points.
  bool StopRequested() const { return control_->StopRequested(); }

 private:
  static void Run(std::shared_ptr<TThread> self, std::shared_ptr<std::atomic<bool>> ended);

  const std::shared_ptr<TRunControl> control_;
  bool started_ = false;
};

}  // namespace qy::platform
