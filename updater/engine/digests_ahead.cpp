#include "updater/engine/digests_ahead.h"

#include <algorithm>

#include "common/misc.h"
#include "common/release_files.h"
#include "common/work_ahead.h"
#include "updater/engine/rel_path.h"

namespace qy {

namespace {

// How many lines the threads may run ahead of the check, for each thread.
constexpr std::size_t kLinesAheadPerThread = 16;

unsigned ThreadsFor(unsigned asked) { return asked == 0 ? HardwareThreads() : asked; }

}  // namespace

TDigestsAhead::TDigestsAhead(const TStringList& list, TLocalFile localFile, TFileDigester::TStopped stopped,
                             unsigned threads)
    : list_(list),
      localFile_(std::move(localFile)),
      stopped_([this, stopped = std::move(stopped)] { return abandoned_.load() || (stopped && stopped()); }),
      digesters_(std::make_unique<TFileDigester[]>(ThreadsFor(threads))) {
  typename TWorkAhead<TAnswer>::TLimits limits;
  limits.threads = ThreadsFor(threads);
  limits.items = kLinesAheadPerThread * limits.threads;
  work_ = std::make_unique<TWorkAhead<TAnswer>>(
      list.size(), limits,
      typename TWorkAhead<TAnswer>::TWork{
          [](std::size_t) {
            return std::optional<typename TWorkAhead<TAnswer>::TPlanned>({std::make_unique<TAnswer>(), 0, {}});
          },
          [this](unsigned worker, std::size_t index, TAnswer& answer) {
            answer.state = Answer(index, digesters_[worker]);
            return true;
          },
          {}});
  work_->Start();
}

TDigestsAhead::~TDigestsAhead() {
  abandoned_.store(true);  // the digests under way are given up
  work_->Stop();  // the threads end while work_ still leads to the work
  work_.reset();
}

std::optional<TDigestsAhead::TFileState> TDigestsAhead::Answer(std::size_t index, TFileDigester& digester) const {
  TFileEntry entry;
  try {
    entry = ReadFileEntry(list_[index]);
  } catch (const std::exception&) {
    return TFileState::NotDigested;  // the check raises it when it comes to the line
  }
  if (!IsInsideClientFolder(entry.RelPath)) return TFileState::NotDigested;
  const std::string localFile = localFile_(entry.RelPath);
  if (!FileExists(localFile)) return TFileState::Differs;
  const std::optional<TMD5Digest> digest = digester.DigestFile(localFile, stopped_);
  if (!digest) return std::nullopt;
  return DigestToHex(*digest) != entry.Digest ? TFileState::Differs : TFileState::Same;
}

std::optional<TDigestsAhead::TFileState> TDigestsAhead::Differs(std::size_t index) {
  // Nothing for a line whose work was stopped before it began.
  return work_->TakeFinished(
      index, [](const TAnswer* answer) { return answer ? answer->state : std::optional<TFileState>(); });
}

}  // namespace qy
