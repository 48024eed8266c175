// GFilesThread: the updater's own program and its settings file.
#include <sys/stat.h>

#include <exception>

#include "common/md5.h"
#include "common/numbers.h"
#include "common/release_files.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/rel_path.h"

namespace qy {

namespace {

// The permission bits of the running program, which its successor takes over.
std::optional<mode_t> ModeOf(const std::string& programFile) {
  struct stat info {};
  if (::stat(programFile.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 0777;
}

}  // namespace

void GFilesThread::SelfUpdate(const std::string& entry, const std::string& exeName) {
  // The running program cannot be overwritten: the new one waits beside it,
  // with the mode that lets it be started in its place.
  UpdateOwnFile(entry, exeName, ".New", ModeOf(programFile_), SelfUpdated, "Self Update Failed", {});
}

void GFilesThread::SettingsFileUpdate(const std::string& entry, const std::string& exeName) {
  UpdateOwnFile(entry, SettingsFileName(exeName), "", std::nullopt, SettingsFileUpdated,
                "Settings Update Failed", FSettingsFileCheck);
}

void GFilesThread::UpdateOwnFile(const std::string& entry, const std::string& expectedName,
                                 const std::string& destinationSuffix, std::optional<mode_t> mode,
                                 std::int32_t& flag, const std::string& failureStatus,
                                 const std::function<void(const std::string&)>& check) {
  flag = 0;
  if (entry.empty()) return;
  const TFileEntry file = ReadFileEntry(entry);
  // As for the client files: a name that leads out of the client folder is
  // never looked at, not even for its digest.
  if (!IsInsideClientFolder(file.RelPath)) return;
  const std::string localFile = LocalFile(file.RelPath);
  if (DigestToHex(DigestFile(localFile)) == file.Digest) return;
  if (file.RelPath != expectedName) return;
  const std::int32_t packedSize = ParseInt32(file.PackedSize);
  const std::string packedFile = localFile + ".bz2";
  if (!DownloadFile(SelfFileUrl(FMirror, file.RelPath), packedFile, true, DownloadLimit(packedSize))) return;
  try {
    DecompressFile(packedFile, localFile + destinationSuffix, file.Digest, mode, {}, check);
    flag = 1;
  } catch (const std::exception&) {
    // As in the file check: the run's stop signal passes on.
    Status(failureStatus);
  }
}

}  // namespace qy
