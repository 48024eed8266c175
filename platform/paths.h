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
// The folder with a final "/" (one is added when it has none, or is empty).
std::string WithFinalSlash(std::string folder);
// The path without its final "/"s; the root "/" stays as it is.
std::string WithoutFinalSlashes(std::string path);
// The name within the folder: one "/" between them whether or not the folder
// ends in one. No folder means the current one: the name stays relative,
// never rooted.
std::string ChildPath(const std::string& folder, const std::string& name);

}  // namespace qy::platform
