/*
 * Loads a settings file the way start-up does and lets any exception from the trailer block, the
 * list parse or the skin check reach the caller.
 */
#include "updater/settings_check.h"

#include "common/list_file.h"
#include "common/pack_file.h"
#include "common/stream.h"
#include "ui/skin.h"

namespace qy::updater {

void CheckSettingsFile(const std::string& settingsFile) {
  TMemoryStream settings;
  ReadTrailerBlock(settingsFile, settings);
  settings.SetPosition(0);
  TListFile::CreateFromStream(settings);
  ui::CheckSkin(settingsFile);
}

}  // namespace qy::updater
