// Starting a program as a process of its own: no shell, no quoting, not waited for.
#pragma once

#include <string>
#include <vector>

namespace qy::platform {

// How a program is started beyond its path.
struct TProgramStart {
  // "NAME=value" entries; each takes the place of an inherited NAME.
  std::vector<std::string> setEnv;
  // Names of inherited variables that the program does not get.
  std::vector<std::string> unsetEnv;
  // The program's current folder; empty: the starter's.
  std::string workingFolder;
};

// The starter's environment as a started program gets it: setEnv's entries
// first, then every inherited entry whose name is neither set nor in unsetEnv.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& setEnv,
                                          const std::vector<std::string>& unsetEnv);

// Starts the program file itself, without arguments (posix_spawn of the path,
// in a process group of its own), with descriptors 0 to 2 alone of this
// process's; returns false when it could not be started.
bool StartProgram(const std::string& path, const TProgramStart& how);

}  // namespace qy::platform
