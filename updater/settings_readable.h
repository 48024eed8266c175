// Whether the updater's settings file can be read at all, decided before
// anything of the windows is loaded: a file that cannot be read ends the
// program silently, as a settings list or a skin description that cannot be
// read does, with no window and nothing saved.
#pragma once

#include <string>

namespace qy::updater {

// True when the pack at the head of the file gives a skin description of at
// least one line and the file's trailer block (the settings list) reads. A
// file that is missing, is no regular file, is cut short or holds damaged
// compressed data in either gives false; nothing is reported.
bool SettingsFileReadable(const std::string& settingsFile);

}  // namespace qy::updater
