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
//  4. OnStop lets a waiting part of the run (a download's wait for the mirror)
//     hear the stop request at once instead of at its next look.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace qy::platform {

struct TStopListeners;

// A listener's place on a run control (TRunControl::OnStop); going out of
// scope takes it off. Move-only; an empty one holds no listener.
class TStopSubscription {
 public:
  TStopSubscription() = default;
  TStopSubscription(TStopSubscription&& other) noexcept;
  TStopSubscription& operator=(TStopSubscription&& other) noexcept;
  TStopSubscription(const TStopSubscription&) = delete;
  TStopSubscription& operator=(const TStopSubscription&) = delete;
  ~TStopSubscription() { Cancel(); }

  // Takes the listener off now. When a stop request on another thread is
  // running it at this moment, waits until it has returned: from here on the
  // listener never runs, and what it uses may go.
  void Cancel();

 private:
  friend class TRunControl;
  TStopSubscription(std::shared_ptr<TStopListeners> listeners, std::uint64_t id)
      : listeners_(std::move(listeners)), id_(id) {}

  std::shared_ptr<TStopListeners> listeners_;
  std::uint64_t id_ = 0;
};

class TRunControl {
 public:
  TRunControl();
  ~TRunControl();
  TRunControl(const TRunControl&) = delete;
  TRunControl& operator=(const TRunControl&) = delete;

  // Asks the run to end at its next safe point. The first request runs the
  // stop listeners, on the calling thread, before it returns; later ones do
  // nothing more.
  void RequestStop();
  bool StopRequested() const { return stopRequested_.load(); }

  // Runs listener once when the stop is requested, for as long as the
  // subscription lives (see 4); when it was requested already, runs it at
  // once, on this thread, before OnStop returns. Any number of listeners may
  // be subscribed at a time, from any thread; the subscription may outlive
  // the control. A listener only wakes someone: it is short, never blocks,
  // never throws, and neither subscribes to this control nor cancels a
  // subscription of it (the stop request holds the listeners while it runs
  // them).
  [[nodiscard]] TStopSubscription OnStop(std::function<void()> listener);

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
  const std::shared_ptr<TStopListeners> listeners_;
  // The run's end and its error, and what waits for them.
  struct TEnd;
  const std::unique_ptr<TEnd> end_;
};

}  // namespace qy::platform
