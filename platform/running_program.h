// The file of the program that a process runs.
#pragma once

#include <sys/types.h>

#include <string>

namespace qy::platform {

// The program file of the process (/proc/PID/exe), with the " (deleted)" that
// the system adds once the file was replaced or removed taken off; empty when
// it cannot be read.
std::string ProgramFileOf(pid_t pid);

// The same for this process (/proc/self/exe).
std::string RunningProgramFile();

// The path with the " (deleted)" mark of a /proc link taken off its end.
std::string WithoutDeletedMark(const std::string& path);

}  // namespace qy::platform
