// Whether a settings file loads as the updater loads it at start: the check
// the engine runs on a settings file from the mirror before it replaces the
// working one.
#pragma once

#include <string>

namespace qy::updater {

// Reads the settings list from the file's trailer block and the skin from its
// head (the description, its values, the pictures it names); raises the error
// of the first part that does not load. Runs on any thread.
void CheckSettingsFile(const std::string& settingsFile);

}  // namespace qy::updater
