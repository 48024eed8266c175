// GFilesThread: downloads and the extraction of compressed files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/bzip2_parallel.h"
#include "common/errors.h"
#include "common/file_replace.h"
#include "common/md5.h"
#include "common/metered_sink.h"
#include "common/null_on_exit.h"
#include "platform/internet.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"

namespace qy {

namespace {

constexpr std::size_t kDownloadBlock = 1024;
constexpr std::size_t kWriteBlock = 256 * 1024;

// Downloaded stays within its 32 bits, whatever a server sends.
std::int32_t AddDownloaded(std::int32_t total, std::size_t received) {
  const std::int64_t sum = static_cast<std::int64_t>(total) + static_cast<std::int64_t>(received);
  return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// From this compressed size on, an extraction's result is digested while it
// is written, read back behind the writer rather than in a second read after,
// and its writing back to the disk is started as it goes, so that the flush
// before the rename has little left to wait for.
constexpr std::int64_t kLargeFrom = 8 << 20;
constexpr std::int64_t kWritebackStep = 8 << 20;

// Passes what is written on to the file, starts the disk's writing of every
// step written, and tells the digest (when there is one) how far the file is
// written.
class TLargeResultSink : public TStream {
 public:
  TLargeResultSink(TStream& target, int fd, TDigestBehind* digest) : target_(target), fd_(fd), digest_(digest) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t put = target_.Write(buffer, count);
    written_ += static_cast<std::int64_t>(put);
    if (written_ - writtenBack_ >= kWritebackStep) {
      // Only a start: the flush before the rename still waits for all of it.
      ::sync_file_range(fd_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
      writtenBack_ = written_;
    }
    if (digest_) digest_->WrittenUpTo(written_);
    return put;
  }
  std::size_t Read(void* buffer, std::size_t count) override { return target_.Read(buffer, count); }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return target_.Seek(offset, origin); }

 private:
  TStream& target_;
  const int fd_;
  TDigestBehind* const digest_;
  std::int64_t written_ = 0;
  std::int64_t writtenBack_ = 0;
};

// Decompresses source into the replacement's file (through the meter, when one
// is given) with decompress, and raises when the result's digest is not the
// one asked for (none: any result).
template <class Decompress>
void ExtractInto(TStream& source, TReplacementFile& replacement, const std::string& destination,
                 const std::string& digest, const TMeteredSink::TMeter& meter, Decompress&& decompress) {
  TStream* sink = &replacement.Stream();
  std::optional<TMeteredSink> metered;
  if (meter) sink = &metered.emplace(*sink, meter);
  std::optional<TDigestBehind> behind;
  std::optional<TLargeResultSink> large;
  if (source.Size() >= kLargeFrom) {
    const int fd = replacement.Stream().Handle();
    if (!digest.empty()) behind.emplace(fd);
    sink = &large.emplace(*sink, fd, behind ? &*behind : nullptr);
  }
  decompress(source, *sink);
  if (digest.empty()) return;
  const TMD5Digest result = behind ? behind->Finish() : DigestStream(replacement.Stream());
  if (DigestToHex(result) != digest)
    throw EDigestMismatch("The extracted file \"" + destination + "\" has another MD5 digest");
}

}  // namespace

std::int64_t GFilesThread::DownloadLimit(std::int32_t packedSize) {
  return std::max<std::int64_t>(packedSize, 0) + kPackedSizeMargin;
}

bool GFilesThread::StoreBody(const std::string& url, const std::string& fileName, std::int64_t sizeLimit,
                             const std::function<void(std::size_t received)>& afterRead) {
  auto request = session_->OpenUrl(url);
  StopPoint();  // an opening cut off by the stop is no failure of the mirror
  if (!request) return false;
  bool stored = false;
  bool tooLarge = false;
  {
    TFileStream file(fileName, TFileStream::Mode::Create);
    // The body arrives in reads of at most 1024 bytes; the disk gets it in
    // large writes, each of which must take all it is given.
    std::vector<char> pending;
    pending.reserve(kWriteBlock);
    char buffer[kDownloadBlock];
    std::int64_t total = 0;
    try {
      for (;;) {
        StopPoint();
        std::size_t received = request->Read(buffer, sizeof buffer);
        // A read cut off by the stop is not the end of the body.
        if (received == 0) StopPoint();
        // A body that outgrows its limit is not the file the list describes:
        // the read that would pass the limit counts as the end, and the file goes.
        tooLarge = total + static_cast<std::int64_t>(received) > sizeLimit;
        if (tooLarge) received = 0;
        total += static_cast<std::int64_t>(received);
        pending.insert(pending.end(), buffer, buffer + received);
        if (pending.size() + kDownloadBlock > kWriteBlock || received == 0) {
          file.WriteBuffer(pending.data(), pending.size());
          pending.clear();
        }
        afterRead(received);
        if (received == 0) break;
      }
      stored = true;
    } catch (const TRunStopped&) {
      // An interrupted download is never extracted: it goes.
    } catch (...) {
      // A body that could not be stored whole goes too: left behind, it would
      // keep the disk full for every later run.
      file.Descriptor().Close();
      ::unlink(fileName.c_str());
      throw;
    }
  }
  if (!stored) {
    ::unlink(fileName.c_str());
    throw TRunStopped{};
  }
  if (tooLarge) ::unlink(fileName.c_str());
  return true;
}

bool GFilesThread::DownloadFile(const std::string& url, const std::string& fileName,
                                bool reportProgress, std::int64_t sizeLimit) {
  bool result = false;
  try {
    result = StoreBody(url, fileName, sizeLimit, [this, reportProgress](std::size_t received) {
      if (!reportProgress) return;
      Downloaded = AddDownloaded(Downloaded, received);
      Send(WM_UPDATEPROGRESS, kFileGauge, Downloaded);
    });
  } catch (const TRunStopped&) {
    Downloaded = 0;
    throw;
  }
  Downloaded = 0;
  Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  return result;
}

bool GFilesThread::ReplayDownload(TQueueAhead& ahead, std::size_t index, TFileAhead& file) {
  const TFetchedAhead& fetched = file.fetched;
  // Stopped between two reads, as a live download is: the file goes. A
  // download still under way meets the stop at its next read (and deletes
  // what it stored); one that has ended leaves its file to be deleted here.
  const auto stopPoint = [&] {
    if (!StopRequested()) return;
    if (ahead.AwaitStored(index)) ::unlink(file.line.packedFile.c_str());
    Downloaded = 0;
    throw TRunStopped{};
  };
  stopPoint();
  std::uint32_t received = 0;
  for (std::size_t read = 0; ahead.NextRead(index, read, received); ++read) {
    stopPoint();
    Downloaded = AddDownloaded(Downloaded, received);
    Send(WM_UPDATEPROGRESS, kFileGauge, Downloaded);
  }
  if (fetched.stopped) {
    Downloaded = 0;
    throw TRunStopped{};
  }
  if (fetched.error) std::rethrow_exception(fetched.error);
  Downloaded = 0;
  Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  return fetched.opened;
}

void GFilesThread::DecompressFile(const std::string& packedFile, const std::string& destination,
                                  const std::string& digest, std::optional<mode_t> mode,
                                  const TMeteredSink::TMeter& meter,
                                  const std::function<void(const std::string& result)>& check) {
  auto source = std::make_unique<TFileStream>(packedFile, TFileStream::Mode::OpenRead);
  std::exception_ptr failure;
  try {
    TReplacementFile replacement(destination, TPermissions::KeepDestination);
    if (mode) replacement.SetMode(*mode);
    ExtractInto(*source, replacement, destination, digest, meter,
                [this](TStream& from, TStream& into) { DecompressStream(from, into); });
    // The result is read through the descriptor that wrote it.
    if (check) check("/proc/self/fd/" + std::to_string(replacement.Stream().Handle()));
    CommitExtraction(replacement);
  } catch (...) {
    failure = std::current_exception();  // the replacement has removed its temporary file
  }
  source.reset();
  ::unlink(packedFile.c_str());
  Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  if (failure) std::rethrow_exception(failure);
}

void GFilesThread::CommitExtraction(TReplacementFile& replacement) {
  if (queueFolderSyncs_) {
    replacement.Commit(*queueFolderSyncs_);
  } else {
    replacement.Commit();
  }
}

void GFilesThread::ExtractAhead(const TLineAhead& line, TExtractedAhead& extracted) {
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

bool GFilesThread::ReplayExtraction(TQueueAhead& ahead, std::size_t index, TFileAhead& file,
                                   const std::function<bool(const std::exception_ptr&)>& mayRedo) {
  ahead.AwaitExtraction(index);
  TExtractedAhead& extracted = file.extracted;
  if (extracted.openError) std::rethrow_exception(extracted.openError);
  // Nothing of an extraction to be done again is shown: it shows itself then.
  if (extracted.error && mayRedo(extracted.error)) return false;
  if (extracted.streamed) {
    Send(WM_SETPROGRESSMAX, kFileGauge, extracted.packedSize);
    for (const std::int64_t position : extracted.positions) Send(WM_UPDATEPROGRESS, kFileGauge, position);
  }
  std::exception_ptr failure = extracted.error;
  if (!failure) {
    try {
      CommitExtraction(*extracted.replacement);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  extracted.replacement.reset();
  ::unlink(file.line.packedFile.c_str());
  Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  if (failure) std::rethrow_exception(failure);
  return true;
}

void GFilesThread::DecompressStream(TStream& source, TStream& destination) {
  const TNullOnExit<TStream> reset(FProgressSource);
  FProgressSource = &source;
  Send(WM_SETPROGRESSMAX, kFileGauge, source.Size());
  DecompressBZ2Parallel(source, destination, [this] { DecompressProgress(nullptr); });
}

void GFilesThread::DecompressProgress(void* /*sender*/) {
  if (FProgressSource) Send(WM_UPDATEPROGRESS, kFileGauge, FProgressSource->Position());
}

}  // namespace qy
