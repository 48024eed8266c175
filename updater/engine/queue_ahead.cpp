#include "updater/engine/queue_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "common/bzip2_parallel.h"
#include "common/file_replace.h"
#include "common/list_file.h"
#include "common/numbers.h"
#include "common/release_files.h"
#include "common/work_ahead.h"
#include "platform/folders_beneath.h"
#include "platform/internet.h"
#include "updater/engine/body_store.h"
#include "updater/engine/extraction.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"

namespace qy {

namespace {

// What a line that goes ahead needs.
struct TLineAhead {
  std::string url;
  std::string localFile;
  std::string packedFile;  // the compressed copy: localFile + ".bz2"
  std::string digest;
  std::int64_t sizeLimit = 0;
  // The folder that localFile names through its descriptor, held open.
  std::shared_ptr<const platform::TFolderBeneath> folder;
};

// What its download brought: how each read fell, as the live download would
// have shown it. The reads and the end are written under the work's lock; the
// rest is written before the end.
struct TFetchedAhead {
  std::vector<std::uint32_t> reads;  // the bytes of each read, the final empty one included
  bool ended = false;
  TStoredBody stored = TStoredBody::NotOpened;
  std::exception_ptr error;  // storing failed after these reads; the file is gone
};

// What its extraction gave: the file gauge's values, and a flushed temporary
// that waits for its rename.
struct TExtractedAhead {
  std::exception_ptr openError;  // the compressed file did not open: nothing was shown
  bool streamed = false;         // the decompression began: its maximum was shown
  std::int64_t packedSize = 0;
  std::vector<std::int64_t> positions;  // the compressed file's position after each step
  std::exception_ptr error;             // the extraction failed; its temporary is gone
  std::unique_ptr<TReplacementFile> replacement;
};

}  // namespace

struct TQueueAhead::TFileAhead {
  std::size_t index = 0;  // the line's in the queue
  TLineAhead line;
  TFetchedAhead fetched;
  TExtractedAhead extracted;
  bool ownsPackedFile = true;

  // What the line made goes with its record: the temporary with its
  // replacement, the compressed copy here.
  ~TFileAhead() {
    extracted.replacement.reset();
    if (ownsPackedFile) ::unlink(line.packedFile.c_str());
  }
};

std::size_t TQueueAhead::LinesAhead() { return 2 * std::max(kConnections, HardwareThreads()); }

TQueueAhead::TQueueAhead(GFilesThread& engine)
    : engine_(engine), sessions_(kConnections), answered_(kConnections, false) {
  typename TWorkAhead<TFileAhead>::TLimits limits;
  limits.threads = kConnections;
  limits.items = LinesAhead();
  limits.bytes = kBytesAhead;
  limits.oneUntilGoingOn = true;
  using TPlanned = typename TWorkAhead<TFileAhead>::TPlanned;
  work_ = std::make_unique<TWorkAhead<TFileAhead>>(
      engine.FFiles.size(), limits,
      typename TWorkAhead<TFileAhead>::TWork{
          [this](std::size_t index) -> std::optional<TPlanned> {
            std::unique_ptr<TFileAhead> file = Plan(index);
            if (!file) return std::nullopt;
            const std::int64_t bytes = file->line.sizeLimit;
            std::string key = file->line.localFile;
            return TPlanned{std::move(file), bytes, std::move(key)};
          },
          [this](unsigned connection, std::size_t, TFileAhead& file) { return Run(connection, file); },
          [this] { Interrupt(); }});
  work_->Start();
}

TQueueAhead::~TQueueAhead() {
  work_->Stop();  // the threads end while work_ still leads to the work
  work_.reset();
}

std::unique_ptr<TQueueAhead::TFileAhead> TQueueAhead::Plan(std::size_t index) const {
  TFileEntry entry;
  std::int32_t packedSize = 0;
  try {
    entry = ReadFileEntry(engine_.FFiles[index]);
    packedSize = ParseInt32(entry.PackedSize);
  } catch (const std::exception&) {
    return nullptr;  // raised at the line's turn
  }
  // A large file's progress is shown as it arrives.
  if (packedSize > GFilesThread::kLargestAhead) return nullptr;
  GFilesThread::TWrittenFile local;
  try {
    local = engine_.WrittenFile(entry.RelPath);
  } catch (const std::exception&) {
    return nullptr;  // raised at the line's turn
  }
  auto file = std::make_unique<TFileAhead>();
  file->index = index;
  file->line = {ClientFileUrl(engine_.FMirror, entry.RelPath), local.path, local.path + ".bz2", entry.Digest,
                GFilesThread::DownloadLimit(packedSize), local.folder};
  return file;
}

platform::TInternetSession& TQueueAhead::Connection(unsigned connection) {
  std::lock_guard lock(sessionsMutex_);
  std::unique_ptr<platform::TInternetSession>& session = sessions_[connection];
  if (!session) {
    session = engine_.NewSession();
    // The run's stop and the queue's end both end a wait for the mirror.
    session->SetAbortCheck([this] { return Abandoned(); });
  }
  return *session;
}

bool TQueueAhead::Abandoned() const { return abandoned_.load() || engine_.StopRequested(); }

bool TQueueAhead::AnyAnswered() {
  std::lock_guard lock(sessionsMutex_);
  for (const bool answered : answered_)
    if (answered) return true;
  return false;
}

void TQueueAhead::Interrupt() {
  abandoned_.store(true);
  std::lock_guard lock(sessionsMutex_);
  for (const std::unique_ptr<platform::TInternetSession>& session : sessions_)
    if (session) session->WakeForAbortCheck();
}

bool TQueueAhead::Run(unsigned connection, TFileAhead& file) {
  Fetch(connection, file);
  const TFetchedAhead& fetched = file.fetched;
  // The queue, or the run, ends at this line: nothing after it is fetched.
  if (fetched.stored != TStoredBody::Stored || fetched.error) return false;
  Extract(file);
  return true;
}

void TQueueAhead::Fetch(unsigned connection, TFileAhead& file) {
  TFetchedAhead& fetched = file.fetched;
  try {
    fetched.stored = StoreBody(
        Connection(connection), file.line.url, file.line.packedFile, file.line.sizeLimit,
        [this] { return Abandoned(); },
        [this, &file, &fetched](std::size_t received) {
          work_->Change(file.index, [&] { fetched.reads.push_back(static_cast<std::uint32_t>(received)); });
        });
    if (fetched.stored == TStoredBody::Stored) {
      std::lock_guard lock(sessionsMutex_);
      answered_[connection] = true;
    }
  } catch (...) {
    fetched.error = std::current_exception();
  }
  work_->Change(file.index, [&] { fetched.ended = true; });
}

void TQueueAhead::Extract(TFileAhead& file) {
  const TLineAhead& line = file.line;
  TExtractedAhead& extracted = file.extracted;
  std::unique_ptr<TFileStream> source;
  try {
    source = std::make_unique<TFileStream>(line.packedFile, TFileStream::Mode::OpenRead);
  } catch (...) {
    extracted.openError = std::current_exception();
    return;
  }
  try {
    extracted.replacement = std::make_unique<TReplacementFile>(line.localFile, TPermissions::KeepDestination);
    extracted.packedSize = source->Size();
    extracted.streamed = true;
    ExtractInto(*source, *extracted.replacement, line.localFile, line.digest, {},
                [&extracted](TStream& from, TStream& into) {
                  DecompressBZ2Parallel(from, into, [&] { extracted.positions.push_back(from.Position()); });
                });
    extracted.replacement->Flush();
  } catch (...) {
    extracted.error = std::current_exception();
    extracted.replacement.reset();  // its temporary goes
  }
}

TQueueAhead::TFileAhead* TQueueAhead::Take(std::size_t index) { return work_->Take(index); }

std::shared_ptr<const platform::TFolderBeneath> TQueueAhead::FolderOf(const TFileAhead& file) const {
  return file.line.folder;
}

const std::string& TQueueAhead::LocalFileOf(const TFileAhead& file) const { return file.line.localFile; }

TQueueAhead::TDownload TQueueAhead::ReplayDownload(TFileAhead& file) {
  const TFetchedAhead& fetched = file.fetched;
  // Stopped between two reads, as a live download is: the download under way
  // meets the stop at its next read, and the record deletes what it stored.
  const auto stopPoint = [&] {
    if (!engine_.StopRequested()) return;
    Downloaded = 0;
    throw GFilesThread::TRunStopped{};
  };
  stopPoint();
  for (std::size_t read = 0;; ++read) {
    bool have = false;
    std::uint32_t received = 0;
    work_->Await(file.index, [&] {
      have = read < fetched.reads.size();
      if (have) received = fetched.reads[read];
      return have || fetched.ended;
    });
    if (!have) break;
    stopPoint();
    engine_.ShowReceived(received);
  }
  if (fetched.stored == TStoredBody::Stopped) {
    Downloaded = 0;
    throw GFilesThread::TRunStopped{};
  }
  if (fetched.error) std::rethrow_exception(fetched.error);
  if (fetched.stored == TStoredBody::NotOpened && AnyAnswered()) return TDownload::DoLive;
  Downloaded = 0;
  engine_.Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  return fetched.stored == TStoredBody::Stored ? TDownload::Stored : TDownload::NotOpened;
}

bool TQueueAhead::ReplayExtraction(std::size_t index, TFileAhead& file,
                                   const std::function<bool(const std::exception_ptr&)>& mayRedo) {
  work_->AwaitFinished(index);
  TExtractedAhead& extracted = file.extracted;
  if (extracted.openError) std::rethrow_exception(extracted.openError);
  // Nothing of an extraction to be done again is shown: it shows itself then.
  if (extracted.error && mayRedo(extracted.error)) return false;
  if (extracted.streamed) {
    engine_.Send(WM_SETPROGRESSMAX, kFileGauge, extracted.packedSize);
    for (const std::int64_t position : extracted.positions) engine_.Send(WM_UPDATEPROGRESS, kFileGauge, position);
  }
  std::exception_ptr failure = extracted.error;
  if (!failure) {
    try {
      engine_.CommitExtraction(*extracted.replacement);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  extracted.replacement.reset();
  ::unlink(file.line.packedFile.c_str());
  engine_.Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  if (failure) std::rethrow_exception(failure);
  return true;
}

void TQueueAhead::Done(std::size_t index) { work_->Release(index); }

void TQueueAhead::HandOver(TFileAhead& file) { file.ownsPackedFile = false; }

void TQueueAhead::StopAhead() { work_->Stop(); }

std::unique_ptr<platform::TInternetSession> TQueueAhead::TakeAnsweredConnection() {
  std::lock_guard lock(sessionsMutex_);
  for (unsigned connection = 0; connection < kConnections; ++connection) {
    if (answered_[connection] && sessions_[connection]) return std::move(sessions_[connection]);
  }
  return nullptr;
}

}  // namespace qy
