// What a player waits for when the updater starts and ends: the real program
// (build/QyUpdater, as QeUpdater.exe beside a settings file made from the
// sample skin), offscreen and under Xvfb, in interleaved repetitions, min and
// median in milliseconds:
//
//   start to window shown        the first full flush of the 600 x 400 window
//                                (Qt's painting log, read as it comes)
//   start to silent end          no settings file in the current folder; a
//                                settings file of 0 bytes; one whose trailer is
//                                damaged
//   close to process gone        SIGTERM (a close as the close box does) to the
//                                end of the process, once before the news view
//                                has started and once after its first page
//
//   build/updater_start_bench [repetitions [program]]
//
// program (default: build/QyUpdater) lets another build of the updater be
// measured the same way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/release_files.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/sandbox.h"
#include "fixtures/skin_pack.h"
#include "fixtures/test_helpers.h"
#include "fixtures/x_server.h"

extern char** environ;

namespace qy::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

// The updater as a process of its own, its standard error read line by line
// as it comes, each line with the moment it arrived.
class TUpdaterProcess {
 public:
  TUpdaterProcess(const std::string& program, const std::string& folder,
                  const std::vector<std::string>& environment) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) variables.emplace_back(*v);
    for (const std::string& set : environment) variables.push_back(set);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    started_ = Clock::now();
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) Fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    errors_ = ends[0];
  }
  ~TUpdaterProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (errors_ >= 0) ::close(errors_);
  }

  Clock::time_point Started() const { return started_; }

  // Reads until a line holds part; the moment it came, or nothing at the
  // limit or at the end of the output.
  std::optional<Clock::time_point> WaitForLine(const std::string& part, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.find(part) != std::string::npos) return pendingSince_;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd watch{errors_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
      char bytes[65536];
      const ssize_t got = ::read(errors_, bytes, sizeof bytes);
      if (got <= 0) return std::nullopt;
      pendingSince_ = Clock::now();
      pending_.append(bytes, static_cast<std::size_t>(got));
    }
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // Waits for the end (the output read and dropped meanwhile); its moment.
  std::optional<Clock::time_point> WaitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        const auto at = Clock::now();
        pid_ = -1;
        return at;
      }
      pollfd watch{errors_, POLLIN, 0};
      if (::poll(&watch, 1, 1) > 0) {
        char bytes[65536];
        if (::read(errors_, bytes, sizeof bytes) <= 0) {
          // Output closed: the end is near; wait for it without the pipe.
          std::this_thread::sleep_for(200us);
        }
      }
    }
    return std::nullopt;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
  }

  pid_t pid_ = -1;
  int errors_ = -1;
  Clock::time_point started_;
  std::string pending_;
  Clock::time_point pendingSince_;
};


// The sample skin's pack, followed by a settings list whose one mirror refuses
// (the automatic run fails at once) and whose news page lies on disk.
std::string SettingsFileBytes(const test::Sandbox& sandbox) {
  const std::string skin = BuildFolder() + "/sample-skin/";
  test::TPackContent entries;
  for (const char* name : {"skinparam", "fr_back.bmp", "updater.ico", "cl_normal.bmp", "cl_hover.bmp",
                           "cl_pressed.bmp", "se_normal.bmp", "se_hover.bmp", "se_pressed.bmp",
                           "st_normal.bmp", "st_hover.bmp", "st_pressed.bmp", "ca_normal.bmp",
                           "ca_hover.bmp", "ca_pressed.bmp", "fu_normal.bmp", "fu_hover.bmp",
                           "fu_pressed.bmp"}) {
    entries.emplace_back(name, test::ReadFileBytes(skin + name));
  }
  const std::string pack = test::ReadFileBytes(test::WriteSkinPack(sandbox, "skin.pack", entries));
  test::WriteFileBytes(sandbox.Path("news.html"), "<html><body><h1>News</h1></body></html>");
  WriteSettingsList(sandbox.Path("settings.lst"),
                    TSettingsList{"file://" + sandbox.Path("news.html"), "none", "game",
                                  {"http://127.0.0.1:9/|Nobody"}});
  const std::string list = test::Bzip2Compressed(test::ReadFileBytes(sandbox.Path("settings.lst")));
  return pack + list + test::Le32(static_cast<std::int64_t>(list.size()));
}

struct TPlatform {
  std::string name;
  std::vector<std::string> environment;
};

class TStartBench {
 public:
  TStartBench(const test::Sandbox& sandbox, const std::string& program) : sandbox_(sandbox) {
    fs::create_directories(Client());
    fs::create_directories(sandbox.Path("elsewhere"));
    fs::copy_file(program, Program(), fs::copy_options::overwrite_existing);
    settings_ = SettingsFileBytes(sandbox);
    test::WriteFileBytes(Client() + "/QeUpdater.qys", settings_);
  }

  // Start to the first flush of the whole window; then the close, at once or
  // after the news page.
  void WindowRun(const TPlatform& platform, bool afterNews) {
    TUpdaterProcess updater(Program(), Client(), platform.environment);
    const auto shown = updater.WaitForLine("Flushing QRegion(0,0 600x400) of", 20s);
    if (!shown) return Missed(platform, "window shown");
    Record(platform, "start to window shown", MillisecondsBetween(updater.Started(), *shown));
    if (afterNews) {
      // The automatic run comes a second after the start, with the news view.
      if (!updater.WaitForLine("Update Failed", 20s)) return Missed(platform, "the run's end");
      std::this_thread::sleep_for(1500ms);
    } else {
      std::this_thread::sleep_for(200ms);
    }
    const auto asked = Clock::now();
    updater.Signal(SIGTERM);
    const auto gone = updater.WaitForEnd(30s);
    if (!gone) return Missed(platform, "process gone");
    Record(platform, afterNews ? "close to gone, after the news" : "close to gone, before the news",
           MillisecondsBetween(asked, *gone));
  }

  void SilentEnd(const TPlatform& platform, const std::string& what, const std::string& folder,
                 const std::string& settingsBytes) {
    test::WriteFileBytes(Client() + "/QeUpdater.qys", settingsBytes);
    TUpdaterProcess updater(Program(), folder, platform.environment);
    const auto gone = updater.WaitForEnd(5s);
    test::WriteFileBytes(Client() + "/QeUpdater.qys", settings_);
    if (!gone) return Missed(platform, what + " within 5 s");
    Record(platform, what, MillisecondsBetween(updater.Started(), *gone));
  }

  void Repetition(const TPlatform& platform) {
    WindowRun(platform, false);
    SilentEnd(platform, "start to end, no settings file", sandbox_.Path("elsewhere"), settings_);
    SilentEnd(platform, "start to end, settings of 0 bytes", Client(), "");
    std::string damaged = settings_;
    damaged.replace(damaged.size() - 4, 4, test::Le32(damaged.size() + 10));
    SilentEnd(platform, "start to end, damaged trailer", Client(), damaged);
    WindowRun(platform, true);
  }

  void Print() const {
    for (const auto& [platform, figures] : figures_) {
      std::printf("%s:\n", platform.c_str());
      for (const std::string& what : order_) {
        const auto found = figures.find(what);
        if (found == figures.end()) continue;
        std::printf("  %-36s min %7.1f ms   median %7.1f ms   (%zu runs)\n", what.c_str(), Min(found->second),
                    Median(found->second), found->second.size());
      }
    }
  }

 private:
  std::string Client() const { return sandbox_.Path("client"); }
  std::string Program() const { return Client() + "/QeUpdater.exe"; }

  void Record(const TPlatform& platform, const std::string& what, double milliseconds) {
    if (std::find(order_.begin(), order_.end(), what) == order_.end()) order_.push_back(what);
    figures_[platform.name][what].push_back(milliseconds);
  }
  static void Missed(const TPlatform& platform, const std::string& what) {
    std::fprintf(stderr, "%s: %s did not come\n", platform.name.c_str(), what.c_str());
  }

  const test::Sandbox& sandbox_;
  std::string settings_;
  std::vector<std::string> order_;
  std::map<std::string, std::map<std::string, std::vector<double>>> figures_;
};

}  // namespace
}  // namespace qy::bench

int main(int argc, char** argv) {
  using namespace qy::bench;
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::string program = argc > 2 ? std::string(argv[2]) : BuildFolder() + "/QyUpdater";
  const qy::test::Sandbox sandbox;
  TStartBench bench(sandbox, program);
  qy::test::TXServer server;

  // The painting log tells the first flush; WebEngine's sandbox cannot run as root.
  std::vector<std::string> common{"QT_LOGGING_RULES=qt.widgets.painting=true"};
  if (::geteuid() == 0) common.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  std::vector<TPlatform> platforms{{"offscreen", common}};
  platforms.front().environment.push_back("QT_QPA_PLATFORM=offscreen");
  if (!server.Display().empty()) {
    TPlatform x11{"Xvfb (xcb)", common};
    x11.environment.push_back("QT_QPA_PLATFORM=xcb");
    x11.environment.push_back("DISPLAY=" + server.Display());
    platforms.push_back(x11);
  } else {
    std::printf("Xvfb is missing: offscreen only\n");
  }

  std::printf("%s beside the sample skin; %d repetitions, interleaved; load average at the start: %s",
              program.c_str(), repetitions, qy::test::ReadFileBytes("/proc/loadavg").c_str());
  for (int i = 0; i < repetitions; ++i) {
    for (const TPlatform& platform : platforms) bench.Repetition(platform);
  }
  bench.Print();
  return 0;
}
