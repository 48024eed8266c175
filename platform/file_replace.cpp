/*
 * Replaces a file's contents in one rename. TReplacementFile creates a hidden, randomly named file
 * beside the destination, Write appends to it, and Commit flushes it, optionally gives it the
 * destination's mode bits, closes it, renames it over the destination and syncs the folder.
 * Without a successful rename, the destructor removes the temporary file, so the destination is
 * either untouched or wholly new. ReplaceFileContents runs that sequence for one string.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace qy::platform {

namespace {

constexpr std::size_t kMaxBaseInTempName = 200;  // keeps the name within NAME_MAX

// Raises the error that errno holds now; what is only built afterwards.
template <typename What>
[[noreturn]] void RaiseErrno(What describe) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), describe());
}

// "a.txt" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomTag() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tag;
  std::uint64_t bits = generator();
  // Takes 12 base-36 digits from one 64-bit value, lowest first. For example, 37 gives '1', then
  // '1', then ten '0' characters.
  for (int i = 0; i < 12; ++i, bits /= 36) tag += kDigits[bits % 36];
  return tag;
}

// A hidden name beside the destination that ends in ".qytmp": never the name of
// a client file, of its compressed copy or of anything else a run keeps.
std::string TempNameBeside(const std::string& destination) {
  const std::string folder = FolderOf(destination);
  const std::string base = BaseOf(destination).substr(0, kMaxBaseInTempName);
  // "/etc/app.conf" gives "/etc/.app.conf.<tag>.qytmp". "/app" gives "/.app.<tag>.qytmp" with no
  // doubled slash, and "app" gives "./.app.<tag>.qytmp".
  return (folder == "/" ? "" : folder) + "/." + base + "." + RandomTag() + ".qytmp";
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; a failure here loses nothing of the content
  ::close(fd);
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& destination, TPermissions permissions)
    : destination_(destination), permissions_(permissions) {
  // Tries up to 16 times with a fresh tag each time. O_EXCL makes an existing name fail with
  // EEXIST, which is the only error that retries; any other error stops at once and is raised.
  for (int attempt = 0; attempt < 16; ++attempt) {
    tempName_ = TempNameBeside(destination);
    // The umask reduces the 0666 mode.
    fd_ = ::open(tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    if (errno != EEXIST) break;
  }
  RaiseErrno([&] { return "cannot create a file beside " + destination; });
}

TReplacementFile::~TReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  // committed_ is set only after the rename succeeds, so a failure anywhere before it removes the
  // temporary file.
  if (!committed_ && !tempName_.empty()) ::unlink(tempName_.c_str());
}

void TReplacementFile::Write(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t put = ::write(fd_, bytes, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseErrno([&] { return "cannot write " + tempName_; });
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
}

void TReplacementFile::Commit() {
  if (::fsync(fd_) != 0) RaiseErrno([&] { return "cannot flush " + tempName_; });
  if (permissions_ == TPermissions::KeepDestination) {
    struct stat old {};
    // stat follows a link at the destination. When the destination does not exist, the temporary
    // file keeps its created mode.
    if (::stat(destination_.c_str(), &old) == 0 && ::fchmod(fd_, old.st_mode & 07777) != 0)
      RaiseErrno([&] { return "cannot set the permissions of " + tempName_; });
  }
  if (::close(fd_) != 0) {
    // fd_ is cleared before throwing, so the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    RaiseErrno([&] { return "cannot close " + tempName_; });
  }
  fd_ = -1;
  if (::rename(tempName_.c_str(), destination_.c_str()) != 0)
    RaiseErrno([&] { return "cannot replace " + destination_; });
  committed_ = true;
  // Runs after committed_ is set, and any failure here is ignored, because the content is already
  // in place.
  SyncFolder(FolderOf(destination_));
}

void ReplaceFileContents(const std::string& destination, const std::string& bytes,
                         TPermissions permissions) {
  TReplacementFile file(destination, permissions);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

bool IsWritableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // A file with no write bit at all counts as not writable, even for a user whom access would
  // allow.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace qy::platform
