// GFilesThread: merging the update list's hosts entries into the hosts file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/line_writer.h"
#include "common/misc.h"
#include "common/stream.h"
#include "platform/hosts_folder.h"
#include "platform/regular_file.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/hosts_text.h"

namespace qy {

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// "hosts.msn" when the folder holds one, else "hosts".
std::string HostsFile() {
  const std::string folder = platform::HostsFolder();
  const std::string msn = folder + "/hosts.msn";
  return Exists(msn) ? msn : folder + "/hosts";
}

// The hosts file's bytes; every failure is the run-time I/O error.
std::string ReadHostsBytes(const std::string& path) {
  try {
    TFileStream file(path, TFileStream::Mode::OpenRead);
    return ReadToEnd(file);
  } catch (const EStreamError& e) {
    throw InOutErrorOf(e);
  }
}

// Replaces the hosts file whole with bytes, calling announce before the first
// byte is written. False, the file untouched, when its folder allows no
// replacement; every other failure raises.
template <typename Announce>
bool ReplaceHostsFile(const std::string& path, const std::string& bytes, Announce announce) {
  try {
    TReplacementFile replacement(path, TPermissions::KeepDestination);
    announce();
    replacement.Stream().WriteBuffer(bytes.data(), bytes.size());
    replacement.Commit();
    return true;
  } catch (const std::system_error& e) {
    if (FolderRefusesReplacement(e.code().value())) return false;
    throw;
  }
}

}  // namespace

void GFilesThread::ModifyHosts(const TStringList& entries) {
  const std::string hostsFile = HostsFile();
  const std::string oldBytes = ReadHostsBytes(hostsFile);
  const THostsMerge merge = MergeHostsEntries(ParseHostsText(oldBytes), entries);
  if (merge.Added.empty()) return;  // nothing to add: the file keeps its bytes

  TStringList text = merge.Lines;
  text.push_back(kHostsBlockStart);
  text.insert(text.end(), merge.Added.begin(), merge.Added.end());
  text.push_back(kHostsBlockEnd);
  TMemoryStream newText;
  TLineWriter(newText).Lines(text);

  // Everything that can refuse the rewrite is tried before the first status:
  // the file itself must open for writing (never through a link at its name).
  if (!IsWritableFile(hostsFile)) throw InOutError(EACCES);
  const platform::TFileDescriptor writable =
      platform::OpenRegularFile(hostsFile, O_WRONLY, platform::TLinkAtName::Refuse);
  if (!writable.IsOpen()) throw InOutError(errno);

  bool announced = false;
  const auto announce = [&] {
    if (!announced) Status("Applying changes to Hosts");
    announced = true;
  };
  try {
    if (!ReplaceHostsFile(hostsFile, newText.DataString(), announce)) {
      // A folder that is not writable, or a hosts file that is a mount point:
      // the file is rewritten through its own descriptor instead.
      announce();
      RewriteInPlace(writable.Get(), newText.DataString(), oldBytes);
    }
  } catch (const std::system_error& e) {
    throw InOutError(e.code().value());
  } catch (const EWriteError& e) {
    throw InOutErrorOf(e);
  }
  Status("Hosts file changed");
}

}  // namespace qy
