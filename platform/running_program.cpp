#include "platform/running_program.h"

#include <filesystem>
#include <system_error>

namespace qy::platform {

namespace {

// Where the /proc link of a process's program leads, without the deleted mark.
std::string ProgramFileBehind(const std::string& exeLink) {
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink(exeLink, ec).string();
  if (ec) return "";
  return WithoutDeletedMark(target);
}

}  // namespace

std::string WithoutDeletedMark(const std::string& path) {
  static const std::string kMark = " (deleted)";
  return path.ends_with(kMark) ? path.substr(0, path.size() - kMark.size()) : path;
}

std::string ProgramFileOf(pid_t pid) { return ProgramFileBehind("/proc/" + std::to_string(pid) + "/exe"); }

std::string RunningProgramFile() { return ProgramFileBehind("/proc/self/exe"); }

}  // namespace qy::platform
