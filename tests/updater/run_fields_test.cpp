/*
 * Works out the folder, mirror, backup flag and revision that a run hands to the engine. The
 * automatic run reads the start-up's Settings values, while the full check reads the form fields
 * the settings dialog edits. The client folder is worked out again from the first argument at each
 * call. BatchWrittenByRun reports a batch only when this run's self-update flags say one was
 * written.
 */
#include "updater/run_fields.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "updater/engine/files_thread.h"

namespace qy::updater {
namespace {

class RunFieldsTest : public test::SandboxTest {
 protected:
  // Makes a real folder and a plain file under client, so that both the folder case and the file
  // case of ClientFolder can be tried.
  void SetUp() override {
    std::filesystem::create_directories(sandbox.Path("client/data"));
    sandbox.WriteFile("client/notes.txt", "x");
    // Sets ExeDir, the folder that every refused argument falls back to.
    SetProgramPaths(sandbox.Path("client/QeUpdater.exe"));
    // The start-up chose mirror 1 without a backup; the settings dialog then
    // changed the fields to mirror 0 with backups.
    Settings = {"", "", "", "true", "1", "0", "77"};
    // The form fields deliberately differ from Settings (mirror 0 against "1", backup 1 against
    // "0") so each builder shows which source it reads.
    form.FMirrorUrls = {"http://zero.example/", "http://one.example/"};
    form.FMirrorTitles = {"Zero", "One"};
    form.FMirrorIndex = 0;
    form.FBackup = 1;
    form.FRevision = 77;
  }

  TForm1State form;
};

TEST_F(RunFieldsTest, ClientFolderFollowsTheFirstArgument) {
  const std::string root = sandbox.Root().string();
  struct TCase {
    std::vector<std::string> args;
    std::string folder;
  };
  // An argument counts only if it names an existing folder; a file, a missing path or an empty
  // string falls back to ExeDir, and the result always ends in one "/".
  for (const TCase& c : {
           TCase{{}, ExeDir},
           TCase{{"client/data"}, root + "/client/data/"},   // relative: from the current folder
           TCase{{"client/data/"}, root + "/client/data/"},  // ends with "/": kept
           TCase{{root + "/client/data"}, root + "/client/data/"},
           TCase{{"client/notes.txt"}, ExeDir},  // a file
           TCase{{"client/none"}, ExeDir},       // nothing there
           TCase{{""}, ExeDir},
           TCase{{"client/data", "client"}, root + "/client/data/"},  // later arguments ignored
       }) {
    EXPECT_EQ(ClientFolder(c.args), c.folder) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// From the root, a relative folder is joined to it with one "/" as from any
// other folder.
TEST_F(RunFieldsTest, ClientFolderRelativeToTheRoot) {
  const std::string root = sandbox.Root().string();
  // From "/", a careless join of the current folder and the argument would give "//"; the expected
  // result has a single slash.
  std::filesystem::current_path("/");
  EXPECT_EQ(ClientFolder({root.substr(1) + "/client/data"}), root + "/client/data/");
}

TEST_F(RunFieldsTest, ClientFolderIsWorkedOutAgainAtEveryRun) {
  // The folder does not exist at the first call, and the second call picks it up once it has been
  // created, so no result is cached between runs.
  const std::vector<std::string> args{"later"};
  EXPECT_EQ(ClientFolder(args), ExeDir);
  std::filesystem::create_directories(sandbox.Path("later"));
  EXPECT_EQ(ClientFolder(args), sandbox.Path("later") + "/");
}

TEST_F(RunFieldsTest, AutomaticRunTakesTheStartUpChoiceAndFullCheckTheFields) {
  const std::vector<std::string> args{"client/data"};
  // Mirror index "1" and backup "0" come from Settings, giving the one.example URL and no backup,
  // even though the form fields say otherwise.
  const TRunFields automatic = AutomaticRunFields(form, args);
  EXPECT_EQ(automatic.Mirror, "http://one.example/");
  EXPECT_FALSE(automatic.FullCheck);
  EXPECT_EQ(automatic.Backup, 0);
  EXPECT_EQ(automatic.Revision, 77);
  EXPECT_EQ(automatic.ClientDir, sandbox.Path("client/data") + "/");

  // With no arguments the full check falls back to ExeDir, and its mirror 0 and backup 1 come from
  // the form fields; the revision is 77 for both builders.
  const TRunFields full = FullCheckFields(form, {});
  EXPECT_EQ(full.Mirror, "http://zero.example/");
  EXPECT_TRUE(full.FullCheck);
  EXPECT_EQ(full.Backup, 1);
  EXPECT_EQ(full.Revision, 77);
  EXPECT_EQ(full.ClientDir, ExeDir);
}

TEST_F(RunFieldsTest, MirrorIndexOutsideTheListRaisesTheListError) {
  // Both the form field and the setting are set, so each builder is out of range whichever source
  // it reads: -1, 2 and 3 against two URLs each raise the list error naming that index.
  for (const std::int32_t index : {-1, 2, 3}) {
    form.FMirrorIndex = index;
    Settings[kSelectedMirrorId] = std::to_string(index);
    for (auto fields : {AutomaticRunFields, FullCheckFields}) {
      try {
        fields(form, {});
        ADD_FAILURE() << "no error for " << index;
      } catch (const EListError& error) {
        EXPECT_EQ(error.what(), "List index out of bounds (" + std::to_string(index) + ")");
      }
    }
  }
}

// BatchWrittenByRun returns "" unless SelfUpdated or SettingsFileUpdated is set, and then the path
// of Update.bat; either flag alone is enough, and ClearSelfUpdateFlags zeroes both of them.
TEST_F(RunFieldsTest, BatchIsToldByThisRunsFlagsOnly) {
  // A stale batch beside the program is no reason to start one.
  sandbox.WriteFile("Update.bat", "@echo off\r\n");
  ClearSelfUpdateFlags();
  EXPECT_EQ(BatchWrittenByRun(), "");
  SelfUpdated = 1;
  EXPECT_EQ(BatchWrittenByRun(), sandbox.Root().string() + "/Update.bat");
  ClearSelfUpdateFlags();
  SettingsFileUpdated = 1;
  EXPECT_EQ(BatchWrittenByRun(), sandbox.Root().string() + "/Update.bat");
  ClearSelfUpdateFlags();
  EXPECT_EQ(SelfUpdated, 0);
  EXPECT_EQ(SettingsFileUpdated, 0);
}

}  // namespace
}  // namespace qy::updater
