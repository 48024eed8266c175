/*
 * Takes the hosts folder from QY_HOSTS_DIR unless it is unset or empty, else "/etc".
 */
#include "platform/hosts_folder.h"

#include <cstdlib>

#include "platform/paths.h"

namespace qy::platform {

std::string HostsFolder() {
  const char* named = std::getenv("QY_HOSTS_DIR");
  return WithoutFinalSlashes((named && *named) ? named : "/etc");
}

}  // namespace qy::platform
