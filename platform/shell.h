// Shell services: the user's folders, deleting a folder tree.
#pragma once

#include <string>

namespace qy::platform {

// The user's configuration folder, without a final "/": $XDG_CONFIG_HOME when
// it is an absolute path, else $HOME/.config; empty when neither is known.
std::string ConfigFolder();

// The user's desktop folder, without a final "/": XDG_DESKTOP_DIR of
// user-dirs.dirs in the configuration folder ("$HOME/..." or an absolute
// path), else $HOME/Desktop; empty when there is no home folder. The folder
// is named, not made: it may not exist.
std::string DesktopFolder();

// Deletes the folder and everything in it; symbolic links are removed, never
// followed. Whatever cannot be deleted is left; nothing is reported.
void DeleteFolderTree(const std::string& folder);

}  // namespace qy::platform
