// The control of one worker thread's run: its stop request and its end,
// shared by the thread and whoever started it.
//
// The thread object belongs to the run; the window (or a test) holds this
// object instead, which stays valid after the thread has freed itself:
//
//  1. RequestStop may be called from any thread, any number of times, before,
//     during or after the run. The run reads it at its safe points only; a run
//     that has already ended is not affected.
//  2. Finished, Wait and WaitFor tell the run's end: Execute has returned or
//     failed, and the thread object is gone unless someone else still holds
//     it. Everything the run wrote happens before a waiter sees the end.
//  3. FatalException keeps the error that escaped Execute (none for a run that
//     ended normally or on a stop request).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace qy::platform {

class TRunControl {
 public:
  TRunControl() = default;
  TRunControl(const TRunControl&) = delete;
  TRunControl& operator=(const TRunControl&) = delete;

  // Asks the run to end at its next safe point.
  void RequestStop() { stopRequested_.store(true); }
  bool StopRequested() const { return stopRequested_.load(); }

  // Blocks until the run has ended.
  void Wait() const;
  // The same with a limit; false when the run was still going on.
  bool WaitFor(std::chrono::milliseconds limit) const;
  bool Finished() const;
  // The error that escaped Execute, or nullptr.
  std::exception_ptr FatalException() const;
  // Its text ("" when none escaped).
  std::string FatalMessage() const;

 private:
  friend class TThread;
  void Finish(std::exception_ptr fatal);

  std::atomic<bool> stopRequested_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool finished_ = false;
  std::exception_ptr fatal_;
};

}  // namespace qy::platform
