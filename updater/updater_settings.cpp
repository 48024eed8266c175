#include "updater/updater_settings.h"

#include <cstdio>
#include <system_error>

#include "common/errors.h"
#include "common/misc.h"
#include "common/numbers.h"
#include "common/pack_file.h"
#include "common/release_files.h"
#include "common/registry_store.h"
#include "platform/paths.h"

namespace qy::updater {

std::string ExeDir;
std::string ExeBase;
std::string SettingsFile;
TStringList Settings;
TStringList Mirrors;
int UseCustomIco = 0;
bool Dragging = false;
int DownX = 0;
int DownY = 0;

namespace {

// A value of the open key as text, or fallback when it is missing.
std::string StoredText(const TRegistry& key, const std::string& name,
                       const std::string& fallback) {
  return key.ValueExists(name) ? key.ReadString(name) : fallback;
}

// A value of the open key as the decimal text of an integer; fallback when it
// is missing or is no decimal integer.
std::string StoredNumber(const TRegistry& key, const std::string& name,
                         std::int32_t fallback) {
  return std::to_string(key.ReadInteger(name, fallback));
}

}  // namespace

std::string& Setting(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Settings.size()) throw ListIndexError(index);
  return Settings[static_cast<std::size_t>(index)];
}

std::int32_t SettingNumber(int index) { return ParseInt32(Setting(index)); }

void SetProgramPaths(const std::string& programFile) {
  ExeDir = platform::FolderPart(programFile);
  ExeBase = ExeDir + ChangeFileExt(platform::NamePart(programFile), "");
  SettingsFile = ExeBase + ".qys";
}

std::string RegistryKeyOf(const std::string& programFile) {
  return "Software\\" + ChangeFileExt(platform::NamePart(programFile), "");
}

void LoadSettings(TForm1State& form, const std::string& programFile,
                  const std::function<void()>& terminate) {
  TMemoryStream stream;
  TRegistry key;
  key.OpenKey(RegistryKeyOf(programFile), true);
  try {
    (void)key.ValueExists("Installed");
  } catch (const std::system_error& e) {
    // A key file too large to read: the run goes on with the defaults, and
    // its values stay in the file (its writes are refused as well).
    std::fprintf(stderr, "%s\n", e.what());
    key.CloseKey();
  }
  try {
    ReadTrailerBlock(SettingsFile, stream);
  } catch (const std::exception&) {
    terminate();
    stream.Clear();
  }
  stream.SetPosition(0);
  const auto list = TListFile::CreateFromStream(stream);

  Settings.push_back(list->GetValue("settings", "NewsUrl"));
  Settings.push_back(list->GetValue("settings", "LinkName"));
  Settings.push_back(list->GetValue("settings", "RunCustom"));
  Settings.push_back(StoredText(key, "Installed", "false"));
  Settings.push_back(StoredNumber(key, "SelectedMirrorId", -1));
  Settings.push_back(StoredNumber(key, "CreateBackup", 0));
  Settings.push_back(StoredNumber(key, "CurrentRevision", 0));

  form.FMirrorIndex = SettingNumber(kSelectedMirrorId);
  form.FBackup = SettingNumber(kCreateBackup);
  form.FRevision = SettingNumber(kCurrentRevision);
  Mirrors = list->GetSection("updates_mirrors");
}

void SaveSettings(const TForm1State& form, const std::string& programFile) {
  TRegistry key;
  if (!key.OpenKey(RegistryKeyOf(programFile), true)) return;
  try {
    key.WriteString("Installed", Setting(kInstalled));
    key.WriteInteger("SelectedMirrorId", form.FMirrorIndex);
    key.WriteInteger("CurrentRevision", form.FRevision);
    key.WriteInteger("CreateBackup", form.FBackup);
  } catch (const std::system_error&) {
    // The per-user store is out of reach: the values are lost, as the player
    // is not told of such failures.
  }
}

}  // namespace qy::updater
