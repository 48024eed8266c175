// The updater's state: the values of its main window's unit, the state fields
// of the main window, and the routines that fill them at start and write the
// per-user values back at close. No Qt here; everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/list_file.h"

namespace qy::updater {

// ---- the main window unit's values ----

// The running updater's folder, ending with "/".
extern std::string ExeDir;
// ExeDir followed by the program's file name without its extension.
extern std::string ExeBase;
// ExeBase + ".qys": the settings file beside the program.
extern std::string SettingsFile;
// The seven settings by index (the k... constants below).
extern TStringList Settings;
// The settings list's "updates_mirrors" lines, or the single line "FAIL".
extern TStringList Mirrors;
// 1: the desktop launcher gets the icon that the skin supplies.
extern int UseCustomIco;
// A drag of the window by its surface is in progress, and where it began.
extern bool Dragging;
extern int DownX;
extern int DownY;

// Indexes into Settings.
inline constexpr int kNewsUrl = 0;
inline constexpr int kLinkName = 1;
inline constexpr int kRunCustom = 2;
inline constexpr int kInstalled = 3;
inline constexpr int kSelectedMirrorId = 4;
inline constexpr int kCreateBackup = 5;
inline constexpr int kCurrentRevision = 6;

// Settings[index]; an index that the list lacks raises "List index out of
// bounds (%d)".
std::string& Setting(int index);
// Settings[index] read as a decimal integer.
std::int32_t SettingNumber(int index);

// Sets ExeDir, ExeBase and SettingsFile from the running program's file.
void SetProgramPaths(const std::string& programFile);

// ---- the main window's state fields ----

struct TForm1State {
  // 1: the per-user values are written when the window closes.
  std::int32_t FChanged = 0;
  // 1: every file is backed up before it is replaced.
  std::int32_t FBackup = 0;
  // The client's current revision; 0 when none is known.
  std::int32_t FRevision = 0;
  // Index of the chosen mirror in FMirrorUrls; outside the list: none chosen.
  std::int32_t FMirrorIndex = -1;
  // Each mirror line's Url and Title, in the order of the lines.
  TStringList FMirrorUrls;
  TStringList FMirrorTitles;
};

// ---- the per-user values ----

// The registry key of an updater: "Software\" + its file name without the
// extension.
std::string RegistryKeyOf(const std::string& programFile);

// Appends the settings list's NewsUrl, LinkName and RunCustom and the four
// per-user values to Settings, sets the form's mirror index, backup choice and
// revision from them, and fills Mirrors. A settings file whose trailer block
// cannot be read calls terminate and gives empty settings and no mirrors. A
// per-user value that is missing, or not a decimal integer where one is
// expected, reads as its default ("false", "-1", "0", "0").
void LoadSettings(TForm1State& form, const std::string& programFile,
                  const std::function<void()>& terminate);

// Writes "Installed", "SelectedMirrorId", "CurrentRevision" and "CreateBackup"
// from Settings and the form's fields. A store that cannot be written is not
// reported.
void SaveSettings(const TForm1State& form, const std::string& programFile);

}  // namespace qy::updater
