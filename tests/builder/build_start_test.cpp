// The build start: the revision stamp, and what the tree and the window give
// the build.
#include "builder/core/build_start.h"

#include <ctime>
#include <filesystem>

#include "build_test_support.h"
#include "common/pack_file.h"

namespace qy {
namespace {

using namespace qy::builder;
using namespace qy::test;
namespace fs = std::filesystem;

// Turns a local wall-clock time, read in the zone then in force, into a clock moment, then adds
// the milliseconds that std::mktime cannot carry.
TClock::time_point LocalMoment(int year, int month, int day, int hour, int minute, int second,
                               int milliseconds = 0) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies, so a July moment in the EST5EDT zone is
  // not shifted by an hour.
  local.tm_isdst = -1;
  return TClock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(milliseconds);
}

// POSIX TZ values: universal time, a zone nine hours east, an eastern zone with daylight-saving
// rules, a 45-minute offset and a zone eleven hours west, so a stamp taken from real universal
// seconds would differ in each.
const char* const kZones[] = {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "<+0545>-5:45", "<-11>11"};

TEST(RevisionStamp, CountsLocalSecondsSince1970InEveryZone) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    // Local midnight of 1 January 1970 must give 0 in every zone, although in JST-9 that moment is
    // universal second -32400 and in <-11>11 it is 39600.
    EXPECT_EQ(RevisionStamp(LocalMoment(1970, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(RevisionStamp(LocalMoment(1970, 1, 2, 0, 0, 0)), 86400);
    // Later moments: the local time read as if it were universal time.
    for (const TClock::time_point moment :
         {LocalMoment(2023, 7, 1, 12, 0, 0), LocalMoment(2024, 2, 29, 23, 59, 59),
          LocalMoment(2001, 12, 31, 0, 30, 0)}) {
      // The expected stamp takes the local broken-down time of the moment and hands it to timegm,
      // which reads those fields as universal time.
      const std::time_t seconds = TClock::to_time_t(moment);
      std::tm local{};
      ::localtime_r(&seconds, &local);
      EXPECT_EQ(RevisionStamp(moment), static_cast<std::int32_t>(::timegm(&local)));
    }
  }
}

TEST(RevisionStamp, RoundsToTheNearestSecondHalvesToEven) {
  ScopedTimeZone tz("JST-9");
  struct Case {
    int second, milliseconds;
    std::int32_t stamp;
  };
  // Each case is seconds and milliseconds after local midnight, then the stamp: 0.500 and 2.500 go
  // down to the even 0 and 2, 1.500 and 3.500 go up to 2 and 4, and 59.999 carries to 60.
  for (const Case& c : std::vector<Case>{{0, 499, 0},
                                         {0, 500, 0},
                                         {0, 501, 1},
                                         {1, 500, 2},
                                         {2, 499, 2},
                                         {2, 500, 2},
                                         {3, 500, 4},
                                         {59, 999, 60}}) {
    EXPECT_EQ(RevisionStamp(LocalMoment(1970, 1, 1, 0, 0, c.second, c.milliseconds)), c.stamp)
        << c.second << "." << c.milliseconds;
  }
}

TEST(SaveRevision, IsTheLocalMidnightThatBeganTheDay) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    // Any moment of a day gives the same value; for 15 November 2023 at 08:00 it is 1700006400,
    // which is midnight of that date read as universal time.
    EXPECT_EQ(SaveRevision(LocalMoment(1970, 1, 2, 0, 0, 0)), 86400);
    EXPECT_EQ(SaveRevision(LocalMoment(1970, 1, 2, 23, 59, 59)), 86400);
    EXPECT_EQ(SaveRevision(LocalMoment(2023, 11, 15, 8, 0, 0)), 1700006400);
  }
}

TEST(BuildPlaces, UpdaterAndSkinsLieInTheBuildersFolder) {
  // A trailing slash on the builder's folder does not double the separator.
  EXPECT_EQ(UpdaterExePath("/opt/qypktool"), "/opt/qypktool/updater/Updater.exe");
  EXPECT_EQ(UpdaterExePath("/opt/qypktool/"), "/opt/qypktool/updater/Updater.exe");
  // The skin folder keeps a trailing slash of its own.
  EXPECT_EQ(SkinFolder("/opt/qypktool"), "/opt/qypktool/skn/");
}

// A tree of the two roots alone: nothing listed, a total bar of 0, empty
// sections; the revision comes from the moment of the start.
TEST_F(SandboxTest, TreeOfOnlyTheRootsBuildsEmptyFileSections) {
  // Local time equals universal time here, so a start moment of 86400 seconds shows as Rev|86400
  // in the list.
  UtcClock utc;
  fs::create_directories(sandbox.Path("updates"));
  TFileTree tree;
  tree.MakeRoots();
  TBuildSettings settings;
  settings.UpdatesDir = sandbox.Path("updates");
  // No file lies behind this updater path.
  settings.UpdaterExe = sandbox.Path("no-updater");
  // Shows as ModHosts|1 in the list's settings section.
  settings.ModifyHosts = true;
  RecordingView view;
  const auto end = RunBuild(tree, {}, {}, settings, view, TClock::time_point(std::chrono::seconds(86400)));
  ASSERT_NE(end, nullptr);
  // Only the progress and message calls are compared; both totals are 0 because the tree has no
  // file node.
  EXPECT_EQ(view.Calls({"Total", "Step", "Message", "Error"}),
            (std::vector<std::string>{"Total 0", "TotalMax 0", "Message  Complete ! "}));
  TMemoryStream list;
  // The list is written packed as files.lst.bz2; UnpackStream gives back its text.
  TFileStream packed(sandbox.Path("updates/files.lst.bz2"), TFileStream::Mode::OpenRead);
  UnpackStream(packed, list);
  EXPECT_EQ(list.DataString(),
            "[settings]\r\nRev|86400\r\nModHosts|1\r\n[/settings]\r\n[self]\r\n\r\n\r\n[/self]\r\n[hosts]\r\n"
            "[/hosts]\r\n[files_critical]\r\n[/files_critical]\r\n[files_normal]\r\n[/files_normal]\r\n");
}

// Kinds are compared exactly; only "file" nodes are published, and the
// critical files are those after the "critical files" root.
TEST_F(SandboxTest, OnlyFileNodesArePublishedSplitAtTheCriticalRoot) {
  fs::create_directories(sandbox.Path("updates"));
  TFileTree tree;
  tree.MakeRoots();
  TFileNode& main = *tree.TopLevel()[0];
  main.AddChild("a.dat", TFileNodeData(sandbox.WriteFile("src/a.dat", "a"), kKindFile));
  // "File" differs from kKindFile only in letter case, yet it is neither published nor counted.
  main.AddChild("b.dat", TFileNodeData(sandbox.WriteFile("src/b.dat", "b"), "File"));
  // The folder node is not walked for its path's content: no file of src appears unless it has a
  // node of its own.
  main.AddChild("dir", TFileNodeData(sandbox.Path("src"), kKindFolder));
  // The critical file inside an added folder is written as d/c.dat.bz2, so folders of the tree
  // become folders under updates.
  tree.TopLevel()[1]
      ->AddChild("d", TFileNodeData(kNoPath, kKindFolder))
      ->AddChild("c.dat", TFileNodeData(sandbox.WriteFile("src/c.dat", "c"), kKindFile));
  TBuildSettings settings;
  settings.UpdatesDir = sandbox.Path("updates");
  RecordingView view;
  RunBuild(tree, {}, {}, settings, view);
  EXPECT_EQ(EverythingBelow(sandbox.Path("updates")),
            (std::vector<std::string>{"a.dat.bz2", "d", "d/c.dat.bz2", "files.lst.bz2"}));
  // TotalMax counts the two published file nodes, with one Step for each.
  EXPECT_EQ(view.Calls({"TotalMax", "Step"}), (std::vector<std::string>{"TotalMax 2", "Step", "Step"}));
}

// A name that the updater's batch cannot carry is refused before anything is
// written, with the window enabled again; a build that writes nothing under
// the name (updates alone, no updater to ship) does not look at it.
TEST_F(SandboxTest, AnUpdaterNameTheBatchCannotCarryStopsTheBuildBeforeItStarts) {
  fs::create_directories(sandbox.Path("client"));
  fs::create_directories(sandbox.Path("updates"));
  TFileTree tree;
  tree.MakeRoots();
  TBuildSettings settings;
  settings.ClientDir = sandbox.Path("client");
  settings.UpdatesDir = sandbox.Path("updates");
  settings.UpdaterExe = sandbox.WriteFile("Updater.exe", "#!/bin/sh\n");
  settings.SkinFile = sandbox.WriteFile("blue.skn", std::string("\0\0\0\0", 4));
  settings.ClientName = "SpUpd.exe ";
  RecordingView view;

  // nullptr: the build never started, so there is no end to serve.
  EXPECT_EQ(RunBuild(tree, {}, {}, settings, view), nullptr);

  // The window is enabled again before the error shows, and no Disable is recorded.
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{
                              "Enable", "Error The updater's name \"SpUpd.exe \" (field \"Client custom name :\") "
                                        "ends with a blank: the updater could not update itself under it"}));
  EXPECT_TRUE(EverythingBelow(sandbox.Path("client")).empty());
  EXPECT_TRUE(EverythingBelow(sandbox.Path("updates")).empty());

  // With no client folder and no updater file, nothing is written under the client name, so the
  // same name no longer stops the build.
  settings.ClientDir.clear();
  settings.UpdaterExe = sandbox.Path("no-updater");
  RecordingView updatesOnly;
  EXPECT_NE(RunBuild(tree, {}, {}, settings, updatesOnly), nullptr);
  EXPECT_TRUE(Sandbox::Exists(sandbox.Path("updates/files.lst.bz2")));
}

}  // namespace
}  // namespace qy
