// Folders below a root folder, reached one name at a time from the root's
// descriptor: each name is opened with O_NOFOLLOW | O_DIRECTORY from the
// folder before it, so a link or a file placed at any name on the way is
// never gone through, and a missing folder is made in the folder before it.
// Each folder found is named through its own descriptor (/proc/self/fd/N):
// files made, renamed or removed by that name land in that very folder,
// whatever is moved or linked meanwhile.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/file_descriptor.h"

namespace qy::platform {

// The name that a person knows a path by: one named through a folder's
// descriptor ("/proc/self/fd/N/rest") as that folder's own name followed by
// rest; any other path as it is.
std::string KnownName(const std::string& path);

class TFolderBeneath {
 public:
  explicit TFolderBeneath(TFileDescriptor fd);
  // The folder's name through its descriptor, valid while this object lives.
  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_.Get(); }

 private:
  TFileDescriptor fd_;
  std::string path_;
};

class TFoldersBeneath {
 public:
  // root is trusted as it is (a link at it is followed); it is opened at the
  // first use.
  explicit TFoldersBeneath(std::string root);

  // The folder at relative, names separated by "/" ("" is the root itself),
  // the missing ones made (mode 0777 less the umask) when create is set.
  // Raises std::system_error naming the path: ENOTDIR (or ELOOP) for a link
  // or a file on the way, ENOENT for a missing folder without create, EINVAL for
  // an empty, "." or ".." name. Thread-safe; the most recent folders are kept
  // open for the next callers.
  std::shared_ptr<const TFolderBeneath> Folder(const std::string& relative, bool create);

 private:
  std::shared_ptr<const TFolderBeneath> Walk(const std::string& relative, bool create);

  static constexpr std::size_t kKeptOpen = 32;
  const std::string root_;
  std::mutex mutex_;
  TFileDescriptor rootFd_;
  std::list<std::pair<std::string, std::shared_ptr<const TFolderBeneath>>> recent_;  // newest first
};

}  // namespace qy::platform
