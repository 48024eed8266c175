#include "platform/running_program.h"

#include <unistd.h>

#include <climits>

namespace qy::platform {

std::string WithoutDeletedMark(const std::string& path) {
  static const std::string kMark = " (deleted)";
  return path.ends_with(kMark) ? path.substr(0, path.size() - kMark.size()) : path;
}

std::string RunningProgramFile() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return WithoutDeletedMark(std::string(path, static_cast<std::size_t>(length)));
}

}  // namespace qy::platform
