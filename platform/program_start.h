// Starting a program as a process of its own: no shell, no quoting, not waited for.
#pragma once

#include <string>
#include <vector>

namespace qy::platform {

// Starts the program file with the given arguments and extra environment
// entries ("NAME=value"); returns false when it could not be started.
bool StartProgram(const std::string& path, const std::vector<std::string>& args = {},
                  const std::vector<std::string>& extraEnv = {});

}  // namespace qy::platform
