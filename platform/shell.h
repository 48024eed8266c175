// Shell services: deleting a folder tree.
#pragma once

#include <string>

namespace qy::platform {

// Deletes the folder and everything in it; symbolic links are removed, never
// followed. Whatever cannot be deleted is left; nothing is reported.
void DeleteFolderTree(const std::string& folder);

}  // namespace qy::platform
