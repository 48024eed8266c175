#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qy::platform {

TFileDescriptor OpenRegularFile(const std::string& path, TLinkAtName link) {
  const int noFollow = link == TLinkAtName::Refuse ? O_NOFOLLOW : 0;
  TFileDescriptor file = OpenFile(path, O_RDONLY | O_NONBLOCK | noFollow);
  if (!file.IsOpen()) return file;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    const int error = errno;
    file.Close();
    errno = error;
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.Close();
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return file;
  }
  // Reads of the regular file block as reads of files do.
  ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize) {
  const TFileDescriptor file = OpenRegularFile(path, TLinkAtName::Refuse);
  if (!file.IsOpen()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return std::nullopt;
  if (static_cast<unsigned long long>(info.st_size) > maxSize) return std::nullopt;

  // Read to the end rather than trust the size: the file may change meanwhile.
  std::string bytes;
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(file.Get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > maxSize) return std::nullopt;
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace qy::platform
