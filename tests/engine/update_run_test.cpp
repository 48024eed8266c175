// Whole update runs: GFilesThread started as the main window starts it.
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/errors.h"
#include "engine_test_support.h"
#include "fixtures/file_size_limit.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

// The messages of CheckFiles for a section of the given relative paths.
TMessages CheckMessages(const std::vector<std::string>& relPaths) {
  // TotalMax is the path count minus one, so one path gives TotalMax(0) and two give TotalMax(1).
  // Each path adds its index as TotalPos and a status, and the section ends with TotalPos(0) and a
  // blank status.
  TMessages m = {Status("Checking files"), TotalMax(static_cast<std::int64_t>(relPaths.size()) - 1)};
  for (std::size_t i = 0; i < relPaths.size(); ++i) {
    m.push_back(TotalPos(static_cast<std::int64_t>(i)));
    m.push_back(Status("Checking " + relPaths[i]));
  }
  m.push_back(TotalPos(0));
  m.push_back(Status(""));
  return m;
}

// Concatenates the message lists in the order given.
TMessages Joined(std::initializer_list<TMessages> parts) {
  TMessages all;
  for (const TMessages& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every run that gets past fetching the list begins with these three messages.
const TMessages kListFetched = {Lock(), Status("Downloading updates list"), Status("")};

class UpdateRunTest : public EngineTest {
 protected:
  UpdateRunTest() {
    // The counters are globals that outlive a single test, so each test starts them at 0.
    SelfUpdated = 0;
    SettingsFileUpdated = 0;
  }

  // Writes and publishes an update list given as text.
  void PublishListText(const std::string& text) {
    // Used for lists that TFilesList cannot express, such as a missing section, an odd ModHosts
    // value or a revision that is no number.
    WriteFileBytes(mirror.Folder() + "/files.lst", text);
    Bzip2(mirror.Folder() + "/files.lst");
  }

  // Runs a fresh engine to its end; the engine stays for inspection.
  GFilesThread& Run(std::int32_t revision = 100, bool fullCheck = false, std::int32_t backup = 0) {
    // Revision, full check and backup are set before configure runs, so the hook can override them
    // as well as other fields.
    engine = NewEngine();
    engine->FRevision = revision;
    engine->FFullCheck = fullCheck;
    engine->FBackup = backup;
    configure(*engine);
    RunToEnd(*engine);
    return *engine;
  }

  // Empty when the run ended without a fatal error.
  std::string Fatal() const { return engine->Control()->FatalMessage(); }

  // Applied to each fresh engine in Run. Tests replace it to change the mirror, the client folder
  // or the stall limit.
  std::function<void(GFilesThread&)> configure = [](GFilesThread&) {};
  std::shared_ptr<GFilesThread> engine;
};

// ---- which sections are checked, the backup folder, the revision report ----

struct RunKind {
  const char* name;
  bool fullCheck;
  std::int32_t revision;  // the list carries Rev 101
  std::int32_t backup;
  // Whether the normal section is checked and its file fetched.
  bool normalChecked;
  // Whether the window receives Revision(101) near the end.
  bool revisionReported;
};
// Cases show up by their name in the test list.
void PrintTo(const RunKind& c, std::ostream* os) { *os << c.name; }


class RunKinds : public UpdateRunTest, public ::testing::WithParamInterface<RunKind> {};

TEST_P(RunKinds, CheckTheRightSectionsAndReportNewerRevisions) {
  const RunKind& kind = GetParam();
  // crit.dat differs from the published one, so every kind of run downloads it.
  WriteFileBytes(ClientFile("crit.dat"), "old crit");
  // A leftover backup file that shows whether the backup folder was renewed.
  WriteFileBytes(ClientFile("backup/stale.dat"), "from an earlier run");
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("crit.dat", "new crit")};
  list.NormalFiles = {mirror.Publish("data\\norm.dat", "new norm")};
  mirror.PublishList(list);

  Run(kind.revision, kind.fullCheck, kind.backup);

  // TotalMax counts the queued files minus one, so two files give 1 and crit.dat alone gives 0.
  // TotalPos counts the files done and returns to 0 after the final status.
  const TMessages downloads =
      kind.normalChecked
          ? TMessages{TotalMax(1), Status("Downloading crit.dat"), Status("Extracting crit.dat"), TotalPos(1),
                      Status("Downloading data\\norm.dat"), Status("Extracting data\\norm.dat"), TotalPos(2),
                      Status("All the files have been updated"), TotalPos(0)}
          : TMessages{TotalMax(0), Status("Downloading crit.dat"), Status("Extracting crit.dat"), TotalPos(1),
                      Status("All the files have been updated"), TotalPos(0)};
  // File-gauge messages are filtered out, so only status and total-gauge messages are compared.
  EXPECT_EQ(window.Messages(NotFileGauge),
            Joined({kListFetched, CheckMessages({"crit.dat"}),
                    kind.normalChecked ? CheckMessages({"data\\norm.dat"}) : TMessages{}, downloads,
                    kind.revisionReported ? TMessages{Revision(101)} : TMessages{}, {Unlock()}}));
  EXPECT_EQ(ReadFileBytes(ClientFile("crit.dat")), "new crit");
  EXPECT_EQ(Sandbox::Exists(ClientFile("data/norm.dat")), kind.normalChecked);
  // The backup folder is renewed only when the normal files are checked with backups on.
  EXPECT_EQ(Sandbox::Exists(ClientFile("backup/stale.dat")), !(kind.normalChecked && kind.backup == 1));
  if (kind.backup == 1) {
    // With backups on, the old crit.dat is copied before it is replaced, even when the backup
    // folder is not renewed.
    EXPECT_EQ(ReadFileBytes(ClientFile("backup/crit.dat")), "old crit");
  } else {
    EXPECT_FALSE(Sandbox::Exists(ClientFile("backup/crit.dat")));
  }
  // The list and its compressed form are gone after the run, and no batch file is written.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst.bz2")));
  EXPECT_FALSE(Sandbox::Exists(sandbox.Path("Update.bat")));
  EXPECT_EQ(Fatal(), "");
}

// The list carries Rev 101. An automatic run checks the normal files only when its revision is
// lower (100 or -5), and then it reports 101. Equal or higher revisions (101, 200) skip them. A
// full check always checks them but reports only from a lower revision.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RunKinds,
    ::testing::Values(RunKind{"AutomaticRevEqual", false, 101, 1, false, false},
                      RunKind{"FullCheckRevEqual", true, 101, 1, true, false},
                      RunKind{"AutomaticRevNewer", false, 100, 1, true, true},
                      RunKind{"AutomaticRevNewerNoBackups", false, 100, 0, true, true},
                      RunKind{"AutomaticRevOlder", false, 200, 1, false, false},
                      RunKind{"FullCheckRevOlder", true, 200, 0, true, false},
                      RunKind{"NegativeRevisionIsOlder", false, -5, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateRunTest, MirrorAddressGetsItsFinalSlashOnce) {
  TFilesList list;
  list.Rev = 1;
  list.CriticalFiles = {mirror.Publish("sub\\a.dat", "a")};
  mirror.PublishList(list);
  std::string base = server.BaseUrl();
  // Drops the final slash, so the engine has to add it.
  base.pop_back();
  configure = [&](GFilesThread& e) { e.FMirror = base; };

  Run(1);

  // The slash is appended exactly once.
  EXPECT_EQ(engine->FMirror, base + "/");
  // The list's backslash becomes a slash in the URL, and .bz2 is added.
  EXPECT_EQ(server.LastPath(), "/sub/a.dat.bz2");
  EXPECT_EQ(ReadFileBytes(ClientFile("sub/a.dat")), "a");
}

TEST_F(UpdateRunTest, FileListedTwiceIsFetchedTwice) {
  TFilesList list;
  list.Rev = 101;
  const std::string line = mirror.Publish("twice.dat", "content");
  list.CriticalFiles = {line};
  list.NormalFiles = {line};
  mirror.PublishList(list);

  Run(100);

  EXPECT_EQ(server.RequestCount(), 3);  // the list, then the file twice
  // Each listed occurrence is checked and downloaded, and the total gauge counts both.
  EXPECT_EQ(window.Messages(NotFileGauge),
            Joined({kListFetched, CheckMessages({"twice.dat"}), CheckMessages({"twice.dat"}),
                    {TotalMax(1), Status("Downloading twice.dat"), Status("Extracting twice.dat"), TotalPos(1),
                     Status("Downloading twice.dat"), Status("Extracting twice.dat"), TotalPos(2),
                     Status("All the files have been updated"), TotalPos(0), Revision(101), Unlock()}}));
  EXPECT_EQ(ReadFileBytes(ClientFile("twice.dat")), "content");
}

TEST_F(UpdateRunTest, NothingToDownloadEndsWithABlankStatus) {
  WriteFileBytes(ClientFile("a.dat"), "a");
  TFilesList list;
  list.Rev = 7;
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);

  Run(7);

  // The run ends with a blank status and a reset gauge. No Revision message is sent, because 7 is
  // not lower than the list's 7.
  EXPECT_EQ(window.Messages(NotFileGauge),
            Joined({kListFetched, CheckMessages({"a.dat"}), {Status(""), TotalPos(0), Unlock()}}));
}

TEST_F(UpdateRunTest, EscapingRelativePathWritesNothingOutsideTheClientFolder) {
  WriteFileBytes(sandbox.Path("outside.dat"), "not the engine's");
  WriteFileBytes(mirror.Folder() + "/outside.dat", "mirror copy");
  Bzip2(mirror.Folder() + "/outside.dat");
  TFilesList list;
  list.Rev = 101;
  // Both entries climb out of the client folder, one directly and one through a subfolder.
  list.CriticalFiles = {"..\\outside.dat|" + Md5sumOfBytes("mirror copy") + "|50"};
  list.NormalFiles = {"sub\\..\\..\\outside.dat|" + Md5sumOfBytes("mirror copy") + "|50",
                      mirror.Publish("inside.dat", "inside")};
  mirror.PublishList(list);

  // Backups are on, so any file the run replaced would be copied into the backup folder.
  Run(100, false, 1);

  // The outside file keeps its bytes, and no compressed copy appears beside it.
  EXPECT_EQ(ReadFileBytes(sandbox.Path("outside.dat")), "not the engine's");
  EXPECT_FALSE(Sandbox::Exists(sandbox.Path("outside.dat.bz2")));
  // The harmless entry in the same section is still fetched.
  EXPECT_EQ(ReadFileBytes(ClientFile("inside.dat")), "inside");
  EXPECT_EQ(window.Messages().back(), Unlock());
  std::vector<std::string> backups;
  // The walk throws if the backup folder is missing, so the run must have created it, and it must
  // hold nothing.
  for (const auto& e : fs::recursive_directory_iterator(ClientFile("backup"))) backups.push_back(e.path());
  EXPECT_EQ(backups, std::vector<std::string>{});
}

// ---- the self section and the batch file ----

struct SelfCase {
  const char* name;
  // Whether the mirror's program differs from the running one.
  bool newProgram;
  // Whether the mirror's settings differ from the local ones.
  bool newSettings;
  const char* batch;  // "self", "restart" or "" for none
};
// Cases show up by their name in the test list.
void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.name; }


class SelfSection : public UpdateRunTest, public ::testing::WithParamInterface<SelfCase> {};

TEST_P(SelfSection, ChoosesTheBatchFile) {
  const SelfCase& c = GetParam();
  fs::current_path(ClientDir());  // the updater runs in its client folder
  WriteFileBytes(ClientFile("QeUpdater.exe"), "running program");
  WriteFileBytes(ClientFile("QeUpdater.qys"), "old settings");
  TFilesList list;
  list.Rev = 5;
  // An unchanged entry carries the digest of the file already on disk.
  list.SelfEntry = c.newProgram ? mirror.Publish("QeUpdater.exe", "new program")
                                : "QeUpdater.exe|" + Md5sumOfBytes("running program") + "|1";
  list.SettingsEntry = c.newSettings ? mirror.Publish("QeUpdater.qys", "new settings")
                                     : "QeUpdater.qys|" + Md5sumOfBytes("old settings") + "|1";
  mirror.PublishList(list);

  Run(5);

  // Each counter becomes 1 only when its file was fetched.
  EXPECT_EQ(SelfUpdated, c.newProgram ? 1 : 0);
  EXPECT_EQ(SettingsFileUpdated, c.newSettings ? 1 : 0);
  EXPECT_EQ(engine->FSelfEntry, list.SelfEntry);
  EXPECT_EQ(engine->FSettingsEntry, list.SettingsEntry);
  // A new program is stored as a .New file beside the running one, which stays in place.
  EXPECT_EQ(Sandbox::Exists(ClientFile("QeUpdater.exe.New")), c.newProgram);
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), c.newSettings ? "new settings" : "old settings");
  const std::string batchFile = ClientFile("Update.bat");
  const std::string batch = std::string(c.batch);
  ASSERT_EQ(Sandbox::Exists(batchFile), !batch.empty());
  if (batch == "self") {
    // The self batch renames the new program into place.
    EXPECT_NE(ReadFileBytes(batchFile).find("rename QeUpdater.exe.New QeUpdater.exe\r\n"), std::string::npos);
  }
  if (batch == "restart") {
    const std::string text = ReadFileBytes(batchFile);
    // The restart batch renames nothing and starts the program again.
    EXPECT_EQ(text.find("rename"), std::string::npos);
    EXPECT_NE(text.find("start QeUpdater.exe\r\n"), std::string::npos);
  }
  EXPECT_EQ(window.Messages().back(), Unlock());
}

// A new program always gives the renaming batch. New settings alone give the restart batch, and
// with nothing new no batch is written.
INSTANTIATE_TEST_SUITE_P(Cases, SelfSection,
                         ::testing::Values(SelfCase{"ProgramOnly", true, false, "self"},
                                           SelfCase{"ProgramAndSettings", true, true, "self"},
                                           SelfCase{"SettingsOnly", false, true, "restart"},
                                           SelfCase{"Neither", false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateRunTest, NoSelfSectionCallsNeitherUpdate) {
  PublishListText("[settings]\r\nRev|5\r\nModHosts|0\r\n[/settings]\r\n");

  Run(5);

  // Without a self section, the program entry reads FAIL and the settings entry stays empty.
  EXPECT_EQ(engine->FSelfEntry, "FAIL");
  EXPECT_EQ(engine->FSettingsEntry, "");
  EXPECT_FALSE(Sandbox::Exists(sandbox.Path("Update.bat")));
  // Only the list is requested.
  EXPECT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(window.Messages(NotFileGauge), Joined({kListFetched, {Status(""), TotalPos(0), Unlock()}}));
}

TEST_F(UpdateRunTest, SelfSectionWithOnlyTheProgramLineSkipsTheSettingsUpdate) {
  WriteFileBytes(ClientFile("QeUpdater.exe"), "running program");
  SettingsFileUpdated = 1;  // left by an earlier run of this process
  PublishListText("[settings]\r\nRev|5\r\nModHosts|0\r\n[/settings]\r\n[self]\r\n" +
                  mirror.Publish("QeUpdater.exe", "new program") + "\r\n[/self]\r\n");

  Run(5);

  EXPECT_EQ(SelfUpdated, 1);
  // The preset value is left as it was, so the run did not change the settings counter.
  EXPECT_EQ(SettingsFileUpdated, 1);
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.exe.New")), "new program");
}

TEST_F(UpdateRunTest, FailedSettingsUpdateIsFollowedByTheRestOfTheRun) {
  WriteFileBytes(ClientFile("QeUpdater.qys"), "old settings");
  TFilesList list;
  list.Rev = 101;
  list.SelfEntry = "QeUpdater.exe|" + Md5sumOfBytes("x") + "|1";  // names no running program
  const std::string published = mirror.Publish("QeUpdater.qys", "new settings");
  // The settings entry carries the digest of other bytes, so the fetched settings file fails its
  // check.
  list.SettingsEntry = "QeUpdater.qys|" + Md5sumOfBytes("other") + "|" + SplitString(published, "|")[0];
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);

  Run(100);

  const std::vector<std::string> statuses = window.Statuses();
  ASSERT_GE(statuses.size(), 4u);
  // The settings failure is the third status, right after the two from the list download.
  EXPECT_EQ(statuses[2], "Settings Update Failed");
  // The run goes on and finishes its downloads.
  EXPECT_EQ(statuses.back(), "All the files have been updated");
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.qys")), "old settings");
  const TMessages messages = window.Messages();
  ASSERT_GE(messages.size(), 2u);
  // A failed settings update does not prevent the revision report just before the unlock.
  EXPECT_EQ(messages[messages.size() - 2], Revision(101));
  EXPECT_EQ(messages.back(), Unlock());
}

// ---- the hosts section ----

TEST_F(UpdateRunTest, HostsSectionIsAppliedBeforeTheChecks) {
  WriteFileBytes(sandbox.Path("hosts/hosts"), "127.0.0.1 localhost\n");
  TFilesList list;
  list.Rev = 3;
  list.ModHosts = 1;
  list.HostsLines = {"1.2.3.4|loginhost"};
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);

  Run(3);

  // The file is rewritten with CRLF endings, the old line included. The list's line is added
  // between two marker lines, with a tab in place of the bar.
  EXPECT_EQ(ReadFileBytes(sandbox.Path("hosts/hosts")),
            "127.0.0.1 localhost\r\n#-------- Added by QeUpdater --------\r\n1.2.3.4\tloginhost\r\n"
            "#-----------------\r\n");
  const std::vector<std::string> statuses = window.Statuses();
  ASSERT_GE(statuses.size(), 5u);
  // Hosts changes are applied and reported before the file check starts.
  EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 5),
            (std::vector<std::string>{"Downloading updates list", "", "Applying changes to Hosts",
                                      "Hosts file changed", "Checking files"}));
}

TEST_F(UpdateRunTest, HostsSectionIsReadOnlyWhenModHostsIsOne) {
  WriteFileBytes(sandbox.Path("hosts/hosts"), "127.0.0.1 localhost\n");
  // With ModHosts 2 the section is present, yet the file stays byte for byte, its LF ending
  // included.
  PublishListText("[settings]\r\nRev|3\r\nModHosts|2\r\n[/settings]\r\n[hosts]\r\n1.2.3.4|loginhost\r\n[/hosts]\r\n");
  Run(3);
  EXPECT_EQ(ReadFileBytes(sandbox.Path("hosts/hosts")), "127.0.0.1 localhost\n");
  EXPECT_EQ(window.Messages().back(), Unlock());
}

TEST_F(UpdateRunTest, HostsFileThatCannotBeRewrittenEndsTheRun) {
  WriteFileBytes(sandbox.Path("hosts/hosts"), "127.0.0.1 localhost\n");
  ::chmod(sandbox.Path("hosts/hosts").c_str(), 0444);
  TFilesList list;
  list.Rev = 101;
  list.ModHosts = 1;
  list.HostsLines = {"1.2.3.4|loginhost"};
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);

  Run(100);

  EXPECT_EQ(window.Messages(NotFileGauge), kListFetched);  // no check, no report, no unlock
  // Failing to rewrite the hosts file ends the run with this fatal message.
  EXPECT_EQ(Fatal(), "I/O error 13");
  // No file is fetched after that failure.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("a.dat")));
}

TEST_F(UpdateRunTest, ModHostsWithoutAHostsSectionEndsTheRun) {
  WriteFileBytes(sandbox.Path("hosts/hosts"), "127.0.0.1 localhost\n");
  PublishListText("[settings]\r\nRev|3\r\nModHosts|1\r\n[/settings]\r\n");
  // ModHosts 1 without a hosts section ends the run fatally before anything is checked, and the
  // hosts file stays unchanged.
  Run(1);
  EXPECT_EQ(window.Messages(NotFileGauge), kListFetched);
  EXPECT_EQ(Fatal(), "List index out of bounds (1)");
  EXPECT_EQ(ReadFileBytes(sandbox.Path("hosts/hosts")), "127.0.0.1 localhost\n");
}

// ---- the update list's faults ----

TEST_F(UpdateRunTest, RefusedMirrorShowsUpdateFailedAndUnlocks) {
  WriteFileBytes(ClientFile("files.lst"), "stale list");
  // The configure hook points the fresh engine at an address that refuses connections.
  configure = [](GFilesThread& e) { e.FMirror = LoopbackMirror::RefusingUrl(); };

  Run();

  // A refused list download shows Update Failed and unlocks, with no blank status after the
  // download status.
  EXPECT_EQ(window.Messages(NotFileGauge),
            (TMessages{Lock(), Status("Downloading updates list"), Status("Update Failed"), Unlock()}));
  // The stale list is removed as well.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst.bz2")));
}

struct ListFault {
  const char* name;
  LoopbackMirror::Mode mode;
};
// Cases show up by their name in the test list.
void PrintTo(const ListFault& c, std::ostream* os) { *os << c.name; }


class ListFaults : public UpdateRunTest, public ::testing::WithParamInterface<ListFault> {};

TEST_P(ListFaults, ShowUpdateFailedAndUnlock) {
  WriteFileBytes(ClientFile("files.lst"), "stale list");
  TFilesList list;
  list.Rev = 101;
  // 400 lines, each with a 32-character field, make the compressed list longer than the 1000-byte
  // cut checked below.
  for (int i = 0; i < 400; ++i) list.CriticalFiles.push_back("file" + std::to_string(i) + ".dat|" +
                                                               std::string(32, 'a') + "|" + std::to_string(i));
  mirror.PublishList(list);
  ASSERT_GT(fs::file_size(mirror.Folder() + "/files.lst.bz2"), 1000u);  // longer than the cut
  server.SetMode(GetParam().mode);
  server.SetCutBytes(1000);
  server.SetStallFor(std::chrono::seconds(5));
  // Set through configure so that it reaches the fresh engine Run creates.
  configure = [](GFilesThread& e) { e.SetStallLimit(std::chrono::milliseconds(300)); };

  Run(100);

  // Every fault, the server's error page included, ends the run the same way.
  EXPECT_EQ(window.Messages(NotFileGauge), Joined({kListFetched, {Status("Update Failed"), Unlock()}}));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst.bz2")));
}

INSTANTIATE_TEST_SUITE_P(Modes, ListFaults,
                         ::testing::Values(ListFault{"ErrorPage", LoopbackMirror::Mode::ServerError},
                                           ListFault{"CutShort", LoopbackMirror::Mode::CutShort},
                                           ListFault{"CloseMidBody", LoopbackMirror::Mode::CloseMidBody},
                                           ListFault{"Stall", LoopbackMirror::Mode::Stall}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sizes that come from the mirror ----

// The largest file position that the file gauge showed.
std::int64_t LargestFilePosition(const RecordingTarget& window) {
  // Comparing with FilePos(0)'s message keeps position messages and skips the gauge maximum.
  std::int64_t largest = 0;
  for (const TRecordedMessage& m : window.Messages(IsFileGauge))
    if (m.Message == FilePos(0).Message) largest = std::max(largest, m.LParam);
  return largest;
}

// The peak memory of this process so far, in bytes.
std::int64_t PeakMemory() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // The code takes ru_maxrss as kilobytes, hence the factor 1024.
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// An update list that expands far beyond what a list may be fails like any
// list that cannot be extracted, in little memory; the next run, against an
// honest mirror, succeeds.
struct ListBomb {
  const char* name;
  // Length of the expanded list.
  std::size_t size;
  // The single byte the expanded list is made of.
  char fill;
};
void PrintTo(const ListBomb& c, std::ostream* os) { *os << c.name; }

class ListBombs : public UpdateRunTest, public ::testing::WithParamInterface<ListBomb> {};

TEST_P(ListBombs, FailTheRunLikeAnyBrokenListAndTheNextRunSucceeds) {
  {
    // The block releases the expanded text and its compressed form before the run.
    const std::string packed = Bzip2Compressed(std::string(GetParam().size, GetParam().fill));
    ASSERT_LT(packed.size(), 1000u) << "a bomb: a few hundred bytes";
    WriteFileBytes(mirror.Folder() + "/files.lst.bz2", packed);
  }

  Run(100);

  EXPECT_EQ(window.Messages(NotFileGauge), Joined({kListFetched, {Status("Update Failed"), Unlock()}}));
  EXPECT_EQ(Fatal(), "");
  // Peak memory must stay below 1 GiB.
  EXPECT_LT(PeakMemory(), std::int64_t{1} << 30);
  // Nothing of the list is left in the client folder.
  EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});

  // The second run, on the same fixture, gets an honest list.
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);
  window.Clear();
  Run(100);
  EXPECT_EQ(window.Statuses().back(), "All the files have been updated");
  EXPECT_EQ(ReadFileBytes(ClientFile("a.dat")), "a");
}

// One bomb holds 100 million line ends, the other a single line one byte longer than
// kListFileMaxBytes.
INSTANTIATE_TEST_SUITE_P(
    Bombs, ListBombs,
    ::testing::Values(ListBomb{"LineEnds", 100'000'000, '\n'},
                      ListBomb{"OneLongLine", static_cast<std::size_t>(kListFileMaxBytes) + 1, ' '}),
    [](const auto& info) { return std::string(info.param.name); });

// A list whose compressed form is large (as a list of a very large client
// is) passes the same meter: one that expands past the limit fails like any
// broken list and leaves nothing of itself behind.
TEST_F(UpdateRunTest, ALargeCompressedListThatExpandsPastTheLimitFailsLikeABrokenList) {
  // 9 MiB of random bytes hardly shrink, so the compressed list stays above 9 MiB. The 60 MiB of
  // 'x' push the expanded size further.
  const std::string packed = Bzip2Compressed(RandomBytes(9 << 20, 7) + std::string(60 << 20, 'x'));
  ASSERT_GT(packed.size(), std::size_t{9} << 20);
  WriteFileBytes(mirror.Folder() + "/files.lst.bz2", packed);

  Run(100);

  EXPECT_EQ(Fatal(), "");
  EXPECT_EQ(window.Messages(NotFileGauge), Joined({kListFetched, {Status("Update Failed"), Unlock()}}));
  EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});
}

// A body that never ends, for the list, a client file or the program: the
// download is broken off at its limit, nothing of it stays, and the disk
// never holds more than the limit (a file-size limit just above it would make
// any larger write fail). The next run, against an honest mirror, succeeds.
struct EndlessBody {
  const char* name;
  // The path that the server answers without end.
  const char* urlPath;
  std::int64_t limit;  // the most the download may bring; 0: what the list says plus the margin
  // Every status of the first run, in order.
  std::vector<std::string> statuses;
  const char* dataAfterwards;  // what the client file holds after the first run
};
void PrintTo(const EndlessBody& c, std::ostream* os) { *os << c.name; }

class EndlessBodies : public UpdateRunTest, public ::testing::WithParamInterface<EndlessBody> {};

TEST_P(EndlessBodies, AreBrokenOffAtTheirLimitAndTheNextRunSucceeds) {
  const EndlessBody& c = GetParam();
  WriteFileBytes(ClientFile("QeUpdater.exe"), "running program");
  WriteFileBytes(ClientFile("data.dat"), "old data");
  TFilesList list;
  list.Rev = 101;
  list.SelfEntry = mirror.Publish("QeUpdater.exe", "new program");
  list.CriticalFiles = {mirror.Publish("data.dat", "new data")};
  mirror.PublishList(list);
  server.SetModeFor(c.urlPath, LoopbackMirror::Mode::Endless);
  // The list uses kListFileMaxBytes. Other files use DownloadLimit of their compressed size in the
  // mirror, which is that size plus kPackedSizeMargin.
  const std::int64_t limit = c.limit > 0 ? c.limit : GFilesThread::DownloadLimit(static_cast<std::int32_t>(
                                                         fs::file_size(mirror.Folder() + c.urlPath)));
  {
    // A file-size limit 1 MiB above the download limit, lifted when the block ends.
    const TFileSizeLimit disk(static_cast<rlim_t>(limit + (1 << 20)));
    Run(100);
  }

  EXPECT_EQ(Fatal(), "");
  EXPECT_EQ(window.Statuses(), c.statuses);
  EXPECT_EQ(window.Messages().back(), Unlock());
  // The largest position must lie within the last 1024 bytes up to the limit. A limit of 5000
  // would allow values above 3976 and at most 5000.
  EXPECT_LE(LargestFilePosition(window), limit);
  EXPECT_GT(LargestFilePosition(window), limit - 1024) << "the limit, not an earlier end, stopped it";
  EXPECT_EQ(ReadFileBytes(ClientFile("data.dat")), c.dataAfterwards);
  // No download or list file is left behind.
  for (const char* left : {"files.lst", "files.lst.bz2", "data.dat.bz2", "QeUpdater.exe.bz2"})
    EXPECT_FALSE(Sandbox::Exists(ClientFile(left))) << left;

  // The second run is served normally.
  server.SetModeFor(c.urlPath, LoopbackMirror::Mode::ServeFolder);
  window.Clear();
  Run(100);
  EXPECT_EQ(Fatal(), "");
  // No status of the second run reports a failure.
  for (const std::string& status : window.Statuses()) EXPECT_EQ(status.find("Failed"), std::string::npos) << status;
  EXPECT_EQ(window.Messages().back(), Unlock());
  EXPECT_EQ(ReadFileBytes(ClientFile("data.dat")), "new data");
  EXPECT_EQ(ReadFileBytes(ClientFile("QeUpdater.exe.New")), "new program");
}

// An endless list fails the whole run. An endless client file fails after its extraction and keeps
// the old data. An endless program fails only the self update, and the run still updates data.dat.
INSTANTIATE_TEST_SUITE_P(
    Bodies, EndlessBodies,
    ::testing::Values(
        EndlessBody{"List", "/files.lst.bz2", kListFileMaxBytes,
                    {"Downloading updates list", "", "Update Failed"}, "old data"},
        EndlessBody{"ClientFile", "/data.dat.bz2", 0,
                    {"Downloading updates list", "", "Checking files", "Checking data.dat", "",
                     "Downloading data.dat", "Extracting data.dat", "Update Failed"},
                    "old data"},
        EndlessBody{"Program", "/QeUpdater.exe.bz2", 0,
                    {"Downloading updates list", "", "Self Update Failed", "Checking files", "Checking data.dat",
                     "", "Downloading data.dat", "Extracting data.dat", "All the files have been updated"},
                    "new data"}),
    [](const auto& info) { return std::string(info.param.name); });

// The client folder would lie below a plain file, so it cannot be created.
TEST_F(UpdateRunTest, ClientFolderThatCannotBeWrittenEndsTheRunLocked) {
  WriteFileBytes(sandbox.Path("blocker"), "a file where a folder is needed");
  TFilesList list;
  list.Rev = 101;
  mirror.PublishList(list);
  configure = [&](GFilesThread& e) { e.FClientDir = sandbox.Path("blocker/client") + "/"; };

  Run(100);

  // Nothing follows the download status, not even an unlock.
  EXPECT_EQ(window.Messages(), (TMessages{Lock(), Status("Downloading updates list")}));
  ASSERT_TRUE(engine->Control()->FatalException());
  // The fatal exception is kept and is an EFCreateError.
  EXPECT_THROW(std::rethrow_exception(engine->Control()->FatalException()), EFCreateError);
}

TEST_F(UpdateRunTest, RevisionThatIsNoIntegerEndsTheRunWithABlankStatus) {
  PublishListText("[settings]\r\nRev|abc\r\nModHosts|0\r\n[/settings]\r\n");
  Run();
  // The run stops after the list with a fatal message and without unlocking.
  EXPECT_EQ(window.Messages(NotFileGauge), kListFetched);
  EXPECT_EQ(Fatal(), "'abc' is not a valid integer value");
}

// A run whose downloads failed reports no newer revision: the client is not
// recorded as up to date, and the next automatic run checks the normal files again.
TEST_F(UpdateRunTest, QueuedFileThatCannotBeFetchedReportsNoRevision) {
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("a.dat", "a"), mirror.Publish("b.dat", "b")};
  mirror.PublishList(list);
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (m == Status("Checking files")) server.Stop();  // the mirror goes away mid-run
  };

  Run(100);

  // The failed download of a.dat ends the downloads at once: b.dat is never tried, and no Revision
  // message comes before the unlock.
  EXPECT_EQ(window.Messages(NotFileGauge),
            Joined({kListFetched, CheckMessages({"a.dat", "b.dat"}),
                    {TotalMax(1), Status("Downloading a.dat"), Status("Update Failed"), TotalPos(0), Unlock()}}));
  // Neither the file nor a partial compressed copy is left.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("a.dat")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("a.dat.bz2")));
}

TEST_F(UpdateRunTest, FailedExtractionReportsNoRevisionAndTheNextRunTriesTheNormalFileAgain) {
  WriteFileBytes(ClientFile("data/a.dat"), "old a");
  TFilesList list;
  list.Rev = 101;
  const std::string good = mirror.Publish("data\\a.dat", "new a");
  // a.dat's entry carries another digest, so its extraction fails while b.dat's succeeds.
  list.NormalFiles = {"data\\a.dat|" + Md5sumOfBytes("something else") + "|" + SplitString(good, "|")[0],
                      mirror.Publish("b.dat", "b")};
  mirror.PublishList(list);

  Run(100);

  // The failure of a.dat does not stop b.dat. The final status is Update Failed again, and no
  // revision is reported.
  EXPECT_EQ(window.Messages(NotFileGauge),
            Joined({kListFetched, CheckMessages({"data\\a.dat", "b.dat"}),
                    {TotalMax(1), Status("Downloading data\\a.dat"), Status("Extracting data\\a.dat"),
                     Status("Update Failed"), TotalPos(1), Status("Downloading b.dat"), Status("Extracting b.dat"),
                     TotalPos(2), Status("Update Failed"), TotalPos(0), Unlock()}}));
  EXPECT_EQ(ReadFileBytes(ClientFile("data/a.dat")), "old a");
  EXPECT_EQ(ReadFileBytes(ClientFile("b.dat")), "b");

  // The mirror is mended; the window kept revision 100, so the automatic run
  // checks the normal files again and fetches the one that failed.
  list.NormalFiles = {good, mirror.Publish("b.dat", "b")};
  mirror.PublishList(list);
  window.Clear();

  Run(100);

  EXPECT_EQ(ReadFileBytes(ClientFile("data/a.dat")), "new a");
  const TMessages messages = window.Messages();
  ASSERT_GE(messages.size(), 2u);
  // This time the revision is reported, just before the unlock.
  EXPECT_EQ(messages[messages.size() - 2], Revision(101));
  EXPECT_EQ(window.Statuses().back(), "All the files have been updated");
}

// ---- stopping a run ----

TEST_F(UpdateRunTest, StopBetweenFilesEndsTheRunQuietly) {
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("a.dat", "a"), mirror.Publish("b.dat", "b")};
  mirror.PublishList(list);
  window.OnMessage = [&](const TRecordedMessage& m) {
    // The stop is requested as the second file's download is announced.
    if (m == Status("Downloading b.dat")) engine->Control()->RequestStop();
  };

  Run(100);

  const TMessages messages = window.Messages();
  EXPECT_EQ(messages.back(), Status("Downloading b.dat"));  // nothing after the request
  EXPECT_EQ(ReadFileBytes(ClientFile("a.dat")), "a");   // replaced before the stop: stays
  EXPECT_FALSE(Sandbox::Exists(ClientFile("b.dat")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("b.dat.bz2")));
  EXPECT_EQ(Fatal(), "");
}

TEST_F(UpdateRunTest, StopDuringAnExtractionLetsItFinishSilently) {
  WriteFileBytes(ClientFile("a.dat"), "old a");
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("a.dat", "new a"), mirror.Publish("b.dat", "b")};
  mirror.PublishList(list);
  window.OnMessage = [&](const TRecordedMessage& m) {
    // The stop is requested as the extraction of a.dat is announced.
    if (m == Status("Extracting a.dat")) engine->Control()->RequestStop();
  };

  Run(100);

  EXPECT_EQ(window.Messages().back(), Status("Extracting a.dat"));  // the extraction's gauge stays silent
  // The extraction still completes and replaces a.dat, but b.dat is never fetched.
  EXPECT_EQ(ReadFileBytes(ClientFile("a.dat")), "new a");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("a.dat.bz2")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("b.dat")));
}

TEST_F(UpdateRunTest, StopInsideADownloadDeletesWhatCame) {
  const std::string big = RandomBytes(400000, 7);
  WriteFileBytes(ClientFile("big.dat"), "old big");
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("big.dat", big)};
  mirror.PublishList(list);
  window.OnMessage = [&](const TRecordedMessage& m) {
    // The handler is replaced at the big.dat download status, so the stop waits for position 10240
    // of that file, not of the list.
    if (m == Status("Downloading big.dat")) window.OnMessage = [&](const TRecordedMessage& p) {
      if (p == FilePos(10240)) engine->Control()->RequestStop();
    };
  };

  Run(100);

  // Nothing is sent after 10240. The old file stays and the partial download is removed.
  EXPECT_EQ(window.Messages().back(), FilePos(10240));
  EXPECT_EQ(ReadFileBytes(ClientFile("big.dat")), "old big");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("big.dat.bz2")));
}

TEST_F(UpdateRunTest, FreeOnTerminateRunDeletesItselfAndStillReportsItsEnd) {
  TFilesList list;
  list.Rev = 2;
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);
  // Built directly instead of through Run, so the test holds the only outside reference.
  auto run = std::make_shared<GFilesThread>(window);
  run->FClientDir = ClientDir();
  run->FMirror = server.BaseUrl();
  run->FRevision = 1;
  // The control handle is taken before the object is released. The wait and the fatal message are
  // read through it afterwards.
  const auto end = run->Control();
  const std::weak_ptr<GFilesThread> object = run;
  run->Resume();
  run.reset();  // from here on the object is the thread's own

  // Waits up to 60 seconds for the run to end.
  ASSERT_TRUE(end->WaitFor(std::chrono::seconds(60)));
  // The object is gone once the thread has finished, yet the window still received its unlock.
  EXPECT_TRUE(object.expired());
  EXPECT_EQ(end->FatalMessage(), "");
  EXPECT_EQ(window.Messages().back(), Unlock());
  EXPECT_EQ(ReadFileBytes(ClientFile("a.dat")), "a");
}

}  // namespace
}  // namespace qy
