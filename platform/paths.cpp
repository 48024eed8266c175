/*
 * Splits and joins "/"-separated paths by string search alone, never touching the file system;
 * ChildPath builds on WithFinalSlash.
 */
#include "platform/paths.h"

namespace qy::platform {

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Cutting at slash + 1 keeps the slash: "a/b/c" gives "a/b/", "/c" gives "/".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path, std::string_view separators) {
  const std::size_t cut = path.find_last_of(separators);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithFinalSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The size > 1 check leaves the root "/" intact: "a//" gives "a", "/" stays "/".
std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : WithFinalSlash(folder) + name;
}

}  // namespace qy::platform
