// GFilesThread: merging the update list's hosts entries into the hosts file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/errors.h"
#include "platform/file_replace.h"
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

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InOutError(errno);
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw InOutError(error);
    }
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

void GFilesThread::ModifyHosts(const TStringList& entries) {
  const std::string hostsFile = HostsFile();
  const THostsMerge merge = MergeHostsEntries(ParseHostsText(ReadWholeFile(hostsFile)), entries);
  if (merge.Added.empty()) return;  // nothing to add: the file keeps its bytes

  TStringList text = merge.Lines;
  text.push_back(kHostsBlockStart);
  text.insert(text.end(), merge.Added.begin(), merge.Added.end());
  text.push_back(kHostsBlockEnd);

  // Everything that can refuse the rewrite is tried before the first status.
  if (!platform::IsWritableFile(hostsFile)) throw InOutError(EACCES);
  try {
    platform::TReplacementFile replacement(hostsFile, platform::TPermissions::KeepDestination);
    Status("Applying changes to Hosts");
    const std::string bytes = FormatTextLines(text);
    replacement.Write(bytes.data(), bytes.size());
    replacement.Commit();
  } catch (const std::system_error& e) {
    throw InOutError(e.code().value());
  }
  Status("Hosts file changed");
}

}  // namespace qy
