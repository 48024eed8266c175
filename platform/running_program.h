// The file of the program that this process runs.
#pragma once

#include <string>

namespace qy::platform {

// The running program's file (/proc/self/exe), with the " (deleted)" that the
// system adds once the file was replaced or removed taken off; empty when it
// cannot be read.
std::string RunningProgramFile();

// The path with the " (deleted)" mark of a /proc link taken off its end.
std::string WithoutDeletedMark(const std::string& path);

}  // namespace qy::platform
