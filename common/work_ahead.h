// Work on the items of a list done ahead of the one who takes the results:
// each item's work runs on a pool of threads, a bounded number of items and
// of bytes ahead of the taker, who takes the items strictly in the list's
// order and tells when it is done with each.
//
// Ownership: an item's record (and whatever it made: its destructor is where
// its files go) belongs to this object until it is destroyed, which happens
// exactly once, by whoever is last with it: the taker's Release when the work
// has ended, the worker when it ends after the Release, or the stop for what
// was never taken. Two items with one key are never under way together: the
// later begins only once the earlier is destroyed, so that the earlier's
// destructor never touches what the later made.
//
// Every state change happens under one mutex; the one thing read without it
// is an item's finished flag (TSlot), by the taker of TakeFinished. Workers
// wait on one condition variable, the taker on another; a worker wakes the
// taker only for the item it waits for (or for the work's end), and the taker
// wakes the workers only when one of them waits for the room it gives back
// (in steps of half the window, or at once when it waits for an item that no
// worker has begun). Only one thread takes: the taker's calls are never made
// from two threads at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ordered_workers.h"

namespace qy {

template <class Item>
class TWorkAhead {
 public:
  struct TLimits {
    unsigned threads = 0;     // 0: one for each hardware thread; never more than there are items
    std::size_t items = 0;    // items begun and not yet released, at most (0: two for each thread)
    std::int64_t bytes = 0;   // the room of those items together, at most (0: no bound); one
                              // item larger than that goes alone
    // Until one item's work has said that the work goes on, one item is under
    // way at a time (a mirror that refuses the first file is asked for no other).
    bool oneUntilGoingOn = false;
  };

  // An item that goes ahead: its record, the room it holds until it is
  // destroyed, and its key ("" for none).
  struct TPlanned {
    std::unique_ptr<Item> item;
    std::int64_t bytes = 0;
    std::string key;
  };

  struct TWork {
    // What item index is, asked in the list's order, under the lock, before
    // its work begins (so it calls nothing of this object); nothing for an
    // item the taker handles itself, after which no item begins before the
    // taker has released it.
    std::function<std::optional<TPlanned>(std::size_t index)> plan;
    // The item's work, on worker number worker (below the thread count),
    // without the lock; false when no item after this one is to begin.
    std::function<bool(unsigned worker, std::size_t index, Item& item)> run;
    // Called once, on the thread that stops the work, after the stop is set
    // and before the threads are waited for: wakes the runs under way so
    // that they notice Stopped(). May be empty.
    std::function<void()> onStop;
  };

  TWorkAhead(std::size_t count, TLimits limits, TWork work)
      : work_(std::move(work)),
        threadCount_(ThreadsFor(limits.threads, count)),
        itemsAhead_(limits.items != 0 ? limits.items : 2 * std::size_t{std::max(1u, threadCount_)}),
        bytesAhead_(limits.bytes),
        oneUntilGoingOn_(limits.oneUntilGoingOn),
        slots_(count) {}

  // Starts the threads: once the owner holds this object, so that a run may
  // reach it. A failure to start a thread stops those started and raises.
  void Start() {
    threads_.reserve(threadCount_);
    try {
      for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this, i] { Work(i); });
    } catch (...) {
      Stop();
      throw;
    }
  }

  // Stops the work (see Stop) and destroys every record still held.
  ~TWorkAhead() {
    Stop();
    std::lock_guard lock(mutex_);
    for (TSlot& slot : slots_) slot.item.reset();
  }

  TWorkAhead(const TWorkAhead&) = delete;
  TWorkAhead& operator=(const TWorkAhead&) = delete;

  // The items ahead, at most.
  std::size_t ItemsAhead() const { return itemsAhead_; }

  // Item index, once its work has begun; nullptr for an item the taker
  // handles itself, and for one whose work never began (the work ended before
  // it, or was stopped). Items are taken in increasing order, each once; a
  // taken item stays valid until its Release. The taker releases an item
  // before it takes the next: an item that waits for the room (key or bytes)
  // of one the taker still holds would wait for ever.
  Item* Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    taken_ = index + 1;
    TSlot& slot = slots_[index];
    const auto decided = [&] { return Decided(slot, index); };
    if (!decided()) {
      WakeWorkers();
      AwaitTaker(lock, index, decided);
    }
    return slot.state == TState::Running || slot.state == TState::Finished ? slot.item.get() : nullptr;
  }

  // Waits until ready() holds; ready is asked under the lock, again after each
  // Change of item index and the end of its work.
  template <class Ready>
  void Await(std::size_t index, Ready ready) {
    std::unique_lock lock(mutex_);
    AwaitTaker(lock, index, ready);
  }

  // Waits until the work of a taken item has ended; its error, when it raised
  // one, is raised here.
  void AwaitFinished(std::size_t index) {
    std::unique_lock lock(mutex_);
    const TSlot& slot = slots_[index];
    AwaitTaker(lock, index, [&] { return slot.state != TState::Running; });
    if (slot.error) std::rethrow_exception(slot.error);
  }

  // For the run of item index: changes what the taker may be waiting for
  // (under the lock).
  template <class Changes>
  void Change(std::size_t index, Changes change) {
    std::lock_guard lock(mutex_);
    change();
    WakeTaker(index);
  }

  // The taker is done with item index (and with every item before it): its
  // room is given back, and its record goes once no work is under way on it.
  void Release(std::size_t index) {
    std::lock_guard lock(mutex_);
    ReleaseLocked(index);
  }

  // Take, AwaitFinished and Release at once, for a taker that needs only a
  // value of each record: what get gives for item index's record (nullptr
  // for an item the taker handles itself or whose work never began), once its
  // work has ended. Its run's error, when it raised one, is raised here. The
  // item counts as released: an item whose work has ended is taken without
  // the lock (its end is published by its finished flag, see TSlot), and the
  // items taken so are released together, a quarter of the window at a time
  // or as soon as the taker has to wait.
  template <class Get>
  auto TakeFinished(std::size_t index, Get get) {
    TSlot& slot = slots_[index];
    if (slot.finished.load(std::memory_order_acquire)) {
      // Nothing of a finished slot changes before its release.
      taken_ = index + 1;
      Item* const item = slot.item.get();
      const std::exception_ptr error = slot.error;
      auto result = get(item);
      if (index + 1 >= takerReleased_ + std::max<std::size_t>(1, itemsAhead_ / 4)) {
        std::lock_guard lock(mutex_);
        ReleaseLocked(index);
      }
      if (error) std::rethrow_exception(error);
      return result;
    }
    std::unique_lock lock(mutex_);
    taken_ = index + 1;
    const auto decided = [&] { return Decided(slot, index) && slot.state != TState::Running; };
    if (!decided()) {
      if (index > released_) ReleaseLocked(index - 1);  // what was taken before goes before the wait
      if (slot.state == TState::NotBegun) WakeWorkers();
      AwaitTaker(lock, index, decided);
    }
    Item* const item = slot.state == TState::Finished ? slot.item.get() : nullptr;
    const std::exception_ptr error = item ? slot.error : nullptr;
    auto result = get(item);
    ReleaseLocked(index);
    lock.unlock();
    if (error) std::rethrow_exception(error);
    return result;
  }

  // No item begins any more: the runs under way are woken (TWork::onStop) and
  // waited for, and the records of the items not taken yet go, so that the
  // taker handles those items itself. A taken item stays until its Release.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    workerCv_.notify_all();
    takerCv_.notify_all();
    if (work_.onStop) work_.onStop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = taken_; i < slots_.size(); ++i) {
      Destroy(slots_[i]);
      slots_[i].state = TState::NotBegun;
    }
  }

  // Whether Stop was called: a run under way ends at its next step.
  bool Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  enum class TState { NotBegun, Live, Running, Finished };
  struct TSlot {
    // Set (release) once the state is Finished, under the lock; what the run
    // left in the slot is then fixed until the slot's release, so that the
    // taker may read it after an acquire load of this flag without the lock.
    std::atomic<bool> finished{false};
    TState state = TState::NotBegun;
    bool released = false;
    bool holdsRoom = false;
    std::unique_ptr<Item> item;
    std::int64_t bytes = 0;
    std::string key;
    std::exception_ptr error;
  };

  static unsigned ThreadsFor(unsigned asked, std::size_t count) {
    const unsigned wanted = asked != 0 ? asked : HardwareThreads();
    return static_cast<unsigned>(std::min<std::size_t>(wanted, count));
  }

  // Release, under the lock.
  void ReleaseLocked(std::size_t index) {
    bool liveLifted = false;
    bool roomFreed = false;
    for (std::size_t i = released_; i <= index && i < slots_.size(); ++i) {
      TSlot& slot = slots_[i];
      slot.released = true;
      if (slot.state == TState::Live) liveLifted = std::exchange(live_, false);
      if (slot.state != TState::Running) roomFreed = Destroy(slot) || roomFreed;
    }
    released_ = std::max(released_, index + 1);
    takerReleased_ = released_;
    if (workersWaiting_ == 0) return;
    // The planner waits for the room of an item, a worker for the end of a
    // live item, or the window has moved by half.
    if (liveLifted || (planning_ && roomFreed) || released_ >= lastWake_ + std::max<std::size_t>(1, itemsAhead_ / 2))
      WakeWorkers();
  }

  // Takes the lock, trying a while before it sleeps for it: it is held for a
  // few bookkeeping steps only, and a worker that slept for it at every item
  // would cost a switch of threads each time.
  void LockBriefly(std::unique_lock<std::mutex>& lock) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (lock.try_lock()) return;
      std::this_thread::yield();
    }
    lock.lock();
  }

  // Whether item index's slot is what it will be for the taker: begun, the
  // taker's own, or never to begin (under the lock).
  bool Decided(const TSlot& slot, std::size_t index) const {
    return slot.state != TState::NotBegun || stopped_ || (ended_ && next_ <= index);
  }

  // Whether the next item may be planned (under the lock).
  bool MayPlanNext() const {
    if (planning_ || live_ || next_ >= slots_.size() || next_ >= released_ + itemsAhead_) return false;
    return !oneUntilGoingOn_ || goingOn_ || running_ == 0;
  }

  bool RoomFor(const TSlot& slot) const {
    if (!slot.key.empty() && keys_.count(slot.key) != 0) return false;
    return bytesAhead_ == 0 || bytesHeld_ == 0 || bytesHeld_ + slot.bytes <= bytesAhead_;
  }

  template <class Ready>
  void AwaitWorker(std::unique_lock<std::mutex>& lock, Ready ready) {
    ++workersWaiting_;
    workerCv_.wait(lock, ready);
    --workersWaiting_;
  }

  // The taker waits for what becomes of item index; the workers wake it only
  // for that item, and for the work's end or stop.
  template <class Ready>
  void AwaitTaker(std::unique_lock<std::mutex>& lock, std::size_t index, Ready ready) {
    takerWaitsFor_ = index;
    takerCv_.wait(lock, ready);
    takerWaitsFor_ = kNoItem;
  }

  // Wakes the taker when it waits for item index (kAnyItem: whatever it waits for).
  void WakeTaker(std::size_t index) {
    if (takerWaitsFor_ != kNoItem && (index == kAnyItem || index == takerWaitsFor_)) takerCv_.notify_one();
  }

  void WakeWorkers() {
    lastWake_ = released_;
    workerCv_.notify_all();
  }

  // Destroys a slot's record; whether it gave back room (a key or bytes).
  bool Destroy(TSlot& slot) {
    slot.item.reset();
    if (!slot.holdsRoom) return false;
    const auto found = keys_.find(slot.key);
    if (found != keys_.end()) keys_.erase(found);
    bytesHeld_ -= slot.bytes;
    slot.holdsRoom = false;
    return true;
  }

  bool Ending() const { return stopped_ || ended_ || next_ >= slots_.size(); }

  void Work(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      AwaitWorker(lock, [&] { return Ending() || MayPlanNext(); });
      if (Ending()) break;
      const std::size_t index = next_;
      TSlot& slot = slots_[index];
      planning_ = true;
      std::optional<TPlanned> planned;
      try {
        planned = work_.plan(index);
      } catch (...) {
        planned.reset();  // the taker meets the failure at the item's turn
      }
      if (!planned) {
        slot.state = TState::Live;
        live_ = !slot.released;
        ++next_;
        planning_ = false;
        // The others cannot plan past it before its release, which wakes them.
        WakeTaker(index);
        continue;
      }
      slot.item = std::move(planned->item);
      slot.bytes = planned->bytes;
      slot.key = std::move(planned->key);
      // A run that ends the work while this item waits for room ends it for
      // this item too: the taker is told that it never began.
      const bool waited = !RoomFor(slot);
      AwaitWorker(lock, [&] { return stopped_ || ended_ || RoomFor(slot); });
      planning_ = false;
      if (stopped_ || ended_) break;
      keys_.insert(slot.key);
      bytesHeld_ += slot.bytes;
      slot.holdsRoom = true;
      slot.state = TState::Running;
      ++running_;
      ++next_;
      // Only a planner that waited held the others back; the last item begun
      // ends the work for those that wait.
      if (waited || next_ == slots_.size()) workerCv_.notify_all();
      WakeTaker(index);
      lock.unlock();
      bool goesOn = false;
      std::exception_ptr error;
      try {
        goesOn = work_.run(worker, index, *slot.item);
      } catch (...) {
        error = std::current_exception();
      }
      LockBriefly(lock);
      slot.error = error;
      slot.state = TState::Finished;
      slot.finished.store(true, std::memory_order_release);
      --running_;
      // The others are woken only for what this end changes for them: the
      // work's end, the first run that goes on (or, before it, no run under
      // way), or room that a planner waits for.
      bool wake = !goesOn || (oneUntilGoingOn_ && !goingOn_);
      if (goesOn) {
        goingOn_ = true;
      } else {
        ended_ = true;
      }
      if (slot.released && Destroy(slot) && planning_) wake = true;
      if (wake) workerCv_.notify_all();
      // The work's end decides the items after this one for a taker that waits.
      WakeTaker(goesOn ? index : kAnyItem);
    }
    planning_ = false;
    workerCv_.notify_all();
    WakeTaker(kAnyItem);
  }

  const TWork work_;
  const unsigned threadCount_;
  const std::size_t itemsAhead_;
  const std::int64_t bytesAhead_;
  const bool oneUntilGoingOn_;

  mutable std::mutex mutex_;
  std::condition_variable workerCv_;
  std::condition_variable takerCv_;
  std::vector<TSlot> slots_;
  std::multiset<std::string> keys_;  // the keys of the items begun and not destroyed
  std::int64_t bytesHeld_ = 0;
  std::size_t next_ = 0;      // the next item to plan
  std::size_t taken_ = 0;     // the items before it were taken
  std::size_t released_ = 0;  // the items before it were released
  std::size_t takerReleased_ = 0;  // released_ as the taker last saw it: the taker's own
  std::size_t lastWake_ = 0;  // released_ when the workers were last woken
  std::size_t running_ = 0;
  int workersWaiting_ = 0;
  static constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);
  static constexpr std::size_t kAnyItem = static_cast<std::size_t>(-2);
  std::size_t takerWaitsFor_ = kNoItem;  // the item the taker waits for
  bool planning_ = false;
  bool live_ = false;     // an item the taker handles itself is not released yet
  bool goingOn_ = false;  // a run has said that the work goes on
  bool ended_ = false;    // a run has said that no item after it begins
  bool stopped_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace qy
