/*
 * Checks how the updater finds its files and keeps its settings. SetProgramPaths derives ExeDir,
 * ExeBase and SettingsFile from the program's path. LoadSettings fills the shared Settings list
 * and Mirrors from the settings file and from the values stored under the program's key, and
 * SaveSettings writes four values back. Settings, Mirrors and the paths are shared state, so SetUp
 * clears the lists and points the paths into the sandbox before every test.
 */
#include "updater/updater_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "updater/settings_file.h"

namespace qy::updater {
namespace {

using test::StoredValues;
using test::StoreValues;
using TValues = std::map<std::string, std::string>;

// One sample list: news page, link name, game to run, and mirror lines written address|name. A
// good load copies the first three into Settings and the mirror lines into Mirrors.
const TSettingsList kList{"http://news.example/today.html", "Play QY", "bin\\game.exe",
                          {"http://one.example/up|One", "http://two.example/up|Two"}};

class UpdaterSettingsTest : public test::SandboxTest {
 protected:
  void SetUp() override {
    Settings.clear();
    Mirrors.clear();
    programFile = sandbox.Path("client/QeUpdater.exe");
    SetProgramPaths(programFile);
  }

  // LoadSettings on a fresh form; returns whether it asked for the end.
  bool Load(TForm1State& form) {
    bool terminated = false;
    // LoadSettings asks for the end only through this callback, so the flag stays false on a
    // usable load.
    LoadSettings(form, programFile, [&] { terminated = true; });
    return terminated;
  }

  std::string programFile;
};

TEST_F(UpdaterSettingsTest, ProgramPathsComeFromTheProgramFile) {
  // ExeDir keeps its trailing slash, and ExeBase drops only the file name's extension: the dot in
  // qy.d stays, and a name without an extension is used whole. The key takes only the base name,
  // never the folder.
  SetProgramPaths("/games/qy/QeUpdater.exe");
  EXPECT_EQ(ExeDir, "/games/qy/");
  EXPECT_EQ(ExeBase, "/games/qy/QeUpdater");
  EXPECT_EQ(SettingsFile, "/games/qy/QeUpdater.qys");
  SetProgramPaths("/games/qy.d/updater");
  EXPECT_EQ(ExeBase, "/games/qy.d/updater");
  EXPECT_EQ(SettingsFile, "/games/qy.d/updater.qys");
  EXPECT_EQ(RegistryKeyOf("/games/qy/QeUpdater.exe"), "Software\\QeUpdater");
  EXPECT_EQ(RegistryKeyOf("/games/qy.d/updater"), "Software\\updater");
}

struct TLoadCase {
  const char* name;
  TValues stored;  // nothing stored when empty
  TStringList settings;
  std::int32_t mirrorIndex, backup, revision;
};
// Its case in a test's name and messages.
void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTable : public UpdaterSettingsTest, public ::testing::WithParamInterface<TLoadCase> {};

// Settings gets the file's three strings, then Installed, SelectedMirrorId, CreateBackup and
// CurrentRevision as text. In every case the load leaves FChanged at 0.
TEST_P(LoadTable, SettingsAndFieldsFollowTheFileAndTheStore) {
  const TLoadCase& c = GetParam();
  test::WriteBareSettingsFile(SettingsFile, kList);
  // An empty map stands for a first start: nothing is planted, and the last check confirms the
  // load stores nothing either.
  if (!c.stored.empty()) StoreValues("Software\\QeUpdater", c.stored);
  TForm1State form;
  EXPECT_FALSE(Load(form));
  EXPECT_EQ(Settings, c.settings);
  EXPECT_EQ(form.FMirrorIndex, c.mirrorIndex);
  EXPECT_EQ(form.FBackup, c.backup);
  EXPECT_EQ(form.FRevision, c.revision);
  EXPECT_EQ(form.FChanged, 0);
  EXPECT_EQ(Mirrors, kList.MirrorLines);
  // The load makes the key but writes nothing into it.
  TRegistry key;
  EXPECT_TRUE(key.OpenKey("Software\\QeUpdater", false));
  if (c.stored.empty()) {
    EXPECT_EQ(StoredValues("Software\\QeUpdater"), TValues{});
  }
}

const std::string kNews = kList.NewsUrl, kLink = kList.LinkName, kRun = kList.RunCustom;

// In NotNumbers, Installed keeps its text while each value that does not parse as a number falls
// back to its default: -1, 0 or 0. In SomeMissing, +42 parses to 42 and the absent values take
// defaults. Instances are named after their cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTable,
    ::testing::Values(
        TLoadCase{"FirstStart", {}, {kNews, kLink, kRun, "false", "-1", "0", "0"}, -1, 0, 0},
        TLoadCase{"Stored",
                  {{"Installed", "true"}, {"SelectedMirrorId", "1"}, {"CreateBackup", "1"},
                   {"CurrentRevision", "1700000000"}},
                  {kNews, kLink, kRun, "true", "1", "1", "1700000000"}, 1, 1, 1700000000},
        TLoadCase{"NotNumbers",
                  {{"Installed", "yes"}, {"SelectedMirrorId", "one"}, {"CreateBackup", ""},
                   {"CurrentRevision", "12x"}},
                  {kNews, kLink, kRun, "yes", "-1", "0", "0"}, -1, 0, 0},
        TLoadCase{"SomeMissing", {{"CurrentRevision", "+42"}},
                  {kNews, kLink, kRun, "false", "-1", "0", "42"}, -1, 0, 42}),
    [](const auto& info) { return std::string(info.param.name); });

// Each unreadable file makes LoadSettings call the end callback, leave the file's three strings
// empty and set Mirrors to the single line FAIL. Stored values are still read, as SelectedMirrorId
// 2 shows.
TEST_F(UpdaterSettingsTest, UnreadableSettingsFileAsksForTheEndAndGivesEmptySettings) {
  struct TFileCase {
    const char* name;
    std::string bytes;  // no file when "-"
  };
  for (const TFileCase& c : {TFileCase{"missing", "-"}, TFileCase{"too short", "ab"},
                             TFileCase{"length past the start", std::string(4, '\0') + "\x40\0\0\0"},
                             TFileCase{"not bzip2", "BZh9garbage!" + std::string("\x0c\0\0\0", 4)}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(SettingsFile);
    if (c.bytes != "-") test::WriteFileBytes(SettingsFile, c.bytes);
    StoreValues("Software\\QeUpdater", {{"SelectedMirrorId", "2"}});
    Settings.clear();
    TForm1State form;
    EXPECT_TRUE(Load(form));
    EXPECT_EQ(Settings, (TStringList{"", "", "", "false", "2", "0", "0"}));
    EXPECT_EQ(form.FMirrorIndex, 2);
    EXPECT_EQ(Mirrors, TStringList{"FAIL"});
  }
}

TEST_F(UpdaterSettingsTest, SaveWritesTheFourValuesUnderTheProgramsName) {
  test::WriteBareSettingsFile(SettingsFile, kList);
  TForm1State form;
  Load(form);
  Setting(kInstalled) = "true";
  form.FMirrorIndex = 1;
  form.FRevision = 1234;
  form.FBackup = 1;
  SaveSettings(form, programFile);
  const TValues saved{{"Installed", "true"}, {"SelectedMirrorId", "1"}, {"CreateBackup", "1"},
                      {"CurrentRevision", "1234"}};
  EXPECT_EQ(StoredValues("Software\\QeUpdater"), saved);

  // Another copy of the same name elsewhere shares the values.
  Settings.clear();
  const std::string otherCopy = sandbox.Path("elsewhere/QeUpdater.exe");
  // Same base name in another folder: the key is again Software\QeUpdater, so the saved values
  // come back although this copy has no settings file.
  SetProgramPaths(otherCopy);
  TForm1State other;
  bool terminated = false;
  LoadSettings(other, otherCopy, [&] { terminated = true; });
  EXPECT_TRUE(terminated);  // no settings file there
  EXPECT_EQ(other.FMirrorIndex, 1);
  EXPECT_EQ(other.FRevision, 1234);
  EXPECT_EQ(other.FBackup, 1);
  EXPECT_EQ(StoredValues("Software\\Other"), TValues{});
}

// A store file that a start cannot use does not make every start a first
// start: a link in its place is replaced by the first save, and one too
// large to read is left as it is, the start going on with the defaults.
TEST_F(UpdaterSettingsTest, AStoreFileInTheWayIsReplacedOrKeptButNeverBreaksTheStart) {
  test::WriteBareSettingsFile(SettingsFile, kList);
  // The file holding the key's values, named after the key with its backslash percent-encoded. A
  // link to a path that does not exist takes its place.
  const std::string keyFile = sandbox.Path("home/.config/QyUpdate/registry/Software%5CQeUpdater");
  std::filesystem::create_directories(std::filesystem::path(keyFile).parent_path());
  std::filesystem::create_symlink(sandbox.Path("nowhere"), keyFile);
  TForm1State form;
  EXPECT_FALSE(Load(form));
  EXPECT_EQ(Settings[kInstalled], "false");
  Setting(kInstalled) = "true";
  form.FRevision = 77;
  // This save replaces the link with a real file, which the next load reads.
  SaveSettings(form, programFile);
  Settings.clear();
  TForm1State next;
  Load(next);
  EXPECT_EQ(Settings[kInstalled], "true");
  EXPECT_EQ(next.FRevision, 77);

  // Over two megabytes, 1 << 21 bytes of x: too large for a load to read, so CurrentRevision 88 is
  // ignored and the revision stays 0.
  const std::string large = "CurrentRevision=88\nInstalled=true\nNotes=" + std::string(1 << 21, 'x') + "\n";
  test::WriteFileBytes(keyFile, large);
  Settings.clear();
  TForm1State third;
  EXPECT_FALSE(Load(third));
  EXPECT_EQ(third.FRevision, 0);
  SaveSettings(third, programFile);
  // The save leaves the oversized file exactly as it was.
  EXPECT_TRUE(test::ReadFileBytes(keyFile) == large);
}

TEST_F(UpdaterSettingsTest, SettingIndexOutsideTheListRaisesTheListError) {
  // With one entry, index 0 is valid and 2 is past the end, so Setting throws EListError naming
  // the index.
  Settings = {"a"};
  EXPECT_EQ(Setting(0), "a");
  try {
    Setting(2);
    FAIL() << "no error";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (2)");
  }
}

}  // namespace
}  // namespace qy::updater
