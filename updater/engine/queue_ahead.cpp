#include "updater/engine/queue_ahead.h"

#include <unistd.h>

#include "common/ordered_workers.h"

namespace qy {

namespace {

// How many lines may be fetched ahead of the one the engine is at, for each
// extracting thread.
constexpr std::size_t kLinesAheadPerThread = 2;

unsigned ThreadsFor(unsigned asked) { return asked != 0 ? asked : HardwareThreads(); }

}  // namespace

TQueueAhead::TQueueAhead(std::size_t lines, TWork work, unsigned threads)
    : work_(std::move(work)), window_(kLinesAheadPerThread * ThreadsFor(threads)), slots_(lines) {
  try {
    fetcher_ = std::thread([this] { Fetch(); });
    for (unsigned i = 0; i < ThreadsFor(threads); ++i) extractors_.emplace_back([this] { Extract(); });
  } catch (...) {
    EndThreads();
    throw;
  }
}

TQueueAhead::~TQueueAhead() {
  EndThreads();
  DropUntaken();
}

void TQueueAhead::DropUntaken() {
  // What was not taken goes; a temporary goes with its replacement.
  for (std::size_t index = taken_; index < slots_.size(); ++index) {
    TSlot& slot = slots_[index];
    if (slot.file && slot.state != TState::Waiting) ::unlink(slot.file->line.packedFile.c_str());
    slot.file.reset();
    slot.state = TState::Waiting;
  }
}

void TQueueAhead::StopAhead() {
  EndThreads();
  std::lock_guard lock(mutex_);
  DropUntaken();
  toExtract_.clear();
  // Every later line is now the engine's own (Take gives no work ahead).
  fetchingEnded_ = true;
}

void TQueueAhead::EndThreads() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  if (fetcher_.joinable()) fetcher_.join();
  for (std::thread& extractor : extractors_) {
    if (extractor.joinable()) extractor.join();
  }
}

bool TQueueAhead::WaitForRoom(std::unique_lock<std::mutex>& lock, std::size_t index, const std::string& localFile) {
  changed_.wait(lock, [&] {
    return abandoned_ || (index < done_ + window_ && inFlight_.count(localFile) == 0);
  });
  return !abandoned_;
}

void TQueueAhead::Fetch() {
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    std::optional<TLineAhead> line = work_.lineAhead(index);
    std::unique_lock lock(mutex_);
    if (!line) {
      // The engine downloads this line itself, over the session: the fetching
      // waits until the engine is done with it.
      slots_[index].state = TState::Live;
      changed_.notify_all();
      changed_.wait(lock, [&] { return abandoned_ || done_ > index; });
      if (abandoned_) break;
      continue;
    }
    if (!WaitForRoom(lock, index, line->localFile)) break;
    TSlot& slot = slots_[index];
    slot.file = std::make_unique<TFileAhead>();
    slot.file->line = std::move(*line);
    slot.state = TState::Fetching;
    inFlight_.insert(slot.file->line.localFile);
    TFileAhead& file = *slot.file;
    lock.unlock();
    changed_.notify_all();  // the engine may wait to take this line and show its reads as they come
    work_.fetch(file.line, file.fetched, [this, &file](std::size_t received) {
      bool wake = false;
      {
        std::lock_guard recording(mutex_);
        file.fetched.reads.push_back(static_cast<std::uint32_t>(received));
        wake = engineWaitsForRead_;
      }
      if (wake) readArrived_.notify_all();
    });
    lock.lock();
    const TFetchedAhead& fetched = file.fetched;
    const bool queueEnds = !fetched.opened || fetched.error || fetched.stopped;
    if (queueEnds) {
      // The queue, or the run, ends at this line: nothing after it is fetched.
      slot.state = TState::Ready;
    } else {
      slot.state = TState::Extracting;
      toExtract_.push_back(index);
    }
    // The download has ended: an engine waiting for a further read of it learns so.
    changed_.notify_all();
    readArrived_.notify_all();
    if (queueEnds) break;
  }
  std::lock_guard lock(mutex_);
  fetchingEnded_ = true;
  changed_.notify_all();
}

void TQueueAhead::Extract() {
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || !toExtract_.empty() || fetchingEnded_; });
    if (abandoned_ || toExtract_.empty()) return;
    const std::size_t index = toExtract_.front();
    toExtract_.pop_front();
    TFileAhead& file = *slots_[index].file;
    lock.unlock();
    work_.extract(file.line, file.extracted);
    lock.lock();
    slots_[index].state = TState::Ready;
    changed_.notify_all();
  }
}

TFileAhead* TQueueAhead::Take(std::size_t index) {
  std::unique_lock lock(mutex_);
  TSlot& slot = slots_[index];
  // A line the fetching never came to (it ended before) is the engine's own.
  changed_.wait(lock, [&] { return slot.state != TState::Waiting || fetchingEnded_; });
  taken_ = index + 1;
  return slot.file.get();
}

bool TQueueAhead::NextRead(std::size_t index, std::size_t read, std::uint32_t& received) {
  std::unique_lock lock(mutex_);
  const TSlot& slot = slots_[index];
  const std::vector<std::uint32_t>& reads = slot.file->fetched.reads;
  engineWaitsForRead_ = true;
  readArrived_.wait(lock, [&] { return read < reads.size() || slot.state != TState::Fetching; });
  engineWaitsForRead_ = false;
  if (read >= reads.size()) return false;
  received = reads[read];
  return true;
}

bool TQueueAhead::AwaitStored(std::size_t index) {
  std::unique_lock lock(mutex_);
  const TSlot& slot = slots_[index];
  changed_.wait(lock, [&] { return slot.state != TState::Fetching; });
  if (!slot.file) return false;
  const TFetchedAhead& fetched = slot.file->fetched;
  return fetched.opened && !fetched.error && !fetched.stopped;
}

void TQueueAhead::AwaitExtraction(std::size_t index) {
  std::unique_lock lock(mutex_);
  const TSlot& slot = slots_[index];
  changed_.wait(lock, [&] { return slot.state == TState::Ready || abandoned_; });
}

void TQueueAhead::Done(std::size_t index) {
  std::unique_ptr<TFileAhead> finished;
  {
    std::lock_guard lock(mutex_);
    done_ = index + 1;
    TSlot& slot = slots_[index];
    if (slot.file) {
      const auto found = inFlight_.find(slot.file->line.localFile);
      if (found != inFlight_.end()) inFlight_.erase(found);
      // No thread looks at a Ready line again: its record goes now rather than
      // with the queue. One still at work (a stop cut its turn short) stays.
      if (slot.state == TState::Ready) finished = std::move(slot.file);
    }
  }
  changed_.notify_all();
}

}  // namespace qy
