// The shell's folder browser for file-system folders.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace qy::ui {

// Asks for a folder, starting in the user's home folder with none chosen.
// Gives the chosen folder's full path (no final "/" but for the root), or
// nothing when the user cancels.
std::optional<std::string> BrowseForFolder(QWidget* parent, const std::string& title);

}  // namespace qy::ui
