// GFilesThread: the updater's own program and its settings file.
#include <exception>

#include "common/md5.h"
#include "common/numbers.h"
#include "common/release_files.h"
#include "updater/engine/files_thread.h"

namespace qy {

void GFilesThread::SelfUpdate(const std::string& entry, const std::string& exeName) {
  // The running program cannot be overwritten: the new one waits beside it.
  UpdateOwnFile(entry, exeName, ".New", SelfUpdated, "Self Update Failed");
}

void GFilesThread::SettingsFileUpdate(const std::string& entry, const std::string& exeName) {
  UpdateOwnFile(entry, SettingsFileName(exeName), "", SettingsFileUpdated,
                "Settings Update Failed");
}

void GFilesThread::UpdateOwnFile(const std::string& entry, const std::string& expectedName,
                                 const std::string& destinationSuffix, std::int32_t& flag,
                                 const std::string& failureStatus) {
  flag = 0;
  if (entry.empty()) return;
  const TFileEntry file = ReadFileEntry(entry);
  const std::string localFile = LocalFile(file.RelPath);
  if (DigestToHex(DigestFile(localFile)) == file.Digest) return;
  if (file.RelPath != expectedName) return;
  CheckInt32(file.PackedSize);
  const std::string packedFile = localFile + ".bz2";
  if (!DownloadFile(SelfFileUrl(FMirror, file.RelPath), packedFile, true)) return;
  try {
    DecompressFile(packedFile, localFile + destinationSuffix, file.Digest);
    flag = 1;
  } catch (const std::exception&) {
    // As in the file check: the run's stop signal passes on.
    Status(failureStatus);
  }
}

}  // namespace qy
