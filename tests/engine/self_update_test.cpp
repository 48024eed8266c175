// SelfUpdate and SettingsFileUpdate: the updater's own program and settings file.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "common/errors.h"
#include "engine_test_support.h"
#include "fixtures/file_facts.h"
#include "fixtures/time_limit.h"

namespace qy {
namespace {

using namespace qy::test;

// Each test starts with a fresh engine and a client folder holding "running program" and "old
// settings", the bytes that ignored or failed updates must leave as they are.
class SelfUpdateTest : public EngineTest {
 protected:
  SelfUpdateTest() : engine(NewEngine()) {
    WriteFileBytes(ClientFile("QeUpdater.exe"), "running program");
    WriteFileBytes(ClientFile("QeUpdater.qys"), "old settings");
  }
  std::shared_ptr<GFilesThread> engine;
};

// The running program is never overwritten: the new one is extracted to "<name>.New" from the
// ".bz2" name on the mirror, the compressed download is removed, and a success posts no status.
TEST_F(SelfUpdateTest, NewProgramIsExtractedBesideTheRunningOne) {
  const std::string entry = mirror.Publish("QeUpdater.exe", "new program");
  SelfUpdated = 0;

  engine->SelfUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(SelfUpdated, 1);
  EXPECT_EQ(server.LastPath(), "/QeUpdater.exe.bz2");
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.exe.New")), "new program");
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.exe")), "running program");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.exe.bz2")));
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{});
}

// The new program can be started in the old one's place: it gets the running
// program's mode, whatever an earlier "<name>.New" had.
TEST_F(SelfUpdateTest, NewProgramGetsTheRunningProgramsMode) {
  // The running program gets 0750; the second pass plants an earlier ".New" with 0600, so 0750 on
  // the result can only come from the running program, not from the file it replaces.
  ASSERT_EQ(::chmod(ClientFile("QeUpdater.exe").c_str(), 0750), 0);
  for (const bool earlierNew : {false, true}) {
    SCOPED_TRACE(earlierNew ? "over an earlier .New" : "as a new file");
    if (earlierNew) {
      WriteFileBytes(ClientFile("QeUpdater.exe.New"), "earlier");
      ASSERT_EQ(::chmod(ClientFile("QeUpdater.exe.New").c_str(), 0600), 0);
    }
    engine->SelfUpdate(mirror.Publish("QeUpdater.exe", earlierNew ? "newer program" : "new program"),
                       "QeUpdater.exe");
    EXPECT_EQ(SelfUpdated, 1);
    EXPECT_EQ(ModeOf(ClientFile("QeUpdater.exe.New")), 0750u);
  }
}

// Unlike the program, the settings file is replaced at its own name, with no ".New" beside it.
TEST_F(SelfUpdateTest, NewSettingsFileReplacesTheOldOne) {
  const std::string entry = mirror.Publish("QeUpdater.qys", "new settings");
  SettingsFileUpdated = 0;

  engine->SettingsFileUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(SettingsFileUpdated, 1);
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "new settings");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.qys.bz2")));
}

// With no local settings file there is no digest to compare, so the entry is fetched as a changed
// one.
TEST_F(SelfUpdateTest, MissingLocalFileCountsAsChanged) {
  std::filesystem::remove(ClientFile("QeUpdater.qys"));
  engine->SettingsFileUpdate(mirror.Publish("QeUpdater.qys", "settings"), "QeUpdater.exe");
  EXPECT_EQ(SettingsFileUpdated, 1);
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "settings");
}

// Entries that must leave everything alone: the flag goes to 0 and nothing is fetched.
struct IgnoredEntry {
  const char* name;
  bool self;           // SelfUpdate, else SettingsFileUpdate
  const char* relPath; // published under this name
  // The entry is rebuilt to carry the digest of the file already in the client folder, so the
  // engine finds nothing to change.
  bool sameDigest;     // the entry carries the local file's digest
  bool empty;          // the entry is empty
};
// Cases show up by their name in the test list.
void PrintTo(const IgnoredEntry& c, std::ostream* os) { *os << c.name; }


class IgnoredEntries : public SelfUpdateTest, public ::testing::WithParamInterface<IgnoredEntry> {};

// Both flags start at 1 so each case shows the method writing 0; nothing may be requested, posted
// or written, and no ".New" may appear.
TEST_P(IgnoredEntries, FetchNothing) {
  const IgnoredEntry& c = GetParam();
  std::string entry = mirror.Publish(c.relPath, "other bytes");
  if (c.sameDigest)
    entry = std::string(c.relPath) + "|" + Md5sumOfFile(ClientFile(c.relPath)) + "|" + SplitString(entry, "|")[0];
  if (c.empty) entry.clear();
  SelfUpdated = 1;
  SettingsFileUpdated = 1;

  if (c.self) {
    engine->SelfUpdate(entry, "QeUpdater.exe");
    EXPECT_EQ(SelfUpdated, 0);
  } else {
    engine->SettingsFileUpdate(entry, "QeUpdater.exe");
    EXPECT_EQ(SettingsFileUpdated, 0);
  }
  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_EQ(window.Messages(), TMessages{});
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.exe.New")));
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "old settings");
}

// Name matching is case-sensitive in these cases: "qeupdater.exe" and "qeupdater.qys" are ignored
// like other names. A settings entry is taken only under the running program's base name with
// ".qys".
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoredEntries,
    ::testing::Values(IgnoredEntry{"ProgramUpToDate", true, "QeUpdater.exe", true, false},
                      IgnoredEntry{"ProgramOfAnotherName", true, "Other.exe", false, false},
                      IgnoredEntry{"ProgramNameInOtherCase", true, "qeupdater.exe", false, false},
                      IgnoredEntry{"ProgramEntryEmpty", true, "QeUpdater.exe", false, true},
                      IgnoredEntry{"SettingsUpToDate", false, "QeUpdater.qys", true, false},
                      IgnoredEntry{"SettingsNameInOtherCase", false, "qeupdater.qys", false, false},
                      IgnoredEntry{"SettingsOfAnotherProgram", false, "Other.qys", false, false},
                      IgnoredEntry{"SettingsEntryEmpty", false, "QeUpdater.qys", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The mirror answers NotFound, so the failure shows "Self Update Failed", an earlier ".New" keeps
// its bytes and the compressed download is not left behind.
TEST_F(SelfUpdateTest, ErrorPageForTheProgramShowsSelfUpdateFailed) {
  WriteFileBytes(ClientFile("QeUpdater.exe.New"), "earlier new program");
  const std::string entry = mirror.Publish("QeUpdater.exe", "new program");
  server.SetMode(LoopbackMirror::Mode::NotFound);

  engine->SelfUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(SelfUpdated, 0);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{"Self Update Failed"});
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.exe.New")), "earlier new program");
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.exe")), "running program");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.exe.bz2")));
}

// The entry's digest is that of other bytes, so the delivered file cannot match it: "Settings
// Update Failed" is shown and the old settings stay.
TEST_F(SelfUpdateTest, SettingsWithAnotherDigestShowSettingsUpdateFailed) {
  const std::string published = mirror.Publish("QeUpdater.qys", "new settings");
  const std::string entry = "QeUpdater.qys|" + Md5sumOfBytes("not these") + "|" + SplitString(published, "|")[0];

  engine->SettingsFileUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(SettingsFileUpdated, 0);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{"Settings Update Failed"});
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "old settings");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.qys.bz2")));
}

// A delivered settings file is read by the window's check before it is put in
// place: one that does not load fails as a settings update fails, and the
// working one stays; one that loads replaces it. The program's update is not
// checked.
TEST_F(SelfUpdateTest, ASettingsFileThatFailsItsCheckIsNotPutInPlace) {
  // The check records the bytes of the file it is handed and throws unless they are "settings that
  // load", standing in for a settings file the window cannot load.
  std::vector<std::string> seen;
  engine->FSettingsFileCheck = [&](const std::string& file) {
    seen.push_back(ReadFileBytes(file));
    if (seen.back() != "settings that load") throw EInvalidGraphic("Bitmap image is not valid");
  };

  engine->SettingsFileUpdate(mirror.Publish("QeUpdater.qys", "settings that do not load"), "QeUpdater.exe");
  EXPECT_EQ(SettingsFileUpdated, 0);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{"Settings Update Failed"});
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "old settings");
  // Only the two original files remain: the rejected candidate and its compressed download are
  // both removed.
  EXPECT_EQ(FolderEntries(ClientDir()), (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));

  window.Clear();
  engine->SettingsFileUpdate(mirror.Publish("QeUpdater.qys", "settings that load"), "QeUpdater.exe");
  EXPECT_EQ(SettingsFileUpdated, 1);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "settings that load");

  // The program update runs with the check still set, yet seen gains no third entry, so the check
  // is applied to settings only.
  engine->SelfUpdate(mirror.Publish("QeUpdater.exe", "new program"), "QeUpdater.exe");
  EXPECT_EQ(SelfUpdated, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"settings that do not load", "settings that load"}));
}

// A refused connection fails quietly: no status, and no ".New" is written.
TEST_F(SelfUpdateTest, RefusedAddressShowsNothing) {
  const std::string entry = mirror.Publish("QeUpdater.exe", "new program");
  engine->FMirror = LoopbackMirror::RefusingUrl();
  engine->SelfUpdate(entry, "QeUpdater.exe");
  EXPECT_EQ(SelfUpdated, 0);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{});
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.exe.New")));
}

// What stands at an entry's name is read only when it is a regular file inside
// the client folder: a name that leads out, a pipe, a device never hold the
// run up. None of these may take more than a moment.
struct NameAtEntry {
  const char* name;
  bool self;         // SelfUpdate, else SettingsFileUpdate
  const char* relPath;
  const char* plant;  // "pipe", "device link" or "" (nothing planted)
  // When false, neither a request nor a change of the flag to 1 is expected.
  bool fetched;       // the new file is fetched and put in place
};
void PrintTo(const NameAtEntry& c, std::ostream* os) { *os << c.name; }

class NamesAtEntries : public SelfUpdateTest, public ::testing::WithParamInterface<NameAtEntry> {};

TEST_P(NamesAtEntries, NeverBlockTheUpdate) {
  const NameAtEntry& c = GetParam();
  const std::string published = mirror.Publish(c.self ? "QeUpdater.exe" : "QeUpdater.qys", "new bytes");
  const std::string entry = std::string(c.relPath) + "|" + Md5sumOfBytes("new bytes") + "|" +
                            SplitString(published, "|")[0];
  const std::string local = ClientFile(c.relPath);
  // A fifo at the name would block a plain open for reading, and a link to /dev/zero would read
  // without end.
  if (std::string(c.plant) == "pipe") {
    std::filesystem::remove(local);
    ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0);
  } else if (std::string(c.plant) == "device link") {
    std::filesystem::remove(local);
    std::filesystem::create_symlink("/dev/zero", local);
  }
  // The update must finish within five seconds, or TimeLimit fails the test under this name.
  const TimeLimit limit(std::chrono::seconds(5), std::string("the update of ") + c.name);

  if (c.self) engine->SelfUpdate(entry, "QeUpdater.exe");
  else engine->SettingsFileUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(c.self ? SelfUpdated : SettingsFileUpdated, c.fetched ? 1 : 0);
  EXPECT_EQ(server.RequestCount(), c.fetched ? 1 : 0);
  if (c.fetched) {
    // symlink_status looks at the destination itself, so the pipe or link must have been replaced
    // by a regular file, not written through.
    const std::string destination = c.self ? local + ".New" : local;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(destination)));
    EXPECT_EQ(ReadFileBytes(destination), "new bytes");
  }
}

// Ten ".." components climb out of the client folder: what stands there is not read and nothing is
// fetched, while a pipe or link at the right name is passed over and the new file is still
// fetched.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesAtEntries,
    ::testing::Values(
        NameAtEntry{"ProgramOutsideTheFolder", true, "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\dev\\zero", "", false},
        NameAtEntry{"SettingsOutsideTheFolder", false, "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\dev\\zero", "", false},
        NameAtEntry{"PipeAtTheProgram", true, "QeUpdater.exe", "pipe", true},
        NameAtEntry{"PipeAtTheSettings", false, "QeUpdater.qys", "pipe", true},
        NameAtEntry{"DeviceLinkAtTheSettings", false, "QeUpdater.qys", "device link", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdateTest, UnreadableEntriesRaise) {
  // An entry of two fields raises EListError, and a size field that is not a number raises
  // EConvertError; both throw before any request reaches the mirror.
  EXPECT_THROW(engine->SelfUpdate("QeUpdater.exe|1234", "QeUpdater.exe"), EListError);
  EXPECT_THROW(engine->SettingsFileUpdate("QeUpdater.qys|0123456789abcdef0123456789abcdef|big", "QeUpdater.exe"),
               EConvertError);
  EXPECT_EQ(server.RequestCount(), 0);
}

}  // namespace
}  // namespace qy
