#include "platform/hosts_folder.h"

#include <cstdlib>

namespace qy::platform {

std::string HostsFolder() {
  const char* named = std::getenv("QY_HOSTS_DIR");
  std::string folder = (named && *named) ? named : "/etc";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace qy::platform
