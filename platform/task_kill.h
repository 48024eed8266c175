// Ending this user's processes by the name of their program file, as
// "taskkill /IM name /F" does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qy::platform {

// A running process held through a process descriptor: a signal sent through
// it reaches this process, never a later one that was given the same number.
class TProcessHandle {
 public:
  TProcessHandle(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~TProcessHandle();
  TProcessHandle(TProcessHandle&& other) noexcept;
  TProcessHandle& operator=(TProcessHandle&& other) noexcept;
  TProcessHandle(const TProcessHandle&) = delete;
  TProcessHandle& operator=(const TProcessHandle&) = delete;

  pid_t Pid() const { return pid_; }
  int Fd() const { return fd_; }

 private:
  pid_t pid_;
  int fd_;
};

// The base name of the process's program file (/proc/PID/exe) without a
// trailing " (deleted)"; empty when it cannot be read.
std::string ImageNameOf(pid_t pid);

// The processes whose real user is this process's real user and whose image
// name is imageName, byte for byte. This process is never among them.
std::vector<TProcessHandle> FindUserProcesses(const std::string& imageName);

struct TTaskKillResult {
  std::size_t ended = 0;      // killed and gone
  std::size_t remaining = 0;  // still there when the patience ran out
};

// Kills the processes of FindUserProcesses (SIGKILL) and waits until they are
// gone, at most for patience.
TTaskKillResult EndUserProcesses(const std::string& imageName, std::chrono::milliseconds patience);

}  // namespace qy::platform
