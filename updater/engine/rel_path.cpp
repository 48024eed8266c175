/*
 * Rejects a relative path that starts at a separator, names a drive, or has ".." as any component
 * between separators.
 */
#include "updater/engine/rel_path.h"

namespace qy {

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool IsInsideClientFolder(const std::string& relPath) {
  if (!relPath.empty() && IsSeparator(relPath.front())) return false;
  if (relPath.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  // The `<=` lets the component after the last separator be checked too: for "a/..", start 2
  // reaches ".." and the path is refused.
  while (start <= relPath.size()) {
    std::size_t end = start;
    while (end < relPath.size() && !IsSeparator(relPath[end])) ++end;
    if (relPath.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace qy
