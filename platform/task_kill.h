// Ending this user's processes by the name of their program file, as
// "taskkill /IM name /F" does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace qy::platform {

// A running process held through a process descriptor: a signal sent through
// it reaches this process, never a later one that was given the same number.
struct TProcessHandle {
  pid_t pid;
  TFileDescriptor fd;
};

// The base name of the process's program file (/proc/PID/exe) without a
// trailing " (deleted)"; empty when it cannot be read.
std::string ImageNameOf(pid_t pid);

// The processes whose real user is this process's real user and whose image
// name is imageName, byte for byte. This process is never among them.
std::vector<TProcessHandle> FindUserProcesses(const std::string& imageName);

struct TTaskKillResult {
  std::size_t remaining = 0;  // killed but still there when the patience ran out
};

// Kills the processes of FindUserProcesses (SIGKILL) and waits until they are
// gone, at most for patience. The process that started this one, when it is
// among them, is first given patience to end by itself.
TTaskKillResult EndUserProcesses(const std::string& imageName, std::chrono::milliseconds patience);

}  // namespace qy::platform
