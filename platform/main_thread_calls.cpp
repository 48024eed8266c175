#include "platform/main_thread_calls.h"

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

// How long a worker watches for the answer before it sleeps: about one round
// trip through a main loop that is idle.
constexpr std::chrono::microseconds kSpin{40};
// How often StopRun looks for the run's end between two serves.
constexpr std::chrono::milliseconds kEndPoll{1};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

// One call waiting in a channel; it lives on the caller's stack.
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
  bool wasIdle = false;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    wasIdle = head_ == nullptr;
    (tail_ != nullptr ? tail_->next : head_) = &pending;
    tail_ = &pending;
  }
  if (wasIdle) {
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
  }
  const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
  while (!pending.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
    CpuRelax();
  if (!pending.done.load(std::memory_order_acquire)) {
    std::unique_lock lock(mutex_);
    pending.sleeping = true;
    answered_.wait(lock, [&pending] { return pending.done.load(std::memory_order_acquire); });
  }
  if (pending.error) std::rethrow_exception(pending.error);
  return pending.ran;
}

void TMainThreadChannel::Complete(TPending& pending) {
  bool sleeping = false;
  {
    std::lock_guard lock(mutex_);
    sleeping = pending.sleeping;
    pending.done.store(true, std::memory_order_release);
    // From here on pending may be gone: its worker can return at any moment.
  }
  if (sleeping) answered_.notify_all();
}

bool TMainThreadChannel::Serve() {
  struct TDepth {
    int& depth;
    explicit TDepth(int& d) : depth(d) { ++depth; }
    ~TDepth() { --depth; }
  } depth(serving_);
  TPending* waiting = nullptr;
  {
    std::lock_guard lock(mutex_);
    waiting = head_;
    head_ = tail_ = nullptr;
  }
  const bool any = waiting != nullptr;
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
    Complete(pending);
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
  }
  while (released != nullptr) {
    TPending* next = released->next;
    Complete(*released);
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
  Stop();
  run.RequestStop();
  while (!run.WaitFor(kEndPoll)) synchronize.Serve();
}

}  // namespace qy::platform
