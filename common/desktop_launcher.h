// Desktop shortcuts: a freedesktop launcher ("<link name>.desktop", mode 0755)
// in the user's desktop folder that starts a program.
#pragma once

#include <string>

namespace qy {

// Puts a launcher for the program targetPath on the desktop, named linkName +
// ".desktop"; "\" or "/" in linkName name a folder below the desktop, which
// must exist. The launcher's Name is description, its Path workingFolder, and
// its Icon iconPath when withIcon; the link name and the description are text
// of the system code page, written as UTF-8 (system_text.h), the paths as the
// bytes they are. It replaces a file of the same name, and is
// marked trusted through gio when gio can be started.
// An empty linkName, or one that would lead out of the desktop folder (an
// absolute path, a ".." part), makes nothing. A launcher that cannot be
// written is not made and nothing is reported, as with any other failure to
// save it.
void CreateShortcut(const std::string& linkName, const std::string& workingFolder,
                    const std::string& description, const std::string& iconPath, bool withIcon,
                    const std::string& targetPath);

}  // namespace qy
