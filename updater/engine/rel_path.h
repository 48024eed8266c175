// Whether a relative path from the update list stays inside the client folder.
#pragma once

#include <string>

namespace qy {

// False for a path that starts with "\" or "/", holds a drive colon, or has a
// ".." component between the separators "\" or "/".
bool IsInsideClientFolder(const std::string& relPath);

}  // namespace qy
