#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "platform/paths.h"

namespace qy {

namespace {

constexpr std::size_t kMaxBaseInTempName = 200;  // keeps the name within NAME_MAX
constexpr int kAttempts = 16;

[[noreturn]] void Raise(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Raises the error that errno holds now; what is only built afterwards.
template <typename What>
[[noreturn]] void RaiseErrno(What describe) {
  const int error = errno;
  Raise(error, describe());
}

std::string RandomTag() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tag;
  std::uint64_t bits = generator();
  for (int i = 0; i < 12; ++i, bits /= 36) tag += kDigits[bits % 36];
  return tag;
}

// A hidden name beside the destination that ends in ".qytmp": never the name of
// a client file, of its compressed copy or of anything else a run keeps.
std::string TempNameBeside(const std::string& destination) {
  const std::string base = platform::NamePart(destination).substr(0, kMaxBaseInTempName);
  return platform::FolderPart(destination) + "." + base + "." + RandomTag() + ".qytmp";
}

void SyncFolder(const std::string& folder) {
  const platform::TFileDescriptor fd =
      platform::OpenFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  // The rename is done; a failure here loses nothing of the content.
  if (fd.IsOpen()) ::fsync(fd.Get());
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& destination, TPermissions permissions)
    : TReplacementFile(destination, permissions, [&] {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
          TTemporary temporary{{}, TempNameBeside(destination)};
          temporary.descriptor = platform::OpenFile(
              temporary.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
          if (temporary.descriptor.IsOpen()) return temporary;
          if (errno != EEXIST) break;
        }
        RaiseErrno([&] { return "cannot create a file beside " + destination; });
      }()) {}

TReplacementFile::TReplacementFile(const std::string& destination, TPermissions permissions,
                                   TTemporary temporary)
    : destination_(destination),
      permissions_(permissions),
      stream_(std::move(temporary.descriptor), std::move(temporary.name)) {
  struct stat created {};
  if (::fstat(stream_.Handle(), &created) != 0) {
    const int error = errno;
    ::unlink(TempName().c_str());
    Raise(error, "cannot create a file beside " + destination);
  }
  device_ = created.st_dev;
  inode_ = created.st_ino;
}

TReplacementFile::~TReplacementFile() {
  if (!committed_ && TempNameIsOurs()) ::unlink(TempName().c_str());
}

bool TReplacementFile::TempNameIsOurs() const {
  struct stat named {};
  return ::lstat(TempName().c_str(), &named) == 0 && named.st_dev == device_ &&
         named.st_ino == inode_;
}

void TReplacementFile::Commit() {
  const int fd = stream_.Handle();
  if (::fsync(fd) != 0) RaiseErrno([&] { return "cannot flush " + TempName(); });
  if (permissions_ == TPermissions::KeepDestination) {
    struct stat old {};
    if (::stat(destination_.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
      RaiseErrno([&] { return "cannot set the permissions of " + TempName(); });
  }
  // The name is trusted only once it is shown to lead to what was written.
  if (!TempNameIsOurs()) Raise(EEXIST, "another file stands at " + TempName());
  if (!stream_.Descriptor().Close()) RaiseErrno([&] { return "cannot close " + TempName(); });
  if (::rename(TempName().c_str(), destination_.c_str()) != 0)
    RaiseErrno([&] { return "cannot replace " + destination_; });
  committed_ = true;
  SyncFolder(platform::FolderPart(destination_));
}

void ReplaceFileContents(const std::string& destination, const std::string& bytes,
                         TPermissions permissions) {
  TReplacementFile file(destination, permissions);
  file.Stream().WriteBuffer(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace qy
