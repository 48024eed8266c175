// Where the hosts file lives.
#pragma once

#include <string>

namespace qy::platform {

// The folder of the hosts file, without a final "/": the folder named by the
// environment variable QY_HOSTS_DIR when it is set and not empty, else "/etc".
std::string HostsFolder();

}  // namespace qy::platform
