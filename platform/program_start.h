// Starting a program as a process of its own: no shell, no quoting, not waited for.
#pragma once

#include <string>
#include <vector>

namespace qy::platform {

// How a program is started beyond its path.
struct TProgramStart {
  std::vector<std::string> args;
  // "NAME=value" entries; each takes the place of an inherited NAME.
  std::vector<std::string> setEnv;
  // Names of inherited variables that the program does not get.
  std::vector<std::string> unsetEnv;
  // The program's current folder; empty: the starter's.
  std::string workingFolder;
};

// Starts the program file itself (posix_spawn of the path, in a process group
// of its own); returns false when it could not be started.
bool StartProgram(const std::string& path, const TProgramStart& how);

// Starts the program file with the given arguments and extra environment
// entries ("NAME=value"); returns false when it could not be started.
bool StartProgram(const std::string& path, const std::vector<std::string>& args = {},
                  const std::vector<std::string>& extraEnv = {});

}  // namespace qy::platform
