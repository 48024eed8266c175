#include "common/desktop_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/system_text.h"
#include "platform/paths.h"
#include "platform/shell.h"

extern char** environ;

namespace qy {

namespace {

constexpr mode_t kLauncherMode = 0755;
constexpr auto kTrustMarkLimit = std::chrono::seconds(5);

// The launcher's path below the desktop: the link name with "\" as "/" and
// ".desktop" added; nothing when it would lead out of the desktop folder.
std::optional<std::string> LauncherRelativePath(const std::string& linkName) {
  std::string path = linkName + ".desktop";
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    if (path.compare(from, slash == std::string::npos ? slash : slash - from, "..") == 0)
      return std::nullopt;
    if (slash == std::string::npos) return path;
    from = slash + 1;
  }
}

// A value of the string type: backslash, line breaks and tabs as escapes, and
// a leading space kept as "\s".
std::string StringValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case ' ': value += value.empty() ? "\\s" : " "; break;
      default: value += c;
    }
  }
  return value;
}

// The program as the one quoted argument of an Exec line: in double quotes,
// with '"', '`', '$' and '\' escaped by a backslash, and '%' doubled so that
// it is no field code. The string escapes are applied to the result after.
std::string QuotedExecArgument(const std::string& program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string LauncherText(const std::string& description, const std::string& targetPath,
                         const std::string& workingFolder, const std::string* iconPath) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  // The name is text of the settings file, shown by the desktop: UTF-8. The
  // paths name files on this system and stay the bytes they are.
  text += "Name=" + StringValue(SystemTextToUtf8(description)) + "\n";
  text += "Exec=" + StringValue(QuotedExecArgument(targetPath)) + "\n";
  text += "Path=" + StringValue(workingFolder) + "\n";
  if (iconPath) text += "Icon=" + StringValue(*iconPath) + "\n";
  return text;
}

void WaitAWhile(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kTrustMarkLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Desktops that run only launchers marked as trusted (GNOME's) read the mark
// that "gio set <file> metadata::trusted true" sets. Where gio is missing or
// fails, the launcher stays as it is.
void MarkTrusted(const std::string& file) {
  std::vector<std::string> args{"gio", "set", file, "metadata::trusted", "true"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&quiet, STDERR_FILENO + 1);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "gio", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc == 0) WaitAWhile(pid);
}

}  // namespace

void CreateShortcut(const std::string& linkName, const std::string& workingFolder,
                    const std::string& description, const std::string& iconPath, bool withIcon,
                    const std::string& targetPath) {
  if (linkName.empty()) return;
  const std::string desktop = platform::DesktopFolder();
  const std::optional<std::string> relative = LauncherRelativePath(SystemTextToUtf8(linkName));
  if (desktop.empty() || !relative) return;
  const std::string file = platform::ChildPath(desktop, *relative);
  const std::string text =
      LauncherText(description, targetPath, workingFolder, withIcon ? &iconPath : nullptr);
  try {
    TReplacementFile launcher(file, TPermissions::NewFile);
    launcher.Stream().WriteBuffer(text.data(), text.size());
    // The launcher is a program for the desktop: it gets the execute bits,
    // given through the temporary's own descriptor at Commit.
    launcher.SetMode(kLauncherMode);
    launcher.Commit();
  } catch (const std::system_error&) {
    return;
  } catch (const EStreamError&) {
    return;
  }
  MarkTrusted(file);
}

}  // namespace qy
