/*
 * Walks a relative path one name at a time from a duplicate of the root's descriptor, each step an
 * openat on the previous folder, and wraps the last descriptor in a TFolderBeneath. Folder runs
 * this under one mutex and keeps the latest 32 results, newest first, keyed by the exact relative
 * string.
 */
#include "platform/folders_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/paths.h"

namespace qy::platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void RaiseFor(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The folder name inside the one that parent is open on; made first when
// missing and create is set.
TFileDescriptor OpenStep(int parent, const std::string& name, bool create) {
  int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST means the folder appeared in between; the second openat still refuses a link or a
    // file there. On any other failure, the caller reports errno.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return TFileDescriptor();
    fd = ::openat(parent, name.c_str(), kFolderFlags);
  }
  return TFileDescriptor(fd);
}

}  // namespace

std::string KnownName(const std::string& path) {
  static const std::string kThroughDescriptor = "/proc/self/fd/";
  if (!path.starts_with(kThroughDescriptor)) return path;
  // For "/proc/self/fd/7/a/b", slash finds "/a", link is "/proc/self/fd/7" and rest is "/a/b"; if
  // readlink gives "/srv/x", the result is "/srv/x/a/b".
  const std::size_t slash = path.find('/', kThroughDescriptor.size());
  const std::string link = path.substr(0, slash);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // A full buffer may hold a truncated target, and a target without a leading "/" is no path, so
  // both cases keep the input.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/') return path;
  const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
  return std::string(target, static_cast<std::size_t>(length)) + rest;
}

// path_ is built from fd_ after the move, which relies on fd_ being declared before path_.
TFolderBeneath::TFolderBeneath(TFileDescriptor fd)
    : fd_(std::move(fd)), path_("/proc/self/fd/" + std::to_string(fd_.Get())) {}

TFoldersBeneath::TFoldersBeneath(std::string root) : root_(std::move(root)) {}

std::shared_ptr<const TFolderBeneath> TFoldersBeneath::Folder(const std::string& relative, bool create) {
  std::lock_guard lock(mutex_);
  for (auto at = recent_.begin(); at != recent_.end(); ++at) {
    if (at->first != relative) continue;
    recent_.splice(recent_.begin(), recent_, at);
    return recent_.front().second;
  }
  std::shared_ptr<const TFolderBeneath> folder = Walk(relative, create);
  recent_.emplace_front(relative, folder);
  if (recent_.size() > kKeptOpen) recent_.pop_back();
  return folder;
}

std::shared_ptr<const TFolderBeneath> TFoldersBeneath::Walk(const std::string& relative, bool create) {
  if (!rootFd_.IsOpen()) {
    rootFd_ = OpenFile(root_.empty() ? "." : root_, O_RDONLY | O_DIRECTORY);
    if (!rootFd_.IsOpen()) RaiseFor(errno, "cannot open the folder " + root_);
  }
  // The walk works on a duplicate, so rootFd_ stays open; for "" the loop never runs and the
  // result holds this duplicate.
  TFileDescriptor current(::fcntl(rootFd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!current.IsOpen()) RaiseFor(errno, "cannot open the folder " + root_);
  std::size_t from = 0;
  while (from < relative.size()) {
    // For "a/b", "a" and then "b" are opened; a single trailing "/" ends the loop, while "//" or a
    // leading "/" yields an empty name.
    const std::size_t end = std::min(relative.find('/', from), relative.size());
    const std::string name = relative.substr(from, end - from);
    const std::string reached = ChildPath(root_, relative.substr(0, end));
    if (name.empty() || name == "." || name == "..") RaiseFor(EINVAL, "no folder name in " + reached);
    TFileDescriptor next = OpenStep(current.Get(), name, create);
    if (!next.IsOpen()) RaiseFor(errno, "cannot open the folder " + reached);
    current = std::move(next);
    from = end + 1;
  }
  return std::make_shared<const TFolderBeneath>(std::move(current));
}

}  // namespace qy::platform
