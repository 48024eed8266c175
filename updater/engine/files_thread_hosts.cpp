// GFilesThread: merging the update list's hosts entries into the hosts file.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/line_writer.h"
#include "common/misc.h"
#include "common/stream.h"
#include "platform/hosts_folder.h"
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

}  // namespace

void GFilesThread::ModifyHosts(const TStringList& entries) {
  const std::string hostsFile = HostsFile();
  const THostsMerge merge = MergeHostsEntries(ParseHostsText(ReadHostsBytes(hostsFile)), entries);
  if (merge.Added.empty()) return;  // nothing to add: the file keeps its bytes

  TStringList text = merge.Lines;
  text.push_back(kHostsBlockStart);
  text.insert(text.end(), merge.Added.begin(), merge.Added.end());
  text.push_back(kHostsBlockEnd);

  // Everything that can refuse the rewrite is tried before the first status.
  if (!IsWritableFile(hostsFile)) throw InOutError(EACCES);
  try {
    TReplacementFile replacement(hostsFile, TPermissions::KeepDestination);
    Status("Applying changes to Hosts");
    TLineWriter(replacement.Stream()).Lines(text);
    replacement.Commit();
  } catch (const std::system_error& e) {
    throw InOutError(e.code().value());
  } catch (const EWriteError& e) {
    throw InOutErrorOf(e);
  }
  Status("Hosts file changed");
}

}  // namespace qy
