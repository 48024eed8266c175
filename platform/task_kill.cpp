#include "platform/task_kill.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/paths.h"
#include "platform/running_program.h"

namespace qy::platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Called through syscall(): this C library's header declares them without C linkage.
int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void KillThrough(int processFd) { ::syscall(SYS_pidfd_send_signal, processFd, SIGKILL, nullptr, 0); }

std::string ProcEntry(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

std::optional<uid_t> RealUserOf(pid_t pid) {
  std::ifstream status(ProcEntry(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    unsigned long long real = 0;
    if (fields >> real) return static_cast<uid_t>(real);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<pid_t> PidOfEntry(const std::string& name) {
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(name));
}

// Whether the process that now has this number is one to end; asked after the
// descriptor was opened, so that the answer is about the process it holds.
bool IsUserProcessNamed(pid_t pid, const std::string& imageName) {
  if (ImageNameOf(pid) != imageName) return false;
  const auto user = RealUserOf(pid);
  return user && *user == ::getuid();
}

// Waits until every process is gone or the deadline passed; returns how many are left.
std::size_t AwaitEnd(const std::vector<TProcessHandle>& processes, Clock::time_point deadline) {
  std::vector<pollfd> waiting;
  for (const auto& process : processes) waiting.push_back({process.fd.Get(), POLLIN, 0});
  while (!waiting.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
  }
  return waiting.size();
}

}  // namespace

std::string ImageNameOf(pid_t pid) { return NamePart(ProgramFileOf(pid)); }

std::vector<TProcessHandle> FindUserProcesses(const std::string& imageName) {
  std::vector<TProcessHandle> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto pid = PidOfEntry(entry.path().filename().string());
    if (!pid || *pid == ::getpid()) continue;
    TFileDescriptor fd(OpenProcessDescriptor(*pid));
    if (!fd.IsOpen()) continue;  // gone already
    if (IsUserProcessNamed(*pid, imageName)) found.push_back({*pid, std::move(fd)});
  }
  return found;
}

TTaskKillResult EndUserProcesses(const std::string& imageName, std::chrono::milliseconds patience) {
  std::vector<TProcessHandle> processes = FindUserProcesses(imageName);
  // The process that started this one may be ending by itself already (an
  // updater starts its batch as its last act): it is given the patience to
  // end before it is killed.
  for (auto at = processes.begin(); at != processes.end(); ++at) {
    if (at->pid != ::getppid()) continue;
    std::vector<TProcessHandle> starter;
    starter.push_back(std::move(*at));
    AwaitEnd(starter, Clock::now() + patience);
    *at = std::move(starter.front());
  }
  const auto deadline = Clock::now() + patience;
  for (const auto& process : processes) KillThrough(process.fd.Get());
  TTaskKillResult result;
  result.remaining = AwaitEnd(processes, deadline);
  return result;
}

}  // namespace qy::platform
