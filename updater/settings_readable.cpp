/*
 * Tries to read both parts of the settings file and turns any std::exception into false.
 */
#include "updater/settings_readable.h"

#include <exception>

#include "common/list_file.h"
#include "common/pack_file.h"
#include "common/stream.h"

namespace qy::updater {

bool SettingsFileReadable(const std::string& settingsFile) {
  try {
    TMemoryStream stream;
    ReadPackEntry(settingsFile, "skinparam", stream);
    bool loaded = false;
    TListFile::CreateFromStream(stream)->IsLoaded(loaded);
    // An unloaded description returns at once, so the trailer block is never read.
    if (!loaded) return false;
    stream.Clear();
    ReadTrailerBlock(settingsFile, stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qy::updater
