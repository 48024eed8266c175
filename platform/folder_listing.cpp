/*
 * Reads a folder with readdir, drops "." and "..", sorts the names by std::string comparison,
 * which orders raw bytes, and only then describes each name with lstat, plus stat for a link.
 * HasSubfolder reads unsorted and stops at the first match, trusting readdir's entry type and
 * asking lstat only when that type is unknown.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/paths.h"

namespace qy::platform {

namespace {

// Owns the DIR stream so that every return path closes it; Get is null when opendir failed.
class FolderHandle {
 public:
  explicit FolderHandle(const std::string& folder) : dir_(::opendir(folder.c_str())) {}
  ~FolderHandle() {
    if (dir_) ::closedir(dir_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  DIR* Get() const { return dir_; }

 private:
  DIR* dir_;
};

TFolderEntry Describe(const std::string& folder, std::string name) {
  TFolderEntry entry;
  const std::string path = ChildPath(folder, name);
  entry.Name = std::move(name);
  struct stat itself {};
  // When lstat fails, the entry keeps its name and every flag stays false.
  if (::lstat(path.c_str(), &itself) != 0) return entry;
  entry.IsLink = S_ISLNK(itself.st_mode);
  entry.IsFolder = S_ISDIR(itself.st_mode);
  // Only a link leads somewhere other than to itself.
  struct stat target = itself;
  // For anything but a link, target stays the lstat result, so LeadsToFolder equals IsFolder; a
  // link whose target cannot be stat'ed keeps only IsLink.
  if (entry.IsLink && ::stat(path.c_str(), &target) != 0) return entry;
  entry.LeadsToFolder = S_ISDIR(target.st_mode);
  entry.IsRegularFile = S_ISREG(target.st_mode);
  return entry;
}

}  // namespace

std::optional<std::vector<TFolderEntry>> ListFolder(const std::string& folder) {
  const FolderHandle handle(folder);
  if (!handle.Get()) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* found = ::readdir(handle.Get())) {
    const std::string name = found->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<TFolderEntry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) entries.push_back(Describe(folder, std::move(name)));
  return entries;
}

bool HasSubfolder(const std::string& folder, const std::function<bool(const std::string& name)>& accepts) {
  const FolderHandle handle(folder);
  if (!handle.Get()) return false;
  while (const dirent* found = ::readdir(handle.Get())) {
    const std::string name = found->d_name;
    if (name == "." || name == ".." || !accepts(name)) continue;
    // A link is reported as DT_LNK, never DT_DIR, and lstat does not follow it, so a link to a
    // folder never counts.
    if (found->d_type == DT_DIR) return true;
    if (found->d_type != DT_UNKNOWN) continue;
    // A file system that does not say what its entries are.
    struct stat itself {};
    if (::lstat(ChildPath(folder, name).c_str(), &itself) == 0 && S_ISDIR(itself.st_mode)) return true;
  }
  return false;
}

}  // namespace qy::platform
