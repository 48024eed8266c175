#include "platform/program_start.h"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace qy::platform {

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& setEnv,
                                          const std::vector<std::string>& unsetEnv) {
  std::vector<std::string> dropped = unsetEnv;
  for (const std::string& entry : setEnv) dropped.push_back(NameOf(entry));
  std::vector<std::string> entries(setEnv);
  for (char** e = environ; e && *e; ++e) {
    if (!Listed(dropped, NameOf(*e))) entries.emplace_back(*e);
  }
  return entries;
}

bool StartProgram(const std::string& path, const TProgramStart& how) {
  std::vector<std::string> argvStore{path};
  std::vector<std::string> envStore = ChildEnvironment(how.setEnv, how.unsetEnv);
  std::vector<char*> argv = Pointers(argvStore);
  std::vector<char*> envp = Pointers(envStore);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input, output and error only: whatever else this process holds
  // open (the window system's, the web view's, a library's that lacks
  // close-on-exec) stays with it and ends with it.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!how.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, how.workingFolder.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of its own, so that it outlives the one that started it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

}  // namespace qy::platform
