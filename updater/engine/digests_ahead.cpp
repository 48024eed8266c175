#include "updater/engine/digests_ahead.h"

#include <algorithm>

#include "common/misc.h"
#include "common/ordered_workers.h"
#include "common/release_files.h"
#include "updater/engine/rel_path.h"

namespace qy {

namespace {

// How many lines the threads may run ahead of the check, for each thread. The
// threads that wait for room are woken every half window, not at every line.
constexpr std::size_t kLinesAheadPerThread = 16;

unsigned ThreadsFor(unsigned asked, std::size_t lines) {
  const unsigned wanted = asked == 0 ? HardwareThreads() : asked;
  return static_cast<unsigned>(std::min<std::size_t>(wanted, lines));
}

}  // namespace

TDigestsAhead::TDigestsAhead(const TStringList& list, TLocalFile localFile, TFileDigester::TStopped stopped,
                             unsigned threads)
    : list_(list),
      localFile_(std::move(localFile)),
      stopped_([this, stopped = std::move(stopped)] { return abandoned_.load() || (stopped && stopped()); }),
      threadCount_(ThreadsFor(threads, list.size())),
      window_(kLinesAheadPerThread * std::max(1u, threadCount_)),
      answers_(std::make_unique<TAnswer[]>(list.size())) {
  threads_.reserve(threadCount_);
  try {
    for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    EndThreads();  // the threads started so far end before the error leaves
    throw;
  }
}

TDigestsAhead::~TDigestsAhead() { EndThreads(); }

void TDigestsAhead::EndThreads() {
  abandoned_.store(true);
  {
    std::lock_guard lock(roomMutex_);
  }
  roomFreed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void TDigestsAhead::Work() {
  TFileDigester digester;  // this thread's read buffer, for every file it digests
  for (;;) {
    const std::size_t index = next_.fetch_add(1);
    if (index >= list_.size() || !WaitForRoom(index)) return;
    TState state = kFailed;
    try {
      state = Answer(index, digester);
    } catch (...) {
      answers_[index].error = std::current_exception();
    }
    Publish(index, state);
  }
}

bool TDigestsAhead::WaitForRoom(std::size_t index) {
  if (index < consumed_.load() + window_) return !abandoned_.load();
  std::unique_lock lock(roomMutex_);
  ++roomWaiters_;  // before the window is looked at again: see MoveTo
  roomFreed_.wait(lock, [&] { return abandoned_.load() || index < consumed_.load() + window_; });
  --roomWaiters_;
  return !abandoned_.load();
}

TDigestsAhead::TState TDigestsAhead::Answer(std::size_t index, TFileDigester& digester) {
  TFileEntry entry;
  try {
    entry = ReadFileEntry(list_[index]);
  } catch (const std::exception&) {
    return kNotDigested;  // the check raises it when it comes to the line
  }
  if (!IsInsideClientFolder(entry.RelPath)) return kNotDigested;
  const std::string localFile = localFile_(entry.RelPath);
  if (!FileExists(localFile)) return kDiffers;
  const std::optional<TMD5Digest> digest = digester.DigestFile(localFile, stopped_);
  if (!digest) return kGivenUp;
  return DigestToHex(*digest) != entry.Digest ? kDiffers : kSame;
}

void TDigestsAhead::Publish(std::size_t index, TState state) {
  answers_[index].state.store(state);
  // The check sets checkWaits_ before it looks at the state again, and this
  // thread stored the state before it looks at checkWaits_: one of the two
  // sees the other's write, so the check never sleeps past its answer.
  if (checkWaits_.load()) {
    {
      std::lock_guard lock(answerMutex_);
    }
    answered_.notify_all();
  }
}

void TDigestsAhead::MoveTo(std::size_t index) {
  consumed_.store(index);
  // A waiting thread counts itself before it looks at consumed_, and consumed_
  // was stored before roomWaiters_ is read: a thread that missed the new
  // value is counted here.
  if (index >= lastWake_ + window_ / 2 && roomWaiters_.load() > 0) WakeWorkers();
}

void TDigestsAhead::WakeWorkers() {
  lastWake_ = consumed_.load();
  {
    std::lock_guard lock(roomMutex_);
  }
  roomFreed_.notify_all();
}

void TDigestsAhead::AwaitAnswer(std::size_t index) {
  TAnswer& answer = answers_[index];
  if (answer.state.load() != kPending) return;
  // The thread that has this line may wait for room that the check made
  // since the last wake.
  if (roomWaiters_.load() > 0) WakeWorkers();
  std::unique_lock lock(answerMutex_);
  checkWaits_.store(true);
  answered_.wait(lock, [&] { return answer.state.load() != kPending; });
  checkWaits_.store(false);
}

std::optional<TDigestsAhead::TFileState> TDigestsAhead::Differs(std::size_t index) {
  MoveTo(index);
  AwaitAnswer(index);
  const TAnswer& answer = answers_[index];
  switch (answer.state.load()) {
    case kSame: return TFileState::Same;
    case kDiffers: return TFileState::Differs;
    case kNotDigested: return TFileState::NotDigested;
    case kFailed: std::rethrow_exception(answer.error);
    default: return std::nullopt;  // given up
  }
}

}  // namespace qy
