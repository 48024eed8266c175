// Splitting native paths ("/" between folders) into their folder and name.
#pragma once

#include <string>
#include <string_view>

namespace qy::platform {

// Everything up to and including the last "/"; empty when there is none.
std::string FolderPart(const std::string& path);
// Everything after the last of the separators; the whole path when there is
// none. Format paths, whose folders are joined by "\", pass "/\\".
std::string NamePart(const std::string& path, std::string_view separators = "/");

}  // namespace qy::platform
