#include "platform/main_thread_calls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/run_control.h"

namespace qy::platform {

namespace {

// The thread that ran the program's static initialisation: the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

using Clock = std::chrono::steady_clock;

// Both sides watch for each other by yielding, never by a long bare spin: a
// worker and a main thread that share one processor must each let the other
// run. The first moments are spent spinning on the processor alone (kPause):
// the other side, on a processor of its own, most often answers within them,
// and a yield each time round would cost more than the wait.
// How long a worker watches for the answer before it sleeps: about one round
// trip through a main loop that is idle.
constexpr std::chrono::microseconds kSpin{40};
// How long the main thread, having answered, watches for the same worker's
// next call before it goes back to its loop; and how long one Serve may go on
// taking calls so.
constexpr std::chrono::microseconds kLinger{20};
constexpr std::chrono::microseconds kServeBudget{2000};
// How long a watch spins before it yields between looks.
constexpr std::chrono::nanoseconds kPause{1500};
// How often StopRun looks for the run's end between two serves.
constexpr std::chrono::milliseconds kEndPoll{1};
// How long a TChannelLoop waits for a wake before it serves all the same.
constexpr std::chrono::milliseconds kIdleTick{5};

// Waits until ready() or the deadline, spinning for kPause, then yielding.
template <class Ready>
void Watch(Ready&& ready, Clock::time_point deadline) {
  const Clock::time_point spinUntil = std::min(Clock::now() + kPause, deadline);
  while (!ready()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    if (now < spinUntil) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace

// One call waiting in a channel; it lives on the caller's stack, inside Call.
//
// Who may touch an entry, and when:
//  - Linked into the queue (head_ .. tail_) by its worker, under mutex_. While
//    queued, next and sleeping are touched under mutex_ only.
//  - TakeWaiting (or Stop) unlinks the whole queue under mutex_ and hands it
//    to the main thread. From then on the main thread alone touches call,
//    next, ran and error; the worker only loads done and, under mutex_, sets
//    sleeping before it waits.
//  - Complete is the main thread's last touch: under mutex_ it reads
//    sleeping, then stores done (release). After that store the entry may be
//    gone at any moment (its worker returns from Call), so RunWaiting reads
//    next before it completes an entry, and the notify goes to the channel's
//    condition variable, never to the entry.
//  - The worker, having loaded done (acquire), reads ran and error: they were
//    written before done was stored.
//  - lingering_ is set under mutex_ before done is stored, so that the
//    worker's next call sees that the main thread is watching and needs no
//    wake.
struct TMainThreadChannel::TPending {
  explicit TPending(TCallRef c) : call(c) {}
  TCallRef call;
  TPending* next = nullptr;
  // Set last, by the main thread; ran and error are written before it.
  std::atomic<bool> done{false};
  bool ran = false;
  std::exception_ptr error;
  bool sleeping = false;  // guarded by mutex_
};

bool IsMainThread() { return std::this_thread::get_id() == kMainThread; }

TMainThreadChannel& MainThreadCalls() {
  static TMainThreadChannel channel;
  return channel;
}

TMainThreadChannel::~TMainThreadChannel() {
  std::lock_guard lock(mutex_);
  if (head_ != nullptr) {
    std::fputs("a main-thread channel was destroyed while a call waited in it\n", stderr);
    std::abort();
  }
}

void TMainThreadChannel::SetWake(std::function<void()> wake) {
  std::lock_guard lock(wakeMutex_);
  wake_ = std::move(wake);
}

bool TMainThreadChannel::Call(TCallRef call) {
  if (IsMainThread()) {
    if (Stopped()) return false;
    call();
    return true;
  }
  TPending pending(call);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    // A main thread that is watching for this call needs no wake.
    wake = head_ == nullptr && !lingering_;
    (tail_ != nullptr ? tail_->next : head_) = &pending;
    tail_ = &pending;
    hasWaiting_.store(true, std::memory_order_release);
  }
  if (wake) {
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
  }
  const auto spinUntil = Clock::now() + kSpin;
  Watch([&pending] { return pending.done.load(std::memory_order_acquire); }, spinUntil);
  if (!pending.done.load(std::memory_order_acquire)) {
    std::unique_lock lock(mutex_);
    pending.sleeping = true;
    answered_.wait(lock, [&pending] { return pending.done.load(std::memory_order_acquire); });
  }
  if (pending.error) std::rethrow_exception(pending.error);
  return pending.ran;
}

void TMainThreadChannel::Complete(TPending& pending, bool thenLinger) {
  bool sleeping = false;
  {
    std::lock_guard lock(mutex_);
    if (thenLinger) lingering_ = true;  // before the worker can make its next call
    sleeping = pending.sleeping;
    pending.done.store(true, std::memory_order_release);
    // From here on pending may be gone: its worker can return at any moment.
  }
  if (sleeping) answered_.notify_all();
}

TMainThreadChannel::TPending* TMainThreadChannel::TakeWaiting() {
  std::lock_guard lock(mutex_);
  TPending* waiting = head_;
  head_ = tail_ = nullptr;
  hasWaiting_.store(false, std::memory_order_relaxed);
  // While handlers run, a call gets its wake: a handler may open a loop of
  // its own (a message box) that must serve it.
  lingering_ = false;
  return waiting;
}

void TMainThreadChannel::RunWaiting(TPending* waiting) {
  while (waiting != nullptr) {
    TPending& pending = *waiting;
    waiting = pending.next;  // read now: pending may be gone once completed
    if (!Stopped()) {  // a handler before it may have stopped the channel
      try {
        pending.call();
      } catch (...) {
        pending.error = std::current_exception();  // handed to the worker as it is
      }
      pending.ran = true;
    }
    Complete(pending, /*thenLinger=*/waiting == nullptr);
  }
}

bool TMainThreadChannel::Serve() {
  struct TDepth {
    int& depth;
    explicit TDepth(int& d) : depth(d) { ++depth; }
    ~TDepth() { --depth; }
  } depth(serving_);
  const auto budgetEnd = Clock::now() + kServeBudget;
  TPending* waiting = TakeWaiting();
  const bool any = waiting != nullptr;
  while (waiting != nullptr) {
    RunWaiting(waiting);
    waiting = nullptr;
    // A worker that sends in a stream (progress every few reads) makes its
    // next call within microseconds: watching for it saves a trip through the
    // main loop. The budget hands the loop back to its other events.
    const auto lingerUntil = std::min(Clock::now() + kLinger, budgetEnd);
    Watch([this] { return hasWaiting_.load(std::memory_order_acquire); }, lingerUntil);
    if (hasWaiting_.load(std::memory_order_acquire) && Clock::now() < budgetEnd) waiting = TakeWaiting();
  }
  bool leftWaiting = false;
  {
    std::lock_guard lock(mutex_);
    lingering_ = false;
    leftWaiting = head_ != nullptr;
  }
  if (leftWaiting) {  // came while watching, after the budget: the next Serve takes it
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
  }
  return any;
}

void TMainThreadChannel::Stop() {
  TPending* released = nullptr;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    released = head_;
    head_ = tail_ = nullptr;
    hasWaiting_.store(false, std::memory_order_relaxed);
  }
  while (released != nullptr) {
    TPending* next = released->next;
    Complete(*released, /*thenLinger=*/false);
    released = next;
  }
}

bool TMainThreadChannel::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void TMainThreadChannel::StopRun(TRunControl& run) {
  TMainThreadChannel& synchronize = MainThreadCalls();
  if (serving_ > 0 || synchronize.serving_ > 0)
    throw std::logic_error("a run cannot be ended from inside a main-thread call that it may wait for");
  // The run learns of the stop before its messages start to be dropped, so it
  // does no work that the window would no longer see.
  run.RequestStop();
  Stop();
  while (!run.WaitFor(kEndPoll)) synchronize.Serve();
}

// ---- TChannelLoop ----

TChannelLoop::TChannelLoop(TMainThreadChannel& channel) : channel_(channel) {
  channel_.SetWake([this] {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
      ++wakes_;
    }
    woken_.notify_all();
  });
}

TChannelLoop::~TChannelLoop() { channel_.SetWake(nullptr); }

bool TChannelLoop::ServeUntil(const std::function<bool()>& done) { return ServeBefore(done, nullptr); }

bool TChannelLoop::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  return ServeBefore(done, &deadline);
}

bool TChannelLoop::ServeBefore(const std::function<bool()>& done, const Clock::time_point* deadline) {
  while (!done()) {
    if (deadline != nullptr && Clock::now() > *deadline) return false;
    WaitForCall(kIdleTick);
    ServeOnce();
  }
  return true;
}

bool TChannelLoop::ServeOnce() {
  {
    std::lock_guard lock(mutex_);
    pending_ = false;
  }
  return channel_.Serve();
}

bool TChannelLoop::WaitForCall(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return woken_.wait_for(lock, limit, [this] { return pending_; });
}

int TChannelLoop::Wakes() const {
  std::lock_guard lock(mutex_);
  return wakes_;
}

void ServeUntil(TMainThreadChannel& channel, const std::function<bool()>& done) {
  TChannelLoop loop(channel);
  loop.ServeUntil(done);
}

}  // namespace qy::platform
