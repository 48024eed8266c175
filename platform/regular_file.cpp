#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace qy::platform {

namespace {

// Someone who keeps placing entries at a name gets a refusal, not a loop.
constexpr int kCreateAttempts = 8;

// The descriptor when it is open on a regular file, info what fstat said of
// it; otherwise nothing, errno set.
TFileDescriptor OnlyIfRegular(TFileDescriptor fd, struct stat& info) {
  if (::fstat(fd.Get(), &info) != 0) return TFileDescriptor();
  if (S_ISREG(info.st_mode)) return fd;
  fd.Close();
  errno = S_ISDIR(info.st_mode) ? EISDIR : kNotARegularFile;
  return fd;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// OpenRegularFile, with what fstat said of the file that opened.
TFileDescriptor OpenRegular(const std::string& path, int flags, TLinkAtName links, struct stat& info) {
  const int noFollow = links == TLinkAtName::Refuse ? O_NOFOLLOW : 0;
  // A folder opened for writing is refused with EISDIR already here.
  TFileDescriptor fd = OpenFile(path, (flags & O_ACCMODE) | O_NONBLOCK | noFollow);
  if (!fd.IsOpen()) return fd;
  fd = OnlyIfRegular(std::move(fd), info);
  if (!fd.IsOpen()) return fd;
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    fd.Close();
    errno = error;
  }
  return fd;
}

}  // namespace

TFileDescriptor OpenRegularFile(const std::string& path, int flags, TLinkAtName links) {
  struct stat info {};
  return OpenRegular(path, flags, links, info);
}

TFileDescriptor CreateNewFile(const std::string& path, mode_t mode) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    TFileDescriptor fd = OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd.IsOpen() || errno != EEXIST) return fd;
    if (IsFolder(path)) {
      errno = EISDIR;
      return fd;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fd;
  }
  errno = EEXIST;
  return TFileDescriptor();
}

std::optional<std::string> ReadToLimit(const TFileDescriptor& file, std::size_t maxSize) {
  std::string bytes;
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(file.Get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > maxSize) {
      errno = EFBIG;
      return std::nullopt;
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize) {
  struct stat info {};
  const TFileDescriptor file = OpenRegular(path, O_RDONLY, TLinkAtName::Refuse, info);
  if (!file.IsOpen()) return std::nullopt;
  if (static_cast<unsigned long long>(info.st_size) > maxSize) {
    errno = EFBIG;
    return std::nullopt;
  }
  // Read to the end rather than trust the size: the file may change meanwhile.
  return ReadToLimit(file, maxSize);
}

}  // namespace qy::platform
