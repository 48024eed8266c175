// CheckFiles and DownloadFiles: which files are queued, and how the queue is
// downloaded, backed up and extracted.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/errors.h"
#include "common/misc.h"
#include "engine_test_support.h"
#include "fixtures/time_limit.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

// Each test gets a fresh engine from NewEngine. The tests either feed CheckFiles a section and
// read back the queue in FFiles, or fill FFiles (with FBackup and FMirror) by hand and call
// DownloadFiles. They then compare what the engine sent with what window recorded.
class CheckFilesTest : public EngineTest {
 protected:
  CheckFilesTest() : engine(NewEngine()) {}

  // A line for relPath whose digest is that of content.
  std::string LineFor(const std::string& relPath, const std::string& content) {
    // Builds a list line "name|digest|size" from content rather than from the file on disk. For
    // example, LineFor("same.dat", "same") ends in "|4", so a test can describe the released bytes
    // and write other bytes locally.
    return relPath + "|" + Md5sumOfBytes(content) + "|" + std::to_string(content.size());
  }

  // Tests set the engine's fields FFiles, FBackup and FMirror directly before each call.
  std::shared_ptr<GFilesThread> engine;
};

// ---- CheckFiles ----

TEST_F(CheckFilesTest, QueuesMissingAndChangedFilesInListOrder) {
  WriteFileBytes(ClientFile("same.dat"), "same");
  WriteFileBytes(ClientFile("changed.dat"), "old");
  // same.dat matches its line, missing.dat has no file and changed.dat holds other bytes. Only the
  // last two are queued, in the order they are listed.
  const TStringList section = {LineFor("same.dat", "same"), LineFor("missing.dat", "x"),
                               LineFor("changed.dat", "new")};

  engine->CheckFiles(section);

  EXPECT_EQ(engine->FFiles, (TStringList{section[1], section[2]}));
  // The total gauge's maximum is the line count minus one (3 lines give 2). Each line's index is
  // sent just before its status. The check ends with the gauge at 0 and a blank status.
  EXPECT_EQ(window.Messages(),
            (TMessages{Status("Checking files"), TotalMax(2), TotalPos(0), Status("Checking same.dat"),
                       TotalPos(1), Status("Checking missing.dat"), TotalPos(2), Status("Checking changed.dat"),
                       TotalPos(0), Status("")}));
}

TEST_F(CheckFilesTest, AbsentOrEmptySectionSendsNothing) {
  // A section made only of "FAIL", and an empty one, both mean nothing to check: no status, no
  // gauge, no queue.
  engine->CheckFiles({"FAIL"});
  engine->CheckFiles({});
  EXPECT_EQ(window.Messages(), TMessages{});
  EXPECT_TRUE(engine->FFiles.empty());
}

TEST_F(CheckFilesTest, SingleLineSetsTheTotalMaximumToZero) {
  // With one line the maximum is 1 - 1 = 0, so both gauge positions sent are 0.
  engine->CheckFiles({LineFor("one.dat", "1")});
  EXPECT_EQ(window.Messages(), (TMessages{Status("Checking files"), TotalMax(0), TotalPos(0),
                                          Status("Checking one.dat"), TotalPos(0), Status("")}));
}

TEST_F(CheckFilesTest, FilesInSubfoldersAreFoundThroughNativePaths) {
  WriteFileBytes(ClientFile("data/sub/f.dat"), "content");
  // The listed name uses "\\". It still finds the file written under data/sub, and since that file
  // matches, nothing is queued.
  engine->CheckFiles({LineFor("data\\sub\\f.dat", "content")});
  EXPECT_TRUE(engine->FFiles.empty());
}

TEST_F(CheckFilesTest, UpperCaseDigestNeverMatches) {
  WriteFileBytes(ClientFile("f.dat"), "content");
  std::string digest = Md5sumOfBytes("content");
  // The digests are compared as text. An upper-cased copy of the right digest therefore counts as
  // different, and the file is queued although its bytes match.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string line = "f.dat|" + digest + "|7";
  engine->CheckFiles({line});
  EXPECT_EQ(engine->FFiles, TStringList{line});
}

// A check that ends early (here: a queued line whose size is no number) gives
// up the digests under way ahead of it at once: leaving does not wait for a
// 4 GiB file to be read to its end.
TEST_F(CheckFilesTest, ACheckLeftEarlyGivesUpTheDigestUnderWay) {
  const std::string big = ClientFile("big.dat");
  {
    std::FILE* file = std::fopen(big.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // 4 << 30 is 4294967296 bytes. Reading the sparse file gives zeros without them being stored,
    // so the test checks time, not disk use.
    ASSERT_EQ(::ftruncate(::fileno(file), std::int64_t{4} << 30), 0);  // sparse: read as zeros
    std::fclose(file);
  }
  window.OnMessage = [](const TRecordedMessage& m) {
    // The big file's digest gets well under way before the check leaves.
    if (m == Status("Checking missing.dat")) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  // The size field is only converted for a queued line (compare
  // UpToDateLineWithABadSizeIsNoError). The missing file's line throws, while big.dat's digest,
  // taken ahead, is under way.
  const TStringList section = {"missing.dat|" + Md5sumOfBytes("x") + "|not a number", LineFor("big.dat", "other")};

  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(engine->CheckFiles(section), EConvertError);
  const auto took = std::chrono::steady_clock::now() - started;

  // The bound is the 300 ms sleep plus 700 ms of slack, far less than reading 4 GiB would take.
  // The last status is still missing.dat's, so big.dat's line is never shown.
  EXPECT_LT(took, std::chrono::milliseconds(300 + 700))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(window.Statuses().back(), "Checking missing.dat");
}

TEST_F(CheckFilesTest, FolderInPlaceOfAFileIsQueued) {
  // A folder at a listed name cannot match the digest, so the line is queued like a changed file.
  fs::create_directories(ClientFile("f.dat"));
  engine->CheckFiles({LineFor("f.dat", "content")});
  EXPECT_EQ(engine->FFiles.size(), 1u);
}

// A pipe or a device at a listed name, or a link to one, is no file: it is
// queued as a file that differs, without being read, and the download puts a
// regular file in its place. A link to a regular file is followed.
TEST_F(CheckFilesTest, WhatIsNoRegularFileIsQueuedUnreadAndReplaced) {
  // Reading a pipe with no writer, or /dev/zero, would block or never end, so the time limit turns
  // a read of either into a failure.
  const TimeLimit limit(std::chrono::seconds(5), "checking a pipe or a device");
  ASSERT_EQ(::mkfifo(ClientFile("pipe.dat").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", ClientFile("device.dat"));
  ASSERT_EQ(::mkfifo(sandbox.Path("outside pipe").c_str(), 0600), 0);
  fs::create_symlink(sandbox.Path("outside pipe"), ClientFile("pipe link.dat"));
  WriteFileBytes(sandbox.Path("linked"), "same");
  fs::create_symlink(sandbox.Path("linked"), ClientFile("link.dat"));
  // Publish puts the content on the mirror and returns its line. The first three names get fresh
  // content, while link.dat's line matches the file its link leads to.
  const TStringList section = {mirror.Publish("pipe.dat", "p"), mirror.Publish("device.dat", "d"),
                               mirror.Publish("pipe link.dat", "l"), LineFor("link.dat", "same")};

  engine->CheckFiles(section);
  EXPECT_EQ(engine->FFiles, (TStringList{section[0], section[1], section[2]}));
  engine->DownloadFiles();

  for (const auto& [name, content] : {std::pair{"pipe.dat", "p"}, {"device.dat", "d"}, {"pipe link.dat", "l"}}) {
    SCOPED_TRACE(name);
    // symlink_status looks at the name itself, so this checks that the link or pipe was replaced,
    // not followed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ClientFile(name))));
    EXPECT_EQ(ReadFileBytes(ClientFile(name)), content);
  }
  EXPECT_TRUE(fs::is_fifo(sandbox.Path("outside pipe"))) << "what a link led to stays";
}

TEST_F(CheckFilesTest, PathsLeavingTheClientFolderArePassedOver) {
  // None of these files exist, so any line that was checked would be queued. Only the last one,
  // whose "..x.dat" is a name and not a step up, stays inside the client folder.
  const TStringList section = {"..\\x.dll|d41d8cd98f00b204e9800998ecf8427e|1",
                               "\\x.dll|d41d8cd98f00b204e9800998ecf8427e|1",
                               "C:x.dll|d41d8cd98f00b204e9800998ecf8427e|1",
                               "sub\\..\\..\\x.dll|d41d8cd98f00b204e9800998ecf8427e|1",
                               "sub\\..x.dat|d41d8cd98f00b204e9800998ecf8427e|1"};
  engine->CheckFiles(section);
  EXPECT_EQ(engine->FFiles, TStringList{section[4]});
  // Every line still gets its status.
  EXPECT_EQ(window.Statuses(),
            (std::vector<std::string>{"Checking files", "Checking ..\\x.dll", "Checking \\x.dll",
                                      "Checking C:x.dll", "Checking sub\\..\\..\\x.dll", "Checking sub\\..x.dat",
                                      ""}));
}

// The files are digested ahead of the messages; a stop asked for while one
// line is shown ends the check there: nothing after that line's status is
// sent or queued, and no thread that digested ahead is left running.
TEST_F(CheckFilesTest, StopDuringTheCheckEndsItAtTheLineShownAndLeavesNoThreadBehind) {
  TStringList section;
  // Forty files of 1 MiB each, all matching except f20. The stop comes long before f20, so nothing
  // is ever queued.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    const std::string content = RandomBytes(1 << 20, static_cast<unsigned>(i));
    WriteFileBytes(ClientFile(name), i == 20 ? content + "changed" : content);
    section.push_back(LineFor(name, content));
  }
  window.OnMessage = [&](const TRecordedMessage& m) {
    // The stop is asked for from inside the status message, while f5's line is the one shown.
    if (m == Status("Checking f5.dat")) engine->Control()->RequestStop();
  };
  const std::size_t threadsBefore = ThreadCount();

  EXPECT_ANY_THROW(engine->CheckFiles(section));  // the run's stop signal

  EXPECT_EQ(window.Messages().back(), Status("Checking f5.dat"));
  // Two opening messages ("Checking files", the maximum), then a position and a status for each of
  // f0 to f5: 2 + 12 = 14.
  EXPECT_EQ(window.Messages().size(), 2u + 2u * 6u);
  EXPECT_TRUE(engine->FFiles.empty());
  // Threads that digested lines ahead must have ended, so the count goes back to its value before
  // the check.
  EXPECT_TRUE(ThreadCountComesTo(threadsBefore));
}

// Many lines, more than are digested ahead at a time: the queue and the
// messages are those of a check that takes one line after the other.
TEST_F(CheckFilesTest, ManyLinesAreQueuedAndShownInListOrder) {
  TStringList section;
  TStringList queued;
  std::vector<std::string> statuses = {"Checking files"};
  for (int i = 0; i < 600; ++i) {
    // Names spread over five folders d0 to d4 with "\\", and sizes cycle from 0 to 4900 bytes. i %
    // 3 == 0 leaves the file missing, 1 writes it as listed, and 2 appends "?". For example, i = 4
    // gives "d4\\f4.dat" with 400 matching bytes, not queued.
    const std::string name = "d" + std::to_string(i % 5) + "\\f" + std::to_string(i) + ".dat";
    const std::string content = RandomBytes(static_cast<std::size_t>(i % 50) * 100, static_cast<unsigned>(i));
    if (i % 3 != 0) WriteFileBytes(ClientFile(name), i % 3 == 1 ? content : content + "?");
    section.push_back(LineFor(name, content));
    if (i % 3 != 1) queued.push_back(section.back());
    statuses.push_back("Checking " + name);
  }
  statuses.push_back("");

  engine->CheckFiles(section);

  EXPECT_EQ(engine->FFiles, queued);
  EXPECT_EQ(window.Statuses(), statuses);
  const TMessages gauge = window.Messages(IsTotalGauge);
  // The count is the maximum, 600 positions and the closing 0. The maximum is 600 - 1 = 599.
  ASSERT_EQ(gauge.size(), 602u);
  EXPECT_EQ(gauge.front(), TotalMax(599));
  for (int i = 0; i < 600; ++i) EXPECT_EQ(gauge[static_cast<std::size_t>(i) + 1], TotalPos(i));
  EXPECT_EQ(gauge.back(), TotalPos(0));
}

TEST_F(CheckFilesTest, LineWithTooFewFieldsRaisesTheListIndexError) {
  // Two fields where three are needed: the missing size field raises the list error before
  // anything is queued.
  EXPECT_THROW(engine->CheckFiles({"a.dat|123"}), EListError);
}

TEST_F(CheckFilesTest, QueuedLineWithABadSizeRaisesAConversionError) {
  // missing.dat has no file, so the line is queued, and "12x" then fails the conversion.
  EXPECT_THROW(engine->CheckFiles({"missing.dat|0123456789abcdef0123456789abcdef|12x"}), EConvertError);
}

TEST_F(CheckFilesTest, UpToDateLineWithABadSizeIsNoError) {
  WriteFileBytes(ClientFile("same.dat"), "same");
  // The file matches, so its size "-" is never converted.
  EXPECT_NO_THROW(engine->CheckFiles({"same.dat|" + Md5sumOfBytes("same") + "|-"}));
  EXPECT_TRUE(engine->FFiles.empty());
}

// ---- DownloadFiles ----

TEST_F(CheckFilesTest, EmptyQueueEndsWithABlankStatus) {
  // With nothing queued, only the blank status and the reset gauge are sent.
  engine->DownloadFiles();
  EXPECT_EQ(window.Messages(), (TMessages{Status(""), TotalPos(0)}));
}

TEST_F(CheckFilesTest, DownloadsBacksUpAndExtractsEveryQueuedFile) {
  WriteFileBytes(ClientFile("data/sub/f.dat"), "old f");
  engine->FBackup = 1;
  // Only data/sub/f.dat has an old copy to back up; g.dat is new.
  engine->FFiles = {mirror.Publish("data\\sub\\f.dat", "new f"), mirror.Publish("g.dat", "new g")};

  engine->DownloadFiles();

  // The maximum is again count minus one, but here the position sent after each file is the number
  // of files done (1, then 2). The download ends with the success status and a reset gauge.
  EXPECT_EQ(window.Messages(NotFileGauge),
            (TMessages{TotalMax(1), Status("Downloading data\\sub\\f.dat"), Status("Extracting data\\sub\\f.dat"),
                       TotalPos(1), Status("Downloading g.dat"), Status("Extracting g.dat"), TotalPos(2),
                       Status("All the files have been updated"), TotalPos(0)}));
  EXPECT_EQ(ReadFileBytes(ClientFile("data/sub/f.dat")), "new f");
  EXPECT_EQ(ReadFileBytes(ClientFile("g.dat")), "new g");
  // The backup keeps the file's relative path under backup/.
  EXPECT_EQ(ReadFileBytes(ClientFile("backup/data/sub/f.dat")), "old f");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("backup/g.dat")));  // nothing to back up
  // The downloaded .bz2 packs are removed once extracted.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("data/sub/f.dat.bz2")));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("g.dat.bz2")));
}

TEST_F(CheckFilesTest, FileGaugeShowsTheListedSizeThenTheDownloadThenTheExtraction) {
  const std::string content = RandomBytes(3000, 1);
  const std::string line = mirror.Publish("f.dat", content);
  // The gauge's first maximum is compared with the packed file's size on the mirror.
  const auto packedSize = static_cast<std::int64_t>(fs::file_size(PackedName("f.dat")));
  engine->FFiles = {line};

  engine->DownloadFiles();

  // At least three reads must bring data for the stepwise checks below to mean anything.
  ASSERT_GT(packedSize, 2048);  // three reads with data
  const TMessages gauge = window.Messages(IsFileGauge);
  ASSERT_GE(gauge.size(), 4u);
  EXPECT_EQ(gauge[0], FileMax(packedSize));
  std::size_t i = 1;
  // Each read adds up to 1024 bytes, capped at the packed size. For example, 2500 bytes give 1024,
  // 2048, 2500, then 2500 again for the empty read, 0, and a new maximum of 2500 for the
  // extraction.
  for (std::int64_t expected = std::min<std::int64_t>(1024, packedSize); i < gauge.size(); ++i) {
    EXPECT_EQ(gauge[i], FilePos(expected));
    if (expected == packedSize) break;
    expected = std::min<std::int64_t>(expected + 1024, packedSize);
  }
  ASSERT_LT(i + 3, gauge.size());
  EXPECT_EQ(gauge[i + 1], FilePos(packedSize));  // the read that delivered nothing
  EXPECT_EQ(gauge[i + 2], FilePos(0));
  EXPECT_EQ(gauge[i + 3], FileMax(packedSize));  // the extraction
  EXPECT_EQ(gauge.back(), FilePos(0));
}

// Names with bytes that mean something in an address: each is fetched from the
// mirror's file of the same plain name.
struct UrlNameCase {
  // name labels the instance in the output and in the test's name; relPath is the listed name,
  // with "\\" between folders.
  const char* name;
  const char* relPath;
};
void PrintTo(const UrlNameCase& c, std::ostream* os) { *os << c.name; }

class UrlNames : public CheckFilesTest, public ::testing::WithParamInterface<UrlNameCase> {};

TEST_P(UrlNames, AreFetchedFromTheFileOfTheirPlainName) {
  const std::string relPath = GetParam().relPath;
  engine->FFiles = {mirror.Publish(relPath, "content of " + relPath)};

  engine->DownloadFiles();

  EXPECT_EQ(window.Statuses(), (std::vector<std::string>{"Downloading " + relPath, "Extracting " + relPath,
                                                         "All the files have been updated"}));
  // The last path the server saw is the listed name with "\\" turned to "/" and ".bz2" appended.
  // For example, "data\\My File.dat" gives "/data/My File.dat.bz2".
  EXPECT_EQ(server.LastPath(), "/" + ReplaceAll(relPath, "\\", "/") + ".bz2");
  EXPECT_EQ(ReadFileBytes(ClientFile(relPath)), "content of " + relPath);
}

// Each name holds characters that have a meaning in a URL, or non-ASCII UTF-8 bytes. The lambda
// names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlNames,
    ::testing::Values(UrlNameCase{"Space", "data\\My File.dat"}, UrlNameCase{"Hash", "data\\a#b.dat"},
                      UrlNameCase{"Question", "q?x.dat"}, UrlNameCase{"Percent", "100%.dat"},
                      UrlNameCase{"PercentThatLooksEncoded", "%41%2F.dat"}, UrlNameCase{"Plus", "a+b.dat"},
                      UrlNameCase{"Ampersand", "a&b=c;d.dat"},
                      UrlNameCase{"NonAscii", "caf\xc3\xa9\\\xe6\x97\xa5.dat"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckFilesTest, BackupsOffLeaveNoBackupFolder) {
  WriteFileBytes(ClientFile("f.dat"), "old");
  // With backups off, not even an empty backup folder is made.
  engine->FBackup = 0;
  engine->FFiles = {mirror.Publish("f.dat", "new")};
  engine->DownloadFiles();
  EXPECT_EQ(ReadFileBytes(ClientFile("f.dat")), "new");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("backup")));
}

// A backup is as private as the file it copies: its mode, and its owner and
// group where this process may give them (as root, always).
TEST_F(CheckFilesTest, BackupsKeepTheModeOwnerAndGroupOfTheFileTheyCopy) {
  struct Case {
    const char* relPath;
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const bool root = ::geteuid() == 0;
  // As root, the files get ids this process does not own; otherwise chown to its own ids succeeds.
  // 0401 is a mode an owner can barely use.
  const std::vector<Case> cases = {
      {"private.dat", 0600, root ? 1234u : ::geteuid(), root ? 2345u : ::getegid()},
      {"bin\\game.exe", 0750, ::geteuid(), root ? 2345u : ::getegid()},
      {"shared.dat", 0644, ::geteuid(), ::getegid()},
      {"odd.dat", 0401, root ? 1u : ::geteuid(), ::getegid()},
  };
  engine->FBackup = 1;
  for (const Case& c : cases) {
    const std::string local = ClientFile(c.relPath);
    WriteFileBytes(local, std::string("old ") + c.relPath);
    // The owner and group are set before the mode, since a mode this narrow could stop the process
    // from changing the file afterwards.
    ASSERT_EQ(::chown(local.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(local.c_str(), c.mode), 0);
    engine->FFiles.push_back(mirror.Publish(c.relPath, std::string("new ") + c.relPath));
  }

  engine->DownloadFiles();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.relPath);
    const std::string backup = ClientFile(std::string("backup\\") + c.relPath);
    EXPECT_EQ(ReadFileBytes(backup), std::string("old ") + c.relPath);
    struct stat info {};
    ASSERT_EQ(::stat(backup.c_str(), &info), 0);
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
  }
}

TEST_F(CheckFilesTest, AddressThatCannotBeOpenedStopsTheQueue) {
  // The first file's address cannot be opened. The queue stops there: b.dat is never tried, and
  // the gauge is reset.
  engine->FMirror = LoopbackMirror::RefusingUrl();
  engine->FFiles = {mirror.Publish("a.dat", "a"), mirror.Publish("b.dat", "b")};

  engine->DownloadFiles();

  EXPECT_EQ(window.Messages(NotFileGauge),
            (TMessages{TotalMax(1), Status("Downloading a.dat"), Status("Update Failed"), TotalPos(0)}));
  // The failed download leaves no pack, no file and no backup in the client folder.
  EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});
}

// The backup is taken only once the download has arrived: a file whose
// download fails keeps no backup from this run.
TEST_F(CheckFilesTest, FileWhoseDownloadFailsGetsNoBackup) {
  WriteFileBytes(ClientFile("data/a.dat"), "old a");
  engine->FBackup = 1;
  engine->FMirror = LoopbackMirror::RefusingUrl();
  engine->FFiles = {mirror.Publish("data\\a.dat", "new a")};

  engine->DownloadFiles();

  // The backup would come after the download, which fails here, so there is no "Extracting" and no
  // backup.
  EXPECT_EQ(window.Statuses(), (std::vector<std::string>{"Downloading data\\a.dat", "Update Failed"}));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("backup/data/a.dat")));
  EXPECT_EQ(ReadFileBytes(ClientFile("data/a.dat")), "old a");
}

// The later files follow a failed extraction; the status line ends on
// "Update Failed" all the same, never on a later file's "Extracting".
TEST_F(CheckFilesTest, FailedExtractionMovesOnToTheNextFileAndEndsOnUpdateFailed) {
  WriteFileBytes(ClientFile("a.dat"), "old a");
  const std::string good = mirror.Publish("a.dat", "new a");
  // The digest is that of other bytes, so extracting the real pack fails its check.
  const std::string wrongDigest = "a.dat|" + Md5sumOfBytes("something else") + "|" + SplitString(good, "|")[0];
  engine->FFiles = {wrongDigest, mirror.Publish("b.dat", "b")};

  engine->DownloadFiles();

  EXPECT_EQ(window.Messages(NotFileGauge),
            (TMessages{TotalMax(1), Status("Downloading a.dat"), Status("Extracting a.dat"), Status("Update Failed"),
                       TotalPos(1), Status("Downloading b.dat"), Status("Extracting b.dat"), TotalPos(2),
                       Status("Update Failed"), TotalPos(0)}));
  // The old file is kept and the failed pack is removed. b.dat is still fetched, yet the final
  // status is "Update Failed", not the success line.
  EXPECT_EQ(ReadFileBytes(ClientFile("a.dat")), "old a");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("a.dat.bz2")));
  EXPECT_EQ(ReadFileBytes(ClientFile("b.dat")), "b");
}

TEST_F(CheckFilesTest, FailedExtractionOfTheLastFileSendsUpdateFailedOnce) {
  const std::string good = mirror.Publish("b.dat", "new b");
  const std::string wrongDigest = "b.dat|" + Md5sumOfBytes("something else") + "|" + SplitString(good, "|")[0];
  engine->FFiles = {mirror.Publish("a.dat", "a"), wrongDigest};

  engine->DownloadFiles();

  // When the last file fails, "Update Failed" is sent once, right after its "Extracting". It is
  // not repeated at the end, and the success line is never sent.
  EXPECT_EQ(window.Messages(NotFileGauge),
            (TMessages{TotalMax(1), Status("Downloading a.dat"), Status("Extracting a.dat"), TotalPos(1),
                       Status("Downloading b.dat"), Status("Extracting b.dat"), Status("Update Failed"), TotalPos(2),
                       TotalPos(0)}));
}

TEST_F(CheckFilesTest, ErrorPageInsteadOfTheStreamFailsTheExtraction) {
  WriteFileBytes(ClientFile("a.dat"), "old a");
  engine->FFiles = {mirror.Publish("a.dat", "new a")};
  // The server answers with an error page in place of the pack. The download arrives, but
  // extracting it fails.
  server.SetMode(LoopbackMirror::Mode::ServerError);

  engine->DownloadFiles();

  EXPECT_EQ(window.Statuses(), (std::vector<std::string>{"Downloading a.dat", "Extracting a.dat", "Update Failed"}));
  EXPECT_EQ(ReadFileBytes(ClientFile("a.dat")), "old a");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("a.dat.bz2")));
}

TEST_F(CheckFilesTest, FileWhereAFolderIsNeededEndsTheQueueWithTheStoringError) {
  WriteFileBytes(ClientFile("blocker"), "a file, not a folder");
  engine->FFiles = {mirror.Publish("blocker\\x.dat", "x"), mirror.Publish("later.dat", "later")};

  // blocker is a file where a folder is needed for blocker\\x.dat. Storing it raises EFCreateError
  // out of DownloadFiles: no "Update Failed", no gauge reset, and later.dat is never fetched.
  EXPECT_THROW(engine->DownloadFiles(), EFCreateError);

  EXPECT_EQ(window.Messages(NotFileGauge), (TMessages{TotalMax(1), Status("Downloading blocker\\x.dat")}));
  EXPECT_FALSE(Sandbox::Exists(ClientFile("later.dat")));
}

}  // namespace
}  // namespace qy
