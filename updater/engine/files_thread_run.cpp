// GFilesThread: one update run from the update list to the last replaced file.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/batch_files.h"
#include "common/errors.h"
#include "common/misc.h"
#include "common/numbers.h"
#include "common/release_files.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"

namespace qy {

namespace {

void DeleteIfPresent(const std::string& path) {
  if (FileExists(path)) ::unlink(path.c_str());
}

// The batch file that the two flags ask for, if any; its digest is kept for
// the interpreter that the window starts.
void WriteBatchFile(const std::string& exeName) {
  WrittenBatchDigest.clear();
  if (SelfUpdated == 1) {
    WrittenBatchDigest = WriteSelfUpdateBat(exeName).digest;
  } else if (SettingsFileUpdated == 1) {
    WrittenBatchDigest = WriteRestartBat(exeName).digest;
  }
}

}  // namespace

void GFilesThread::Execute() {
  try {
    RunUpdate();
  } catch (const TRunStopped&) {
    // Stopped on request: the run ends quietly.
  }
}

void GFilesThread::RunUpdate() {
  Send(WM_LOCKFORM, 0, kLockButtons);
  Status("Downloading updates list");
  FMirror = MirrorBase(FMirror);
  const std::string packedList = FClientDir + "files.lst.bz2";
  const std::string listFile = FClientDir + "files.lst";

  if (!DownloadFile(FMirror + "files.lst.bz2", packedList, true, kListFileMaxBytes)) {
    Status("Update Failed");
    DeleteIfPresent(listFile);
  } else {
    Status("");
    try {
      DecompressFile(packedList, listFile, "", std::nullopt, TListFileMeter());
    } catch (const std::exception&) {
      Status("Update Failed");
      DeleteIfPresent(listFile);
    }
  }
  StopPoint();

  if (FileExists(listFile)) {
    FFiles.clear();
    auto list = TListFile::Create(listFile);
    const std::int32_t rev = ParseInt32(list->GetValue("settings", "Rev"));
    if (ParseInt32(list->GetValue("settings", "ModHosts")) == 1) ModifyHosts(list->GetSection("hosts"));
    StopPoint();

    const TStringList self = list->GetSection("self");
    FSelfEntry = self[0];
    if (self.size() >= 2) {
      FSettingsEntry = self[1];
      SettingsFileUpdate(FSettingsEntry, ExeName());
    }
    StopPoint();
    if (FSelfEntry != "FAIL") SelfUpdate(FSelfEntry, ExeName());
    WriteBatchFile(ExeName());
    StopPoint();

    CheckFiles(list->GetSection("files_critical"));
    if (FFullCheck || FRevision < rev) {
      if (FBackup == 1) RenewBackupFolder();
      CheckFiles(list->GetSection("files_normal"));
    }
    const bool allReplaced = DownloadFiles();

    list.reset();
    FFiles.clear();
    // The revision report and the list's removal are the run's last steps,
    // with no stop between them: a list that is gone means a revision that
    // the window has recorded, and a close after it loses nothing. A client
    // whose files were not all replaced is not at the new revision: left at
    // the old one, the next automatic run checks the normal files again.
    if (FRevision < rev && allReplaced) Send(WM_UPDATESETTINGS, 0, rev);
    ::unlink(listFile.c_str());
  }
  StopPoint();
  Send(WM_LOCKFORM, 0, kUnlockButtons);
}

void GFilesThread::RenewBackupFolder() {
  const std::string backup = FClientDir + "backup";
  DeleteDir(backup);
  std::error_code error;
  std::filesystem::create_directory(backup, error);
  if (error) throw InOutError(error.value());
}

}  // namespace qy
