#include "common/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace qy {

namespace {

constexpr std::size_t kMaxBaseInTempName = 200;  // keeps the name within NAME_MAX
constexpr std::size_t kTagLength = 12;
constexpr char kTempSuffix[] = ".qytmp";
constexpr int kAttempts = 16;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kExecuteBits = 0111;

[[noreturn]] void Raise(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Raises the error that errno holds now; what is only built afterwards.
template <typename What>
[[noreturn]] void RaiseErrno(What describe) {
  const int error = errno;
  Raise(error, describe());
}

bool IsTagCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

std::string RandomTag() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string tag;
  std::uint64_t bits = generator();
  for (std::size_t i = 0; i < kTagLength; ++i, bits /= 36) tag += kDigits[bits % 36];
  return tag;
}

// What the temporary names of a destination begin with: the folder's path and
// "." + the destination's name (cut) + ".".
std::string TempNamePrefix(const std::string& destination) {
  return "." + platform::NamePart(destination).substr(0, kMaxBaseInTempName) + ".";
}

// A hidden name beside the destination that ends in ".qytmp": never the name of
// a client file, of its compressed copy or of anything else a run keeps.
std::string TempNameBeside(const std::string& destination) {
  return platform::FolderPart(destination) + TempNamePrefix(destination) + RandomTag() + kTempSuffix;
}

bool IsTempNameOf(const std::string& name, const std::string& prefix) {
  const std::size_t suffixLength = sizeof kTempSuffix - 1;
  if (name.size() != prefix.size() + kTagLength + suffixLength) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(prefix.size() + kTagLength, suffixLength, kTempSuffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kTagLength; ++i)
    if (!IsTagCharacter(name[i])) return false;
  return true;
}

// A folder by its device and inode number: the same whichever path leads to it.
using TFolderKey = std::pair<dev_t, ino_t>;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether path still names the file that fd is open on.
bool NameLeadsTo(const std::string& path, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
         SameFile(named, opened);
}

bool Flock(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Removes a temporary whose creator is gone: it is a regular file that can be
// locked. One that is in use is locked by its creator and stays; so do links,
// folders and whatever this process may not open. True when the name is gone
// afterwards: removed here, or by someone else before.
bool RemoveIfStale(const std::string& path) {
  const platform::TFileDescriptor fd =
      platform::OpenRegularFile(path, O_RDONLY, platform::TLinkAtName::Refuse);
  if (!fd.IsOpen()) return errno == ENOENT;
  if (!Flock(fd.Get(), LOCK_EX | LOCK_NB)) return false;
  // Unlinked while locked: a creator that locks it after this sees it gone.
  return NameLeadsTo(path, fd.Get()) && ::unlink(path.c_str()) == 0;
}

// Whether the name has the form of a temporary of some destination:
// "." + a name + "." + a tag + ".qytmp".
bool IsTempName(const std::string& name) {
  const std::size_t suffixLength = sizeof kTempSuffix - 1;
  if (name.size() < 2 + kTagLength + suffixLength || name[0] != '.') return false;
  const std::size_t tag = name.size() - suffixLength - kTagLength;
  if (name[tag - 1] != '.' || name.compare(tag + kTagLength, suffixLength, kTempSuffix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tag),
                     name.begin() + static_cast<std::ptrdiff_t>(tag + kTagLength), IsTagCharacter);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The temporary names that the folder open at fd holds now.
std::set<std::string> TempNamesIn(const platform::TFileDescriptor& fd) {
  std::set<std::string> names;
  const int own = ::dup(fd.Get());  // closedir closes this one, fd stays
  if (own < 0) return names;
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
  if (!dir) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsTempName(entry->d_name)) names.insert(entry->d_name);
  }
  return names;
}

// The temporary names of each folder as this process first listed it, less
// those it has removed since. A killed run's temporaries are all in a folder
// before this process first writes there, so one listing finds them all;
// later temporaries are those of live writers, which hold them locked. Each
// listed folder stays open, so that no other folder can take its device and
// inode number; the least recently used goes when kMaxFolders are listed
// (it is listed anew when it is needed again).
class TListedFolders {
 public:
  static TListedFolders& OfThisProcess() {
    static TListedFolders folders;
    return folders;
  }

  // The listed names in the folder that are temporaries of prefix (the folder
  // is listed first when it is not yet); key tells Forget the folder.
  std::vector<std::string> TempNamesOf(const std::string& folder, const std::string& prefix,
                                       TFolderKey& key) {
    const std::string path = folder.empty() ? "." : folder;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    key = KeyOf(info);
    {
      std::lock_guard lock(mutex_);
      if (const auto found = folders_.find(key); found != folders_.end()) return Matching(found->second, prefix);
    }
    platform::TFileDescriptor fd = platform::OpenFile(path, O_RDONLY | O_DIRECTORY);
    if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0) return {};
    key = KeyOf(info);
    std::set<std::string> names = TempNamesIn(fd);
    std::lock_guard lock(mutex_);
    const auto [entry, added] = folders_.try_emplace(key, TFolder{std::move(fd), std::move(names), 0});
    if (added) ForgetLeastRecentlyUsed(key);
    return Matching(entry->second, prefix);
  }

  // The names that are gone from the folder.
  void Forget(const TFolderKey& key, const std::vector<std::string>& gone) {
    std::lock_guard lock(mutex_);
    const auto found = folders_.find(key);
    if (found == folders_.end()) return;
    for (const std::string& name : gone) found->second.names.erase(name);
  }

 private:
  static constexpr std::size_t kMaxFolders = 64;

  struct TFolder {
    platform::TFileDescriptor held;
    std::set<std::string> names;
    std::uint64_t lastUse;
  };

  static TFolderKey KeyOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

  std::vector<std::string> Matching(TFolder& folder, const std::string& prefix) {
    folder.lastUse = ++uses_;
    std::vector<std::string> names;
    for (auto it = folder.names.lower_bound(prefix); it != folder.names.end() && it->starts_with(prefix); ++it)
      if (IsTempNameOf(*it, prefix)) names.push_back(*it);
    return names;
  }

  void ForgetLeastRecentlyUsed(const TFolderKey& kept) {
    if (folders_.size() <= kMaxFolders) return;
    auto oldest = folders_.end();
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->first != kept && (oldest == folders_.end() || it->second.lastUse < oldest->second.lastUse))
        oldest = it;
    }
    if (oldest != folders_.end()) folders_.erase(oldest);
  }

  std::mutex mutex_;
  std::map<TFolderKey, TFolder> folders_;
  std::uint64_t uses_ = 0;
};

// Removes the stale temporaries of the destination, those of killed runs.
void RemoveStaleTemporaries(const std::string& destination) {
  TListedFolders& listed = TListedFolders::OfThisProcess();
  const std::string folder = platform::FolderPart(destination);
  TFolderKey key{};
  std::vector<std::string> gone;
  for (const std::string& name : listed.TempNamesOf(folder, TempNamePrefix(destination), key))
    if (RemoveIfStale(folder + name)) gone.push_back(name);
  if (!gone.empty()) listed.Forget(key, gone);
}

// Marks the new temporary as in use. False when a cleaner removed it between
// its creation and the lock: the caller makes another.
bool LockAsInUse(const platform::TFileDescriptor& fd, const std::string& name) {
  // A file system without locks leaves the file unlocked; no cleaner can lock
  // it either, so none removes it.
  if (!Flock(fd.Get(), LOCK_EX)) return true;
  return NameLeadsTo(name, fd.Get());
}

void SyncFolder(const std::string& folder) {
  const platform::TFileDescriptor fd =
      platform::OpenFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  // The rename is done; a failure here loses nothing of the content.
  if (fd.IsOpen()) ::fsync(fd.Get());
}

void WriteAllAt(int fd, const std::string& bytes, off_t offset) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 offset + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) RaiseErrno([] { return std::string("cannot rewrite the file"); });
    if (put == 0) Raise(EIO, "cannot rewrite the file");
    done += static_cast<std::size_t>(put);
  }
}

// The file holds exactly bytes, on the disk.
void WriteWhole(int fd, const std::string& bytes) {
  WriteAllAt(fd, bytes, 0);
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    RaiseErrno([] { return std::string("cannot cut the file to its new length"); });
  if (::fsync(fd) != 0) RaiseErrno([] { return std::string("cannot flush the file"); });
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& destination, TPermissions permissions)
    : TReplacementFile(destination, permissions, [&] {
        RemoveStaleTemporaries(destination);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
          TTemporary temporary{{}, TempNameBeside(destination)};
          // Made with every permission bit the umask leaves, so that the file
          // tells which execute bits a program may get; taken off at once.
          temporary.descriptor = platform::OpenFile(
              temporary.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kPermissionBits);
          if (!temporary.descriptor.IsOpen()) {
            if (errno == EEXIST) continue;
            break;
          }
          if (LockAsInUse(temporary.descriptor, temporary.name)) return temporary;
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
  newFileMode_ = created.st_mode & kPermissionBits;
  // A file system that keeps no modes refuses; the file then has what it has.
  (void)::fchmod(stream_.Handle(), newFileMode_ & ~kExecuteBits);
}

TReplacementFile::~TReplacementFile() {
  if (!committed_ && TempNameIsOurs()) ::unlink(TempName().c_str());
}

bool TReplacementFile::TempNameIsOurs() const {
  struct stat named {};
  return ::lstat(TempName().c_str(), &named) == 0 && named.st_dev == device_ &&
         named.st_ino == inode_;
}

bool TReplacementFile::BeginsLikeAProgram() {
  char head[4] = {};
  ssize_t got;
  do {
    got = ::pread(stream_.Handle(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got >= 2 && std::memcmp(head, "#!", 2) == 0) return true;
  return got == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
}

void TReplacementFile::KeepPermissionsOf(const struct stat& source) {
  mode_ = source.st_mode & kPermissionBits;
  owner_ = TOwner{source.st_uid, source.st_gid};
}

namespace {

// Whoever may not give the file away still gives it the group when it is one
// of theirs; a file system without owners keeps what it has.
void GiveOwner(int fd, uid_t user, gid_t group) {
  if (::fchown(fd, user, group) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), group);
}

}  // namespace

void TReplacementFile::ApplyPermissions() {
  const int fd = stream_.Handle();
  const auto setMode = [&](mode_t mode) {
    if (::fchmod(fd, mode) != 0) RaiseErrno([&] { return "cannot set the permissions of " + TempName(); });
  };
  // Owner and group before the mode: a change of owner may clear mode bits.
  if (owner_) GiveOwner(fd, owner_->user, owner_->group);
  if (mode_) return setMode(*mode_);
  struct stat old {};
  if (permissions_ == TPermissions::KeepDestination && ::lstat(destination_.c_str(), &old) == 0 &&
      S_ISREG(old.st_mode)) {
    GiveOwner(fd, old.st_uid, old.st_gid);
    return setMode(old.st_mode & kPermissionBits);
  }
  if (newMode_) return setMode(*newMode_);
  if (BeginsLikeAProgram()) setMode(newFileMode_);
}

void TFolderSyncs::Add(const std::string& folder) {
  // A folder named through a descriptor (/proc/self/fd/N) is kept under the
  // name it has now: the descriptor may be closed before the flush.
  std::string kept = folder;
  if (folder.starts_with("/proc/self/fd/")) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::read_symlink(folder, error);
    if (!error) kept = real.string();
  }
  if (std::find(folders_.begin(), folders_.end(), kept) == folders_.end()) folders_.push_back(kept);
}

void TFolderSyncs::Sync() {
  for (const std::string& folder : folders_) SyncFolder(folder);
  folders_.clear();
}

void TReplacementFile::Commit() {
  CommitContent();
  SyncFolder(platform::FolderPart(destination_));
}

void TReplacementFile::Commit(TFolderSyncs& folderSyncs) {
  CommitContent();
  folderSyncs.Add(platform::FolderPart(destination_));
}

void TReplacementFile::Flush() {
  ApplyPermissions();
  if (::fsync(stream_.Handle()) != 0) RaiseErrno([&] { return "cannot flush " + TempName(); });
  flushed_ = true;
}

void TReplacementFile::CommitUnflushed() {
  if (!flushed_) ApplyPermissions();
  Rename();
}

void SyncFileSystemOf(const std::string& folder) {
  const platform::TFileDescriptor fd =
      platform::OpenFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  if (!fd.IsOpen() || ::syncfs(fd.Get()) != 0)
    RaiseErrno([&] { return "cannot flush the files written in " + folder; });
}

void TReplacementFile::CommitContent() {
  if (!flushed_) Flush();
  Rename();
}

void TReplacementFile::Rename() {
  // The name is trusted only once it is shown to lead to what was written.
  if (!TempNameIsOurs()) Raise(EEXIST, "another file stands at " + TempName());
  // Renamed while still open and locked, so that no cleaner takes it meanwhile.
  if (::rename(TempName().c_str(), destination_.c_str()) != 0)
    RaiseErrno([&] { return "cannot replace " + destination_; });
  committed_ = true;
  // Flushed before (or left to a batch's flush): closing loses nothing.
  stream_.Descriptor().Close();
}

void WriteReplacement(const std::string& destination, TPermissions permissions,
                      const std::function<void(TFileStream&)>& write, TDurability durability,
                      std::optional<mode_t> newFileMode) {
  std::optional<TReplacementFile> file;
  AsFileCreation(destination, [&] { file.emplace(destination, permissions); });
  if (newFileMode) file->SetNewFileMode(*newFileMode);
  write(file->Stream());
  AsFileCreation(destination, [&] {
    if (durability == TDurability::FlushedWithBatch) file->CommitUnflushed();
    else file->Commit();
  });
}

void ReplaceFileContents(const std::string& destination, const std::string& bytes,
                         TPermissions permissions) {
  TReplacementFile file(destination, permissions);
  file.Stream().WriteBuffer(bytes.data(), bytes.size());
  file.Commit();
}

void ReplaceByCopy(const std::string& destination, const std::string& source) {
  platform::TFileDescriptor fd = platform::OpenRegularFile(source, O_RDONLY, platform::TLinkAtName::Refuse);
  if (!fd.IsOpen()) throw FileOpenError(source, errno);
  TFileStream from(std::move(fd), source);
  struct stat info {};
  if (::fstat(from.Handle(), &info) != 0) throw StreamReadError(errno);
  TReplacementFile copy(destination, TPermissions::NewFile);
  copy.KeepPermissionsOf(info);
  copy.Stream().CopyUntilEnd(from);
  copy.Commit();
}

bool FolderRefusesReplacement(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == EXDEV;
}

void RewriteInPlace(int fd, const std::string& bytes, const std::string& oldBytes) {
  if (!bytes.empty() && ::fallocate(fd, 0, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    const int error = errno;
    // The room may be taken in part: the file keeps its old length.
    (void)::ftruncate(fd, static_cast<off_t>(oldBytes.size()));
    Raise(error, "no room to rewrite the file");
  }
  try {
    WriteWhole(fd, bytes);
  } catch (const std::system_error&) {
    try {
      WriteWhole(fd, oldBytes);
    } catch (const std::system_error&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

}  // namespace qy
