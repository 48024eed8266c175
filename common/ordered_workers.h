// A pool of worker threads whose results are taken in the order the tasks were
// given: for work that runs in parallel and is written out in sequence.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qy {

// The threads the machine runs at once (at least 1).
inline unsigned HardwareThreads() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

template <class Result>
class TOrderedWorkers {
 public:
  // The threads start only once a second task waits, so that a single task
  // costs no thread: it runs inside TakeNext.
  explicit TOrderedWorkers(unsigned threads) : threadCount_(threads) {}
  ~TOrderedWorkers() { Cancel(); }
  TOrderedWorkers(const TOrderedWorkers&) = delete;
  TOrderedWorkers& operator=(const TOrderedWorkers&) = delete;

  void Submit(std::function<Result()> task) {
    std::lock_guard lock(mutex_);
    slots_.push_back(std::make_shared<TSlot>(std::move(task)));
    ++waiting_;
    if (threads_.empty() && threadCount_ > 0 && waiting_ >= 2) {
      for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Work(); });
    }
    workReady_.notify_one();
  }

  // Tasks given and not yet taken.
  std::size_t InFlight() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
  }

  // True when the oldest task has ended, so that TakeNext does not wait.
  bool NextReady() const {
    std::lock_guard lock(mutex_);
    return !slots_.empty() && slots_.front()->state == TState::Done;
  }

  // The oldest task's result, once it has ended; its exception is raised here.
  // With no thread started, the task runs on the calling thread.
  Result TakeNext() {
    std::unique_lock lock(mutex_);
    std::shared_ptr<TSlot> slot = slots_.front();
    if (slot->state == TState::Waiting && threads_.empty()) Run(*slot, lock);
    taskDone_.wait(lock, [&] { return slot->state == TState::Done; });
    slots_.pop_front();
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(*slot->result);
  }

  // Drops the tasks not started and waits for the running ones to end.
  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      slots_.clear();
      waiting_ = 0;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  enum class TState { Waiting, Running, Done };
  struct TSlot {
    explicit TSlot(std::function<Result()> t) : task(std::move(t)) {}
    std::function<Result()> task;
    std::optional<Result> result;
    std::exception_ptr error;
    TState state = TState::Waiting;
  };

  // Runs a waiting slot's task with the lock released.
  void Run(TSlot& slot, std::unique_lock<std::mutex>& lock) {
    slot.state = TState::Running;
    --waiting_;
    lock.unlock();
    try {
      slot.result.emplace(slot.task());
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.task = nullptr;
    lock.lock();
    slot.state = TState::Done;
    taskDone_.notify_all();
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      workReady_.wait(lock, [&] { return stopping_ || waiting_ > 0; });
      if (stopping_) return;
      std::shared_ptr<TSlot> slot;
      for (const auto& candidate : slots_) {
        if (candidate->state == TState::Waiting) {
          slot = candidate;
          break;
        }
      }
      Run(*slot, lock);
    }
  }

  const unsigned threadCount_;
  mutable std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable taskDone_;
  std::deque<std::shared_ptr<TSlot>> slots_;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qy
