#include "platform/shell.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/paths.h"
#include "platform/regular_file.h"

namespace qy::platform {

namespace {

constexpr std::size_t kMaxUserDirsFile = 64 * 1024;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  const std::string home = Variable("HOME");
  return home.empty() ? home : WithoutFinalSlashes(home);
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The folder of one user-dirs.dirs line of the form NAME="$HOME/..." or
// NAME="/...", the way the file is written for the shell: a backslash keeps
// the next byte as it is. Nothing for any other line.
std::optional<std::string> UserDirOfLine(std::string_view line, std::string_view name,
                                         const std::string& home) {
  line = SkipBlanks(line);
  if (!line.starts_with(name)) return std::nullopt;
  line = SkipBlanks(line.substr(name.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = SkipBlanks(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);

  std::string folder;
  constexpr std::string_view kHome = "$HOME";
  if (line.starts_with(kHome) && (line.size() == kHome.size() || line[kHome.size()] == '/' ||
                                  line[kHome.size()] == '"')) {
    if (home.empty()) return std::nullopt;
    folder = home;
    line.remove_prefix(kHome.size());
  } else if (!line.starts_with('/')) {
    return std::nullopt;  // relative folders are not allowed there
  }
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '"') return WithoutFinalSlashes(folder);
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    folder += line[at];
  }
  return std::nullopt;  // no closing quote
}

// The last valid line for the name in the file wins, as with the shell.
std::optional<std::string> UserDir(const std::string& file, std::string_view name,
                                   const std::string& home) {
  const std::optional<std::string> text = ReadRegularFile(file, kMaxUserDirsFile);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (auto folder = UserDirOfLine(line, name, home)) found = std::move(folder);
  }
  return found;
}

}  // namespace

std::string ConfigFolder() {
  const std::string named = Variable("XDG_CONFIG_HOME");
  if (named.starts_with('/')) return WithoutFinalSlashes(named);
  const std::string home = HomeFolder();
  return home.empty() ? home : home + "/.config";
}

std::string DesktopFolder() {
  const std::string home = HomeFolder();
  const std::string config = ConfigFolder();
  if (!config.empty()) {
    if (auto folder = UserDir(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR", home)) return *folder;
  }
  return home.empty() ? home : home + "/Desktop";
}

void DeleteFolderTree(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace qy::platform
