#include "platform/shell.h"

#include <filesystem>
#include <system_error>

namespace qy::platform {

void DeleteFolderTree(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace qy::platform
