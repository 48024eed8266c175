// GFilesThread: the file check and the download queue.

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/misc.h"
#include "common/null_on_exit.h"
#include "common/numbers.h"
#include "common/release_files.h"
#include "platform/folders_beneath.h"
#include "platform/internet.h"
#include "platform/paths.h"
#include "updater/engine/digests_ahead.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"
#include "updater/engine/queue_ahead.h"

namespace qy {

namespace {

namespace fs = std::filesystem;

// Whether a failure is the disk's want of room (or of this process's file
// size), which work done ahead can cause by holding room of its own.
bool LacksRoom(const std::exception_ptr& failure) {
  const auto isRoom = [](int code) { return code == ENOSPC || code == EDQUOT || code == EFBIG; };
  try {
    std::rethrow_exception(failure);
  } catch (const EStreamError& e) {
    return isRoom(e.SystemCode());
  } catch (const std::system_error& e) {
    return isRoom(e.code().value());
  } catch (...) {
    return false;
  }
}

// A copy of the local file as it is now, made as any replacement is (a link
// at either name, or on the way to the backup, is not followed); a copy that
// fails is of no consequence.
void BackUp(const std::string& localFile, const std::function<GFilesThread::TWrittenFile()>& backupFile) {
  try {
    const GFilesThread::TWrittenFile backup = backupFile();
    ReplaceByCopy(backup.path, localFile);
  } catch (const std::exception&) {
    // The file is extracted all the same.
  }
}

}  // namespace

void GFilesThread::CheckFiles(const TStringList& list) {
  if (list.empty() || list.front() == "FAIL") return;
  const std::size_t count = list.size();
  TDigestsAhead ahead(
      list, [this](const std::string& relPath) { return LocalFile(relPath); },
      [this] { return StopRequested(); });
  Status("Checking files");
  Send(WM_SETPROGRESSMAX, kTotalGauge, static_cast<std::int64_t>(count) - 1);
  for (std::size_t i = 0; i < count; ++i) {
    StopPoint();
    Send(WM_UPDATEPROGRESS, kTotalGauge, static_cast<std::int64_t>(i));
    const TFileEntry entry = ReadFileEntry(list[i]);
    Status("Checking " + entry.RelPath);
    const std::optional<TDigestsAhead::TFileState> state = ahead.Differs(i);
    if (!state) throw TRunStopped{};  // a digest is given up only for a stop
    if (*state == TDigestsAhead::TFileState::Differs) {
      FFiles.push_back(list[i]);
      CheckInt32(entry.PackedSize);
    }
  }
  Send(WM_UPDATEPROGRESS, kTotalGauge, 0);
  Status("");
}

bool GFilesThread::DownloadFiles() {
  if (FFiles.empty()) {
    Status("");
    Send(WM_UPDATEPROGRESS, kTotalGauge, 0);
    return true;
  }
  Send(WM_SETPROGRESSMAX, kTotalGauge, static_cast<std::int64_t>(FFiles.size()) - 1);
  // Each file's content reaches the disk before its rename; the renames are
  // made durable once per folder, when the queue ends however it ends, and
  // before the run can report the list's revision.
  TFolderSyncs folderSyncs;
  const TNullOnExit<TFolderSyncs> queueEnd(queueFolderSyncs_);
  queueFolderSyncs_ = &folderSyncs;
  // Every file the queue writes is reached from the client folder one folder
  // at a time, never through a link.
  struct TWrittenFoldersEnd {
    std::unique_ptr<platform::TFoldersBeneath>& folders;
    ~TWrittenFoldersEnd() { folders.reset(); }
  } writtenFoldersEnd{writtenFolders_};
  writtenFolders_ = std::make_unique<platform::TFoldersBeneath>(FClientDir);
  // The small files are fetched and extracted ahead; each file's messages go
  // out, and each file is put in place, at its own turn.
  TQueueAhead ahead(*this);
  bool failed = false;
  bool lastFailed = false;  // the last status sent is "Update Failed"
  for (std::size_t i = 0; i < FFiles.size(); ++i) {
    StopPoint();
    const TQueuedFile outcome = DownloadQueued(i, ahead);
    lastFailed = outcome != TQueuedFile::Replaced;
    failed = failed || lastFailed;
    if (outcome == TQueuedFile::NotFetched) break;
    Send(WM_UPDATEPROGRESS, kTotalGauge, static_cast<std::int64_t>(i) + 1);
  }
  folderSyncs.Sync();
  if (!failed) {
    Status("All the files have been updated");
  } else if (!lastFailed) {
    // A later file's status must not hide that an earlier one failed.
    Status("Update Failed");
  }
  Send(WM_UPDATEPROGRESS, kTotalGauge, 0);
  return !failed;
}

GFilesThread::TQueuedFile GFilesThread::DownloadQueued(std::size_t index, TQueueAhead& ahead) {
  const TFileEntry entry = ReadFileEntry(FFiles[index]);
  Status("Downloading " + entry.RelPath);
  const std::int32_t packedSize = ParseInt32(entry.PackedSize);
  Send(WM_SETPROGRESSMAX, kFileGauge, packedSize);
  struct TDone {
    TQueueAhead& ahead;
    std::size_t index;
    ~TDone() { ahead.Done(index); }
  } done{ahead, index};
  TQueueAhead::TFileAhead* early = ahead.Take(index);
  // The local file's folder, made when missing: as the work ahead found it,
  // or now. Held for the whole turn, so its name stays that folder's.
  TWrittenFile local;
  if (early) {
    local = {ahead.FolderOf(*early), ahead.LocalFileOf(*early)};
  } else {
    // A folder on the way that cannot be made (or is a link) fails as the
    // download's file would.
    AsFileCreation(LocalFile(entry.RelPath) + ".bz2", [&] { local = WrittenFile(entry.RelPath); });
  }
  const std::string& localFile = local.path;
  const std::string packedFile = localFile + ".bz2";
  // From here on the engine does the rest of the line itself.
  const auto goLive = [&] {
    TQueueAhead::HandOver(*early);
    early = nullptr;
  };
  bool fetched = false;
  if (early) {
    try {
      const TQueueAhead::TDownload download = ahead.ReplayDownload(*early);
      fetched = download == TQueueAhead::TDownload::Stored;
      if (download == TQueueAhead::TDownload::DoLive) {
        // The mirror refused a further connection: the rest of the queue goes
        // one file after the other, over a connection that it took.
        goLive();
        ahead.StopAhead();
        if (std::unique_ptr<platform::TInternetSession> taken = ahead.TakeAnsweredConnection())
          UseSession(std::move(taken));
      }
    } catch (const std::exception&) {
      // Ahead work may have held the room this download needed: from here on
      // the queue goes one file after the other, and this download again.
      if (!LacksRoom(std::current_exception())) throw;
      goLive();
      ahead.StopAhead();
      Downloaded = 0;
      Send(WM_UPDATEPROGRESS, kFileGauge, 0);
    }
  }
  if (!early && !fetched) {
    fetched = DownloadFile(ClientFileUrl(FMirror, entry.RelPath), packedFile, true, DownloadLimit(packedSize));
  }
  if (!fetched) {
    Status("Update Failed");
    return TQueuedFile::NotFetched;
  }
  try {
    if (FBackup == 1) BackUp(localFile, [&] { return WrittenFile("backup\\" + entry.RelPath); });
    Status("Extracting " + entry.RelPath);
    if (early && !ahead.ReplayExtraction(index, *early, LacksRoom)) {
      // Its extraction ahead found no room, the others' held some: it is done
      // again now, with the files before it in place and nothing else ahead.
      goLive();
      ahead.StopAhead();
    }
    if (!early) DecompressFile(packedFile, localFile, entry.Digest);
  } catch (const std::exception&) {
    // The backup's and the extraction's failures are all std::exceptions; the
    // run's stop signal is none and passes on to end the run.
    Status("Update Failed");
    return TQueuedFile::NotExtracted;
  }
  return TQueuedFile::Replaced;
}

}  // namespace qy
