// Work done ahead and taken in order: every result in the list's order with any
// number of threads and any window, the bounds of the window (items and bytes),
// keys that keep two items apart, items the taker handles itself, the start of
// one item at a time until a run says the work goes on, a run that ends the
// work or fails, the stop, and one owner for every record. Every record and
// every run reports to a ledger, which the runs and the taker check as they go.
#include "common/work_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_helpers.h"
#include "fixtures/time_limit.h"

namespace qy {
namespace {

using namespace std::chrono_literals;
using test::ThreadCount;
using test::ThreadCountComesTo;
using test::TimeLimit;
using test::WaitUntil;

// What an item of the list is to the work.
struct TItemPlan {
  enum class TEnd { GoesOn, Ends, Throws };
  bool takerHandles = false;  // plan gives nothing
  bool planThrows = false;    // plan raises: the taker handles it too
  std::int64_t bytes = 0;
  std::string key;
  TEnd end = TEnd::GoesOn;
  int runMicros = 0;    // how long its run takes, in steps that look for the stop
  int takerMicros = 0;  // how long the taker holds it
  bool releasedUnderWay = false;  // the taker releases it without waiting for its work
};

bool TakerHandles(const TItemPlan& plan) { return plan.takerHandles || plan.planThrows; }

std::string RunError(std::size_t index) { return "the run of item " + std::to_string(index) + " failed"; }

class TLedger;

// An item's record: its destructor reports to the ledger.
struct TRecord {
  TRecord(TLedger& ledger, std::size_t index);
  ~TRecord();
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  TLedger& ledger;
  const std::size_t index;
  bool begun = false;      // written by its run
  std::size_t result = 0;  // written by its run
  int changes = 0;         // written through Change, under the work's lock
  std::atomic<bool> returning{false};  // its run is about to return
};

std::size_t ResultOf(std::size_t index) { return 3 * index + 1; }

// What happened to each item, counted where it happened.
class TLedger {
 public:
  explicit TLedger(std::vector<TItemPlan> itemPlans)
      : plans(std::move(itemPlans)),
        planned(plans.size()),
        made(plans.size()),
        destroyed(plans.size()),
        runs(plans.size()),
        takenAsNothing(plans.size()),
        releasing(plans.size()),
        previousOfKey(plans.size(), -1),
        previousTakers(plans.size(), -1) {
    long lastTaker = -1;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      previousTakers[i] = lastTaker;
      if (TakerHandles(plans[i])) {
        lastTaker = static_cast<long>(i);
        continue;
      }
      if (plans[i].key.empty()) continue;
      for (std::size_t j = i; j-- > 0;) {
        if (!TakerHandles(plans[j]) && plans[j].key == plans[i].key) {
          previousOfKey[i] = static_cast<long>(j);
          break;
        }
      }
    }
  }

  void Fault(const std::string& text) {
    std::lock_guard lock(faultsMutex_);
    if (faults_.size() < 20) faults_.push_back(text);
  }
  std::vector<std::string> Faults() const {
    std::lock_guard lock(faultsMutex_);
    return faults_;
  }
  // The room of a record whose run begins, and whether the records begun
  // and not destroyed keep within bound: together, or one of them alone
  // beside records of no room.
  bool RoomKeepsWithin(std::int64_t bytes, std::int64_t bound) {
    std::lock_guard lock(roomMutex_);
    bytesBegun_ += bytes;
    if (bytes != 0) ++recordsWithRoom_;
    return bound == 0 || bytesBegun_ <= bound || recordsWithRoom_ == 1;
  }
  void RoomGone(std::int64_t bytes) {
    std::lock_guard lock(roomMutex_);
    bytesBegun_ -= bytes;
    if (bytes != 0) --recordsWithRoom_;
  }
  std::int64_t BytesBegun() const {
    std::lock_guard lock(roomMutex_);
    return bytesBegun_;
  }
  std::size_t Begun() const {
    std::size_t count = 0;
    for (const auto& run : runs) count += run.load() != 0 ? 1 : 0;
    return count;
  }

  const std::vector<TItemPlan> plans;
  std::vector<std::atomic<int>> planned;    // plan was asked
  std::vector<std::atomic<int>> made;       // records made
  std::vector<std::atomic<int>> destroyed;  // records destroyed
  std::vector<std::atomic<int>> runs;       // runs begun
  std::vector<std::atomic<bool>> takenAsNothing;  // Take gave nullptr
  std::vector<std::atomic<bool>> releasing;       // the taker is about to release it
  std::vector<long> previousOfKey;   // the item before with the same key, or -1
  std::vector<long> previousTakers;  // the last item before that the taker handles, or -1
  std::atomic<long> nextPlanned{0};
  std::atomic<long> highestBegun{-1};
  std::atomic<int> underWay{0};
  std::atomic<bool> goneOn{false};  // a run is about to say that the work goes on
  std::atomic<int> stops{0};        // onStop calls
  std::atomic<int> sawStop{0};      // runs that ended because they saw the stop

 private:
  mutable std::mutex faultsMutex_;
  std::vector<std::string> faults_;
  mutable std::mutex roomMutex_;
  std::int64_t bytesBegun_ = 0;  // of the records begun and not destroyed
  int recordsWithRoom_ = 0;      // of them, those of some room
};

TRecord::TRecord(TLedger& owner, std::size_t at) : ledger(owner), index(at) { ++ledger.made[index]; }

TRecord::~TRecord() {
  if (begun) ledger.RoomGone(ledger.plans[index].bytes);
  ++ledger.destroyed[index];
}

using TWork = TWorkAhead<TRecord>;

// Raises highest to at least value.
void RaiseTo(std::atomic<long>& highest, long value) {
  long now = highest.load();
  while (now < value && !highest.compare_exchange_weak(now, value)) {
  }
}

// A work over a list of items, whose plan and run check what they see and
// report to the ledger; during (may be empty) runs inside each run.
class TAheadRun {
 public:
  using TDuring = std::function<void(TAheadRun& run, std::size_t index, TRecord& record)>;

  TAheadRun(std::vector<TItemPlan> plans, TWork::TLimits limits, TDuring during = {})
      : ledger(std::move(plans)), limits_(limits), during_(std::move(during)) {
    const std::size_t count = ledger.plans.size();
    threads_ = static_cast<unsigned>(
        std::min<std::size_t>(limits.threads != 0 ? limits.threads : HardwareThreads(), count));
    work = std::make_unique<TWork>(
        count, limits,
        TWork::TWork{[this](std::size_t index) { return Plan(index); },
                     [this](unsigned worker, std::size_t index, TRecord& record) {
                       return Run(worker, index, record);
                     },
                     [this] { ++ledger.stops; }});
    live_ = work.get();
    work->Start();
  }
  // The work goes first, while what its runs use is still there (a test that
  // returns early leaves it to this).
  ~TAheadRun() { work.reset(); }
  TAheadRun(const TAheadRun&) = delete;
  TAheadRun& operator=(const TAheadRun&) = delete;

  // Takes every item in order as the engine does: takes it, waits for its
  // work, checks its result, holds it a while and releases it. The taker
  // stops the work while it holds item stopAt.
  void TakeInOrder(std::optional<std::size_t> stopAt = std::nullopt) {
    bool ended = false;  // the taker took an item whose run ends the work
    bool stopped = false;
    for (std::size_t k = 0; k < ledger.plans.size(); ++k) {
      const TItemPlan& plan = ledger.plans[k];
      TRecord* record = work->Take(k);
      CheckWindow(k);
      if (stopAt == k) {
        work->Stop();
        stopped = true;
        CheckStopDestroyedTheUntaken(k);
      }
      if (record == nullptr) {
        ledger.takenAsNothing[k] = true;
        if (!TakerHandles(plan) && !ended && !stopped)
          ledger.Fault("Take gave nothing for item " + std::to_string(k) + " whose work was to begin");
      } else {
        if (TakerHandles(plan)) ledger.Fault("Take gave a record for item " + std::to_string(k) + " of the taker");
        if (record->index != k) ledger.Fault("Take(" + std::to_string(k) + ") gave the record of another item");
        if (ledger.destroyed[k] != 0) ledger.Fault("the taken record of item " + std::to_string(k) + " was destroyed");
        if (!plan.releasedUnderWay) AwaitAndCheck(k, *record);
        ended = ended || plan.end != TItemPlan::TEnd::GoesOn;
      }
      if (plan.takerMicros != 0) std::this_thread::sleep_for(std::chrono::microseconds(plan.takerMicros));
      CheckWindow(k);
      ledger.releasing[k] = true;
      work->Release(k);
      // A record whose work has ended goes with its release.
      if (record != nullptr && !plan.releasedUnderWay && ledger.destroyed[k] != 1)
        ledger.Fault("item " + std::to_string(k) + " was not destroyed by its release");
    }
  }

  // Destroys the work, then checks that every record went exactly once and
  // that nothing was seen to go wrong.
  void EndAndCheck() {
    work.reset();
    EXPECT_EQ(ledger.stops.load(), 1) << "onStop is called once";
    EXPECT_EQ(ledger.BytesBegun(), 0);
    for (std::size_t i = 0; i < ledger.plans.size(); ++i) {
      const bool taker = TakerHandles(ledger.plans[i]);
      EXPECT_LE(ledger.planned[i].load(), 1) << "item " << i << " was planned more than once";
      EXPECT_EQ(ledger.made[i].load(), taker ? 0 : ledger.planned[i].load()) << "records of item " << i;
      EXPECT_EQ(ledger.destroyed[i].load(), ledger.made[i].load()) << "item " << i << "'s record";
      EXPECT_LE(ledger.runs[i].load(), 1) << "runs of item " << i;
      if (ledger.runs[i] != 0) {
        EXPECT_EQ(ledger.made[i].load(), 1) << "item " << i << " ran without a record";
      }
    }
    for (const std::string& fault : ledger.Faults()) ADD_FAILURE() << fault;
  }

  unsigned Threads() const { return threads_; }
  // The work, for the runs: still there while it is destroyed.
  TWork& Live() const { return *live_; }

  TimeLimit limit{std::chrono::seconds(120), "a work ahead"};  // first made, last gone
  TLedger ledger;
  std::unique_ptr<TWork> work;

 private:
  std::optional<TWork::TPlanned> Plan(std::size_t index) {
    ++ledger.planned[index];
    if (ledger.nextPlanned.exchange(static_cast<long>(index) + 1) != static_cast<long>(index))
      ledger.Fault("plan was asked for item " + std::to_string(index) + " out of the list's order");
    const TItemPlan& plan = ledger.plans[index];
    if (plan.planThrows) throw std::runtime_error("no plan");
    if (plan.takerHandles) return std::nullopt;
    return TWork::TPlanned{std::make_unique<TRecord>(ledger, index), plan.bytes, plan.key};
  }

  bool Run(unsigned worker, std::size_t index, TRecord& record) {
    const TItemPlan& plan = ledger.plans[index];
    const std::string item = "item " + std::to_string(index);
    ++ledger.runs[index];
    const int underWay = ++ledger.underWay;
    if (limits_.oneUntilGoingOn && !ledger.goneOn && underWay > 1)
      ledger.Fault(item + " began beside another before a run said that the work goes on");
    if (worker >= threads_) ledger.Fault(item + " ran on worker " + std::to_string(worker));
    if (record.index != index) ledger.Fault(item + " ran on the record of another item");
    if (ledger.takenAsNothing[index]) ledger.Fault(item + " began after Take gave nothing for it");
    RaiseTo(ledger.highestBegun, static_cast<long>(index));
    record.begun = true;
    if (!ledger.RoomKeepsWithin(plan.bytes, limits_.bytes))
      ledger.Fault(item + " began beside others over the byte bound");
    const long sameKey = ledger.previousOfKey[index];
    if (sameKey >= 0 && ledger.destroyed[sameKey] != 1)
      ledger.Fault(item + " began before the record of item " + std::to_string(sameKey) + ", of its key, went");
    const long taker = ledger.previousTakers[index];
    if (taker >= 0 && !ledger.releasing[taker])
      ledger.Fault(item + " began before the taker released item " + std::to_string(taker) + " that it handles");

    for (int step = 0; step < plan.runMicros; step += 10) {
      if (live_->Stopped()) break;
      std::this_thread::sleep_for(10us);
    }
    if (during_) during_(*this, index, record);
    record.result = ResultOf(index);
    if (ledger.destroyed[index] != 0) ledger.Fault("the record of " + item + " went while its run was under way");
    if (plan.end == TItemPlan::TEnd::GoesOn) ledger.goneOn = true;
    --ledger.underWay;
    record.returning = true;
    if (plan.end == TItemPlan::TEnd::Throws) throw std::runtime_error(RunError(index));
    return plan.end == TItemPlan::TEnd::GoesOn;
  }

  // While the taker holds item k, no item at or beyond k + the window has begun.
  void CheckWindow(std::size_t k) {
    const long highest = ledger.highestBegun.load();
    if (highest >= static_cast<long>(k + work->ItemsAhead()))
      ledger.Fault("item " + std::to_string(highest) + " began while the taker held item " + std::to_string(k));
  }

  void AwaitAndCheck(std::size_t k, TRecord& record) {
    const bool throws = ledger.plans[k].end == TItemPlan::TEnd::Throws;
    try {
      work->AwaitFinished(k);
      if (throws) ledger.Fault("AwaitFinished(" + std::to_string(k) + ") raised nothing");
      if (record.result != ResultOf(k) && !work->Stopped())
        ledger.Fault("item " + std::to_string(k) + " gave " + std::to_string(record.result));
    } catch (const std::runtime_error& e) {
      if (!throws || e.what() != RunError(k))
        ledger.Fault("AwaitFinished(" + std::to_string(k) + ") raised " + e.what());
    }
  }

  // The records of the items after the taken one went with the stop.
  void CheckStopDestroyedTheUntaken(std::size_t k) {
    for (std::size_t i = k + 1; i < ledger.plans.size(); ++i) {
      if (ledger.destroyed[i] != ledger.made[i])
        ledger.Fault("the record of item " + std::to_string(i) + " outlived the stop");
    }
    if (ledger.made[k] != 0 && ledger.destroyed[k] != 0)
      ledger.Fault("the stop destroyed the taken record of item " + std::to_string(k));
  }

  const TWork::TLimits limits_;
  const TDuring during_;
  unsigned threads_ = 0;
  TWork* live_ = nullptr;
};

TWork::TLimits Limits(unsigned threads, std::size_t items, std::int64_t bytes = 0, bool oneUntilGoingOn = false) {
  TWork::TLimits limits;
  limits.threads = threads;
  limits.items = items;
  limits.bytes = bytes;
  limits.oneUntilGoingOn = oneUntilGoingOn;
  return limits;
}

// count items of random durations (from the seed), with room and keys from make.
std::vector<TItemPlan> Items(std::size_t count, unsigned seed,
                             const std::function<void(std::size_t, TItemPlan&)>& make = {}) {
  std::mt19937 random(seed);
  std::vector<TItemPlan> plans(count);
  for (std::size_t i = 0; i < count; ++i) {
    plans[i].runMicros = static_cast<int>(random() % 4) * 20;
    plans[i].takerMicros = random() % 8 == 0 ? 30 : 0;
    if (make) make(i, plans[i]);
  }
  return plans;
}

void ExpectAllRanOnce(const TLedger& ledger) {
  for (std::size_t i = 0; i < ledger.plans.size(); ++i) {
    EXPECT_EQ(ledger.runs[i].load(), TakerHandles(ledger.plans[i]) ? 0 : 1) << "runs of item " << i;
  }
}

// ---- results in order, records once ----

TEST(WorkAhead, TakesEveryResultInOrderWithAnyThreadsAndWindow) {
  for (const unsigned threads : {1u, 2u, 8u}) {
    for (const std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", window " + std::to_string(window));
      TAheadRun run(Items(150, threads * 100 + window), Limits(threads, window));
      run.TakeInOrder();
      ExpectAllRanOnce(run.ledger);
      run.EndAndCheck();
    }
  }
}

TEST(WorkAhead, DefaultLimitsAndFewerItemsThanThreads) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
    SCOPED_TRACE("items " + std::to_string(count));
    TAheadRun run(Items(count, 7), Limits(0, 0));
    EXPECT_LE(run.Threads(), count);
    EXPECT_EQ(run.work->ItemsAhead(), 2 * std::size_t{run.Threads()});
    run.TakeInOrder();
    ExpectAllRanOnce(run.ledger);
    run.EndAndCheck();
  }
  // An empty list starts no thread and takes nothing.
  TAheadRun empty({}, Limits(4, 0));
  empty.EndAndCheck();
}

// ---- the window: items and bytes ----

TEST(WorkAhead, BeginsNoItemBeyondTheWindowOrTheByteBound) {
  struct Case {
    const char* what;
    unsigned threads;
    std::size_t items;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"the window alone", 8, 4, 0},
      {"bytes tighter than the window", 8, 64, 100},
      {"bytes on one thread", 1, 8, 60},
      {"a bound of one item's room", 4, 16, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Items of 0 to 40 bytes, and now and then one larger than every bound,
    // which goes alone.
    TAheadRun run(Items(200, 11,
                        [](std::size_t i, TItemPlan& plan) {
                          plan.bytes = i % 17 == 5 ? 150 : static_cast<std::int64_t>((i * 7) % 41);
                          plan.runMicros += 30;
                        }),
                  Limits(c.threads, c.items, c.bytes));
    run.TakeInOrder();
    ExpectAllRanOnce(run.ledger);
    run.EndAndCheck();
  }
}

// The taker holds an item: the work runs exactly a window ahead, no further.
TEST(WorkAhead, RunsAWindowAheadOfAnItemTheTakerHolds) {
  constexpr std::size_t kWindow = 5;
  TAheadRun run(Items(20, 3), Limits(8, kWindow));
  TRecord* first = run.work->Take(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return run.ledger.highestBegun.load() == kWindow - 1; }))
      << "the items of the window begin while the taker holds the first";
  std::this_thread::sleep_for(20ms);  // room for a wrong item to begin
  EXPECT_EQ(run.ledger.highestBegun.load(), static_cast<long>(kWindow - 1));
  run.work->AwaitFinished(0);
  run.ledger.releasing[0] = true;
  run.work->Release(0);
  EXPECT_EQ(run.ledger.destroyed[0].load(), 1);
  // The workers are woken when the window has moved by half of it (here two).
  ASSERT_NE(run.work->Take(1), nullptr);
  run.work->AwaitFinished(1);
  run.ledger.releasing[1] = true;
  run.work->Release(1);
  EXPECT_TRUE(WaitUntil([&] { return run.ledger.highestBegun.load() == kWindow + 1; }))
      << "the release of two items moves the window by two";
  std::this_thread::sleep_for(20ms);  // room for a wrong item to begin
  EXPECT_EQ(run.ledger.highestBegun.load(), static_cast<long>(kWindow + 1));
  run.EndAndCheck();
}

// ---- keys ----

TEST(WorkAhead, ItemsOfOneKeyNeverRunTogether) {
  struct Case {
    const char* what;
    std::function<std::string(std::size_t)> key;
  };
  const Case cases[] = {
      {"three keys in turn", [](std::size_t i) { return std::string(1, static_cast<char>('a' + i % 3)); }},
      {"runs of one key", [](std::size_t i) { return std::string(1, static_cast<char>('a' + i / 4 % 2)); }},
      {"one key among items with none", [](std::size_t i) { return i % 5 == 0 ? std::string("k") : ""; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAheadRun run(Items(120, 5,
                        [&](std::size_t i, TItemPlan& plan) {
                          plan.key = c.key(i);
                          plan.runMicros += 40;
                        }),
                  Limits(8, 16));
    run.TakeInOrder();
    ExpectAllRanOnce(run.ledger);
    run.EndAndCheck();
  }
}

// ---- items the taker handles itself ----

TEST(WorkAhead, AnItemTheTakerHandlesHoldsBackEveryLaterItem) {
  // Items 0, 5 and the last are the taker's; the plan of item 9 fails, which
  // makes it the taker's too.
  const std::size_t count = 14;
  TAheadRun run(Items(count, 9,
                      [&](std::size_t i, TItemPlan& plan) {
                        plan.takerHandles = i == 0 || i == 5 || i == count - 1;
                        plan.planThrows = i == 9;
                        plan.takerMicros = TakerHandles(plan) ? 20000 : 0;  // room for a wrong item to begin
                      }),
                Limits(8, 8));
  run.TakeInOrder();
  for (const std::size_t taker : {std::size_t{0}, std::size_t{5}, std::size_t{9}, count - 1}) {
    EXPECT_TRUE(run.ledger.takenAsNothing[taker].load()) << "Take gives nothing for item " << taker;
  }
  ExpectAllRanOnce(run.ledger);
  run.EndAndCheck();
}

TEST(WorkAhead, NothingBeginsWhileTheTakerHandlesAnItem) {
  TAheadRun run(Items(10, 1, [](std::size_t i, TItemPlan& plan) { plan.takerHandles = i == 3; }), Limits(4, 8));
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_NE(run.work->Take(k), nullptr);
    run.work->AwaitFinished(k);
    run.ledger.releasing[k] = true;
    run.work->Release(k);
  }
  EXPECT_EQ(run.work->Take(3), nullptr);
  std::this_thread::sleep_for(20ms);  // room for a wrong item to begin
  EXPECT_EQ(run.ledger.highestBegun.load(), 2) << "an item after the taker's began before its release";
  run.ledger.releasing[3] = true;
  run.work->Release(3);
  EXPECT_TRUE(WaitUntil([&] { return run.ledger.highestBegun.load() == 9; }))
      << "the release of the taker's item lets the later items begin";
  run.EndAndCheck();
}

// ---- one at a time until the work goes on; a run that ends the work ----

TEST(WorkAhead, OneItemAtATimeUntilARunSaysTheWorkGoesOn) {
  // The first item takes long: a wrong second item would begin beside it.
  // Once it has gone on, items 1 and 2 run together: each waits for the other.
  std::atomic<bool> together[2] = {false, false};
  TAheadRun run(Items(30, 2,
                      [](std::size_t i, TItemPlan& plan) {
                        if (i == 0) plan.runMicros = 20000;
                      }),
                Limits(8, 8, 0, true), [&](TAheadRun&, std::size_t index, TRecord&) {
                  if (index != 1 && index != 2) return;
                  together[index - 1] = true;
                  if (!WaitUntil([&] { return together[2 - index].load(); }))
                    ADD_FAILURE() << "items 1 and 2 do not run together after the first went on";
                });
  run.TakeInOrder();
  ExpectAllRanOnce(run.ledger);
  run.EndAndCheck();
}

TEST(WorkAhead, ARunThatEndsTheWorkBeforeItGoesOnBeginsNoLaterItem) {
  struct Case {
    const char* what;
    bool firstIsTakers;
    TItemPlan::TEnd end;
  };
  const Case cases[] = {
      {"the first run ends the work", false, TItemPlan::TEnd::Ends},
      {"the first run fails", false, TItemPlan::TEnd::Throws},
      {"the first run, after an item of the taker, ends the work", true, TItemPlan::TEnd::Ends},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t first = c.firstIsTakers ? 1 : 0;
    TAheadRun run(Items(20, 4,
                        [&](std::size_t i, TItemPlan& plan) {
                          plan.takerHandles = c.firstIsTakers && i == 0;
                          if (i == first) {
                            plan.end = c.end;
                            plan.runMicros = 20000;  // room for a wrong item to begin
                          }
                        }),
                  Limits(8, 8, 0, true));
    run.TakeInOrder();
    for (std::size_t i = first + 1; i < 20; ++i) {
      EXPECT_EQ(run.ledger.runs[i].load(), 0) << "item " << i << " began after the work ended";
      EXPECT_TRUE(run.ledger.takenAsNothing[i].load()) << "Take gives nothing for item " << i;
    }
    run.EndAndCheck();
  }
}

// The next item was planned and waits for room (its key, or the bytes) while
// a run ends the work: it never begins, not even when the room comes back.
TEST(WorkAhead, AnItemWaitingForRoomNeverBeginsOnceARunEndedTheWork) {
  struct Case {
    const char* what;
    std::int64_t bound;
    std::int64_t bytes;
    std::string key;
  };
  const Case cases[] = {
      {"waits for its key", 0, 0, "one file"},
      {"waits for bytes", 10, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TItemPlan> plans(4);
    for (TItemPlan& plan : plans) {
      plan.bytes = c.bytes;
      plan.key = c.key;
    }
    plans[0].end = TItemPlan::TEnd::Ends;
    // A window of two: the release of item 0 wakes the workers at once.
    TAheadRun run(std::move(plans), Limits(2, 2, c.bound), [](TAheadRun& self, std::size_t index, TRecord&) {
      if (index == 0 && !WaitUntil([&] { return self.ledger.planned[1].load() != 0; }))
        ADD_FAILURE() << "item 1 was not planned while item 0 ran";
    });
    TRecord* record = run.work->Take(0);
    ASSERT_NE(record, nullptr);
    run.work->AwaitFinished(0);
    run.ledger.releasing[0] = true;
    run.work->Release(0);  // gives the room back
    WaitUntil([&] { return run.ledger.runs[1].load() != 0; }, 300ms);  // room for a wrong begin
    EXPECT_EQ(run.ledger.runs[1].load(), 0) << "item 1 began after the work ended";
    EXPECT_EQ(run.work->Take(1), nullptr);
    run.ledger.takenAsNothing[1] = true;
    run.ledger.releasing[1] = true;
    run.work->Release(1);
    EXPECT_EQ(run.ledger.destroyed[1].load(), run.ledger.made[1].load()) << "the release destroys its record";
    run.EndAndCheck();
  }
}

// ---- a run that fails ----

TEST(WorkAhead, AwaitFinishedRaisesTheErrorOfItsItem) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TAheadRun run(Items(12, 6, [](std::size_t i, TItemPlan& plan) {
                    if (i == 3) plan.end = TItemPlan::TEnd::Throws;
                  }),
                  Limits(threads, 6));
    run.TakeInOrder();  // checks the text of the error at item 3, and no error elsewhere
    for (std::size_t i = 0; i <= 3; ++i) EXPECT_EQ(run.ledger.runs[i].load(), 1) << "item " << i;
    // On one thread the failure is known before the next item begins.
    if (threads == 1) {
      for (std::size_t i = 4; i < 12; ++i) EXPECT_EQ(run.ledger.runs[i].load(), 0) << "item " << i;
    }
    run.EndAndCheck();
  }
}

// ---- the release ----

// Released while its run is under way, a record stays until the run ends, and
// then the worker destroys it.
TEST(WorkAhead, ARecordReleasedWhileItsRunIsUnderWayGoesWhenTheRunEnds) {
  std::atomic<bool> go{false};
  TAheadRun run(std::vector<TItemPlan>(2), Limits(2, 2), [&](TAheadRun&, std::size_t index, TRecord&) {
    if (index == 0 && !WaitUntil([&] { return go.load(); })) ADD_FAILURE() << "the run was not let go";
  });
  TRecord* record = run.work->Take(0);
  ASSERT_NE(record, nullptr);
  run.ledger.releasing[0] = true;
  run.work->Release(0);
  EXPECT_EQ(run.ledger.destroyed[0].load(), 0) << "the release destroyed a record whose run is under way";
  std::this_thread::sleep_for(20ms);  // room for a wrong destruction
  go = true;  // the run checks that its record is still there as it ends
  EXPECT_TRUE(WaitUntil([&] { return run.ledger.destroyed[0].load() == 1; })) << "the worker destroys it";
  ASSERT_NE(run.work->Take(1), nullptr);
  run.work->AwaitFinished(1);
  run.ledger.releasing[1] = true;
  run.work->Release(1);
  EXPECT_EQ(run.ledger.destroyed[1].load(), 1);
  run.EndAndCheck();
}

// ---- the stop ----

// A run that lasts until it sees the stop: onStop wakes it.
void UntilStopped(TAheadRun& run, std::size_t index) {
  if (!WaitUntil([&] { return run.ledger.stops.load() != 0; }, 20s)) ADD_FAILURE() << "item " << index << " saw no stop";
  if (run.Live().Stopped()) ++run.ledger.sawStop;
}

TEST(WorkAhead, StopWhileRunsAreUnderWayKeepsOnlyTheTakenRecords) {
  const std::size_t count = 40;
  // The runs from item 1 on last until they see the stop.
  TAheadRun run(Items(count, 8), Limits(8, 8), [](TAheadRun& self, std::size_t index, TRecord&) {
    if (index >= 1) UntilStopped(self, index);
  });
  ASSERT_TRUE(WaitUntil([&] { return run.ledger.Begun() == 8; })) << "the window's items begin";
  TRecord* first = run.work->Take(0);
  ASSERT_NE(first, nullptr);
  run.work->AwaitFinished(0);
  TRecord* second = run.work->Take(1);  // under way
  ASSERT_NE(second, nullptr);

  run.work->Stop();
  EXPECT_EQ(run.ledger.stops.load(), 1);
  EXPECT_EQ(run.ledger.sawStop.load(), 7) << "every run under way saw the stop";
  EXPECT_EQ(run.ledger.destroyed[0].load(), 0);
  EXPECT_EQ(run.ledger.destroyed[1].load(), 0) << "a taken record stays until its release";
  EXPECT_EQ(first->index, 0u);
  EXPECT_EQ(second->index, 1u);
  for (std::size_t i = 2; i < count; ++i) {
    EXPECT_EQ(run.ledger.destroyed[i].load(), run.ledger.made[i].load()) << "the stop destroys item " << i;
  }
  EXPECT_EQ(run.work->Take(2), nullptr) << "nothing is taken after the stop";
  run.work->Stop();
  EXPECT_EQ(run.ledger.stops.load(), 1) << "a second stop does nothing";
  run.work->Release(2);
  EXPECT_EQ(run.ledger.destroyed[0].load(), 1);
  EXPECT_EQ(run.ledger.destroyed[1].load(), 1);
  EXPECT_EQ(run.work->Take(3), nullptr);
  run.EndAndCheck();
}

TEST(WorkAhead, StopMidListThenTakingTheRest) {
  for (const std::size_t stopAt : {std::size_t{0}, std::size_t{7}, std::size_t{59}}) {
    SCOPED_TRACE("stop at " + std::to_string(stopAt));
    TAheadRun run(Items(60, 12, [](std::size_t, TItemPlan& plan) { plan.runMicros += 200; }), Limits(4, 8));
    run.TakeInOrder(stopAt);  // checks that the stop destroys the untaken records and keeps the held one
    for (std::size_t i = stopAt + 1; i < 60; ++i) EXPECT_TRUE(run.ledger.takenAsNothing[i].load()) << i;
    run.EndAndCheck();
  }
}

TEST(WorkAhead, DestroyedWithoutAnyTakeEndsEveryThreadAndRecord) {
  struct Case {
    const char* what;
    bool runsUntilStopped;
  };
  for (const Case& c : {Case{"runs under way", true}, Case{"every run ended", false}}) {
    SCOPED_TRACE(c.what);
    const std::size_t threadsBefore = ThreadCount();
    TAheadRun run(Items(30, 10), Limits(4, 12), [&](TAheadRun& self, std::size_t index, TRecord&) {
      if (c.runsUntilStopped) UntilStopped(self, index);
    });
    ASSERT_TRUE(WaitUntil([&] {
      return c.runsUntilStopped ? run.ledger.Begun() == 4 : run.ledger.destroyed[0].load() == 0 &&
                                                                 run.ledger.Begun() == 12 &&
                                                                 run.ledger.underWay.load() == 0;
    })) << "the runs begin";
    run.EndAndCheck();
    if (c.runsUntilStopped) {
      EXPECT_EQ(run.ledger.sawStop.load(), 4);
    }
    // The run's time limit keeps its watcher until the run goes.
    EXPECT_TRUE(ThreadCountComesTo(threadsBefore + 1)) << "the threads end with the work";
  }
}

// ---- changes streamed to the taker ----

// What the taker has seen of each item's changes, for the runs to wait on.
class TSeen {
 public:
  explicit TSeen(std::size_t items) : seen_(items, 0) {}
  void Saw(std::size_t item, int change) {
    {
      std::lock_guard lock(mutex_);
      seen_[item] = change;
    }
    changed_.notify_all();
  }
  bool AwaitSeen(std::size_t item, int change) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return seen_[item] >= change; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> seen_;
};

TEST(WorkAhead, TheTakerSeesEveryChangeOfARun) {
  constexpr int kChanges = 40;
  constexpr std::size_t kItems = 3;
  for (int round = 0; round < 150; ++round) {
    // Each run makes its changes one at a time, each once the taker has seen
    // the one before; the items run side by side, so that the taker is also
    // woken by the changes of the items it does not wait for.
    TSeen seen(kItems);
    TAheadRun run(std::vector<TItemPlan>(kItems), Limits(kItems, kItems),
                  [&](TAheadRun& self, std::size_t index, TRecord& record) {
                    for (int change = 1; change <= kChanges; ++change) {
                      self.Live().Change(index, [&] { record.changes = change; });
                      if (!seen.AwaitSeen(index, change)) {
                        ADD_FAILURE() << "the taker did not see change " << change << " of item " << index;
                        return;
                      }
                    }
                  });
    for (std::size_t k = 0; k < kItems; ++k) {
      TRecord* record = run.work->Take(k);
      ASSERT_NE(record, nullptr);
      for (int change = 1; change <= kChanges; ++change) {
        int now = 0;
        run.work->Await(k, [&] {
          now = record->changes;
          return now >= change;
        });
        ASSERT_EQ(now, change) << "round " << round << ", item " << k;
        seen.Saw(k, change);
      }
      run.work->AwaitFinished(k);
      run.ledger.releasing[k] = true;
      run.work->Release(k);
    }
    run.EndAndCheck();
    if (HasFailure()) break;
  }
}

// Changes that do not wait for the taker: it sees the last one, and the end
// of a work wakes it as well.
TEST(WorkAhead, AwaitWakesOnTheLastChangeAndOnTheEndOfAWork) {
  for (int round = 0; round < 200; ++round) {
    TAheadRun run(std::vector<TItemPlan>(2), Limits(2, 2), [](TAheadRun& self, std::size_t index, TRecord& record) {
      for (int change = 1; change <= 100; ++change) self.Live().Change(index, [&] { record.changes = change; });
    });
    TRecord* record = run.work->Take(0);
    ASSERT_NE(record, nullptr);
    run.work->Await(0, [&] { return record->changes == 100; });
    run.work->AwaitFinished(0);
    EXPECT_EQ(record->result, ResultOf(0));
    run.ledger.releasing[0] = true;
    run.work->Release(0);
    record = run.work->Take(1);
    ASSERT_NE(record, nullptr);
    // The end of its work, not a change, ends this wait.
    run.work->Await(1, [&] { return record->changes == 100 && record->returning.load(); });
    run.work->AwaitFinished(1);
    run.ledger.releasing[1] = true;
    run.work->Release(1);
    run.EndAndCheck();
    if (HasFailure()) break;
  }
}

// ---- stress ----

// Many lists with random limits, rooms, keys, items of the taker, ends and
// failures, random durations and random stops: every check of the ledger holds.
// A taker that needs only a value of each record takes it with TakeFinished:
// every value in order, a run's error at its own item (the work ends there:
// the later items give nothing), the window held although the items taken so
// are released a few at a time, and every record destroyed once, the last
// ones with the work.
TEST(WorkAhead, TakeFinishedGivesEveryValueInOrderWithinTheWindow) {
  struct TValue {
    std::size_t value = 0;
    std::atomic<int>* destroyed = nullptr;
    ~TValue() { ++*destroyed; }
  };
  using TValues = TWorkAhead<TValue>;
  const TimeLimit limit(std::chrono::seconds(60), "the values taken in order");
  constexpr std::size_t kItems = 400;
  constexpr std::size_t kFails = 123;
  const struct {
    unsigned threads;
    std::size_t window;
  } cases[] = {{1, 1}, {3, 4}, {8, 5}, {8, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", window " + std::to_string(c.window));
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<long> highestBegun{-1};
    {
      TValues::TLimits limits;
      limits.threads = c.threads;
      limits.items = c.window;
      TValues work(kItems, limits,
                   TValues::TWork{[&](std::size_t) {
                                    ++made;
                                    auto value = std::make_unique<TValue>();
                                    value->destroyed = &destroyed;
                                    return std::optional<TValues::TPlanned>({std::move(value), 0, {}});
                                  },
                                  [&](unsigned, std::size_t index, TValue& value) {
                                    RaiseTo(highestBegun, static_cast<long>(index));
                                    if (index == kFails) throw std::runtime_error(RunError(index));
                                    value.value = index * 7;
                                    return true;
                                  },
                                  {}});
      work.Start();
      bool nothingAfter = false;
      for (std::size_t k = 0; k < kItems; ++k) {
        try {
          const std::size_t value = work.TakeFinished(k, [](const TValue* v) { return v ? v->value : 0; });
          EXPECT_NE(k, kFails) << "the run's error was not raised";
          // After the failure, an item begun before it still gives its value;
          // from the first that never began on, none does.
          if (k > kFails && (value == 0 || nothingAfter)) {
            nothingAfter = true;
            ASSERT_EQ(value, 0u) << "item " << k << " began after the work had ended";
          } else {
            ASSERT_EQ(value, k * 7) << "item " << k;
          }
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(k, kFails);
          EXPECT_EQ(e.what(), RunError(kFails));
        }
        ASSERT_LT(highestBegun.load(), static_cast<long>(k + 1 + work.ItemsAhead())) << "item " << k;
      }
    }
    EXPECT_GT(made.load(), static_cast<int>(kFails));
    EXPECT_LE(made.load(), static_cast<int>(kFails + 1 + c.window));
    EXPECT_EQ(destroyed.load(), made.load());
  }
}

TEST(WorkAhead, StressWithRandomLimitsAndStops) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 200; ++round) {
    const unsigned threadChoices[] = {1, 2, 3, 8};
    const std::size_t windowChoices[] = {1, 2, 3, 5, 8, 16, 64};
    const std::int64_t boundChoices[] = {0, 0, 40, 100};
    const unsigned threads = threadChoices[random() % 4];
    const std::size_t window = windowChoices[random() % 7];
    const std::int64_t bound = boundChoices[random() % 4];
    const bool oneUntilGoingOn = random() % 2 == 0;
    const std::size_t count = 50 + random() % 150;
    const std::size_t endAt = random() % 4 == 0 ? random() % count : count;  // count: no end
    const std::optional<std::size_t> stopAt =
        random() % 2 == 0 ? std::optional<std::size_t>(random() % count) : std::nullopt;
    std::vector<TItemPlan> plans(count);
    for (std::size_t i = 0; i < count; ++i) {
      TItemPlan& plan = plans[i];
      plan.takerHandles = random() % 20 == 0;
      plan.planThrows = random() % 50 == 0;
      plan.bytes = random() % 25 == 0 ? 150 : static_cast<std::int64_t>(random() % 30);
      const char* keys[] = {"", "", "", "a", "b"};
      plan.key = keys[random() % 5];
      plan.runMicros = static_cast<int>(random() % 6) * 10;
      plan.takerMicros = random() % 4 == 0 ? static_cast<int>(random() % 30) : 0;
      plan.releasedUnderWay = random() % 6 == 0;
      if (endAt == i) plan.end = random() % 2 == 0 ? TItemPlan::TEnd::Ends : TItemPlan::TEnd::Throws;
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": threads " + std::to_string(threads) + ", window " +
                 std::to_string(window) + ", bytes " + std::to_string(bound) + ", items " + std::to_string(count) +
                 (oneUntilGoingOn ? ", one until going on" : "") +
                 (endAt < count ? ", ends at " + std::to_string(endAt) : "") +
                 (stopAt ? ", stop at " + std::to_string(*stopAt) : ""));
    TAheadRun run(std::move(plans), Limits(threads, window, bound, oneUntilGoingOn));
    run.TakeInOrder(stopAt);
    run.EndAndCheck();
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qy
