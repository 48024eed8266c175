// A folder's entries as the programs list them: sorted by name, byte by byte,
// so that what comes first is the same on every machine, with what each entry
// is, and what it leads to when it is a link.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qy::platform {

struct TFolderEntry {
  std::string Name;
  bool IsLink = false;          // the entry itself is a symbolic link
  bool IsFolder = false;        // the entry itself is a folder (a link never is)
  bool LeadsToFolder = false;   // a folder, or a link to one
  bool IsRegularFile = false;   // a regular file, or a link to one
};

// Every entry but "." and "..", sorted by name; nothing when the folder
// cannot be listed.
std::optional<std::vector<TFolderEntry>> ListFolder(const std::string& folder);

// Whether the folder holds a folder (itself one, never a link to one) whose
// name accepts; false when the folder cannot be listed. Stops at the first,
// in the order the file system gives them.
bool HasSubfolder(const std::string& folder, const std::function<bool(const std::string& name)>& accepts);

}  // namespace qy::platform
