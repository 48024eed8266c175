// SelfUpdate and SettingsFileUpdate: the updater's own program and settings file.
#include "common/errors.h"
#include "engine_test_support.h"

namespace qy {
namespace {

using namespace qy::test;

class SelfUpdateTest : public EngineTest {
 protected:
  SelfUpdateTest() : engine(NewEngine()) {
    WriteFileBytes(ClientFile("QeUpdater.exe"), "running program");
    WriteFileBytes(ClientFile("QeUpdater.qys"), "old settings");
  }
  std::unique_ptr<GFilesThread> engine;
};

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

TEST_F(SelfUpdateTest, NewSettingsFileReplacesTheOldOne) {
  const std::string entry = mirror.Publish("QeUpdater.qys", "new settings");
  SettingsFileUpdated = 0;

  engine->SettingsFileUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(SettingsFileUpdated, 1);
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "new settings");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.qys.bz2")));
}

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
  bool sameDigest;     // the entry carries the local file's digest
  bool empty;          // the entry is empty
};
// Cases show up by their name in the test list.
void PrintTo(const IgnoredEntry& c, std::ostream* os) { *os << c.name; }


class IgnoredEntries : public SelfUpdateTest, public ::testing::WithParamInterface<IgnoredEntry> {};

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

TEST_F(SelfUpdateTest, SettingsWithAnotherDigestShowSettingsUpdateFailed) {
  const std::string published = mirror.Publish("QeUpdater.qys", "new settings");
  const std::string entry = "QeUpdater.qys|" + Md5sumOfBytes("not these") + "|" + SplitString(published, "|")[0];

  engine->SettingsFileUpdate(entry, "QeUpdater.exe");

  EXPECT_EQ(SettingsFileUpdated, 0);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{"Settings Update Failed"});
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "old settings");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.qys.bz2")));
}

TEST_F(SelfUpdateTest, RefusedAddressShowsNothing) {
  const std::string entry = mirror.Publish("QeUpdater.exe", "new program");
  engine->FMirror = LoopbackMirror::RefusingUrl();
  engine->SelfUpdate(entry, "QeUpdater.exe");
  EXPECT_EQ(SelfUpdated, 0);
  EXPECT_EQ(window.Statuses(), std::vector<std::string>{});
  EXPECT_FALSE(Sandbox::Exists(ClientFile("QeUpdater.exe.New")));
}

TEST_F(SelfUpdateTest, UnreadableEntriesRaise) {
  EXPECT_THROW(engine->SelfUpdate("QeUpdater.exe|1234", "QeUpdater.exe"), EListError);
  EXPECT_THROW(engine->SettingsFileUpdate("QeUpdater.qys|0123456789abcdef0123456789abcdef|big", "QeUpdater.exe"),
               EConvertError);
  EXPECT_EQ(server.RequestCount(), 0);
}

}  // namespace
}  // namespace qy
