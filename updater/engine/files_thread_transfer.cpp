// GFilesThread: downloads and the extraction of compressed files.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "common/bzip2_parallel.h"
#include "common/file_replace.h"
#include "common/metered_sink.h"
#include "common/null_on_exit.h"
#include "platform/internet.h"
#include "updater/engine/body_store.h"
#include "updater/engine/extraction.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"

namespace qy {

std::int64_t GFilesThread::DownloadLimit(std::int32_t packedSize) {
  return std::max<std::int64_t>(packedSize, 0) + kPackedSizeMargin;
}

void GFilesThread::ShowReceived(std::size_t received) {
  // Downloaded stays within its 32 bits, whatever a server sends.
  const std::int64_t sum = static_cast<std::int64_t>(Downloaded) + static_cast<std::int64_t>(received);
  Downloaded = static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
  Send(WM_UPDATEPROGRESS, kFileGauge, Downloaded);
}

bool GFilesThread::DownloadFile(const std::string& url, const std::string& fileName,
                                bool reportProgress, std::int64_t sizeLimit) {
  const TStoredBody stored =
      StoreBody(*session_, url, fileName, sizeLimit, [this] { return StopRequested(); },
                [this, reportProgress](std::size_t received) {
                  if (reportProgress) ShowReceived(received);
                });
  Downloaded = 0;
  if (stored == TStoredBody::Stopped) throw TRunStopped{};
  Send(WM_UPDATEPROGRESS, kFileGauge, 0);
  return stored == TStoredBody::Stored;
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
