// Whole builds: the bytes of the client folder and the updates folder, what
// the view shows, the failure end, and an engine run that consumes the release.
#include "builder/core/work_thread.h"

#include <filesystem>

#include "build_test_support.h"
#include "builder/core/file_tree.h"
#include "common/compress.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "common/pack_file.h"
#include "common/pack_writer.h"
#include "common/release_files.h"
#include "fixtures/file_facts.h"
#include "fixtures/pack_bytes.h"

namespace qy {
namespace {

using namespace qy::test;
using namespace qy::builder;
namespace fs = std::filesystem;

// Passed as the build time; the files list writes it whole as Rev|1700000000, not cut to a day as
// a project's revision is.
constexpr std::int32_t kRevision = 1700000000;
// Rows are "address=name"; with ModifyHosts the list carries them as "address|name".
const TStringList kHostsRows = {"1.2.3.4=game.example", "5.6.7.8=login.example"};

// The view's calls for one compression of a source of that size: its maximum,
// then the position after every block of 61440 bytes.
std::vector<std::string> CompressCalls(std::size_t size) {
  // Traced for 150000: FileMax 150000, File 61440, File 122880, File 150000. For size 0 the loop
  // never runs, leaving only FileMax 0. For 61440 it adds one File 61440.
  std::vector<std::string> calls = {"FileMax " + std::to_string(size)};
  for (std::size_t done = 61440; done < size + 61440; done += 61440)
    calls.push_back("File " + std::to_string(std::min(done, size)));
  return calls;
}

void Append(std::vector<std::string>& calls, const std::vector<std::string>& more) {
  calls.insert(calls.end(), more.begin(), more.end());
}

// relName uses backslashes, as the list and the updates folder expect; AddFile turns them into
// slashes for the disk.
struct TSourceFile {
  std::string relName;  // as the tree names it
  std::string content;
};

class BuildTest : public SandboxTest {
 public:
  BuildTest() {
    fs::create_directories(ClientDir());
    fs::create_directories(UpdatesDir());
    // The updater copy the builder ships; its content is compressible, so its compressed size
    // differs from its raw size.
    updater = sandbox.WriteFile("builder/updater/Updater.exe",
                                "\x7f"
                                "ELF" +
                                    CompressibleBytes(100000, 1));
    // A real skin pack: its entries compressed, as the skin packer makes them.
    const std::string skinparam =
        sandbox.WriteFile("skin-src/skinparam", "[main_frm]\r\nWidth|400\r\n[/main_frm]\r\n");
    fs::create_directories(sandbox.Path("skin-out"));
    fs::create_directories(sandbox.Path("builder/skn"));
    // The pack is made from the compressed copy in skin-out; later, ReadPackEntry on the settings
    // file must still give the plain skinparam text.
    CompressFilesTo({skinparam}, sandbox.Path("skin-out/"));
    WritePack(sandbox.Path("builder/skn/blue.skn"), {sandbox.Path("skin-out/skinparam")}, true);
    tree.MakeRoots();
  }

  std::string ClientDir() const { return sandbox.Path("client"); }
  std::string UpdatesDir() const { return sandbox.Path("updates"); }
  std::string Path(const std::string& relative) const { return sandbox.Path(relative); }

  // A source file at src/ + its relative name, and its node under parent.
  void AddFile(TFileNode& parent, const TSourceFile& file) {
    // The source lands under src/ at the relative name's folders. The node takes only the last
    // part as caption and goes under the parent given, so the caller must build the folder nodes
    // that match relName.
    const std::string path = sandbox.WriteFile("src/" + ReplaceAll(file.relName, "\\", "/"), file.content);
    const std::size_t cut = file.relName.rfind('\\');
    parent.AddChild(cut == std::string::npos ? file.relName : file.relName.substr(cut + 1),
                    TFileNodeData(path, kKindFile));
  }

  // Normal files: readme.txt, system\game.exe, data\maps\m1.dat, empty.dat;
  // critical files: crit.cfg, system\patch.dll; and a folder without files.
  void MakeSmallTree() {
    TFileNode& main = *tree.TopLevel()[0];
    TFileNode& crit = *tree.TopLevel()[1];
    AddFile(main, normal[0]);
    // A folder node's record path plays no part in the relative name: the critical "system" folder
    // below has no path and still yields system\patch.dll.
    AddFile(*main.AddChild("system", TFileNodeData(sandbox.Path("src/system"), kKindFolder)), normal[1]);
    TFileNode& data = *main.AddChild("data", TFileNodeData(sandbox.Path("src/data"), kKindFolder));
    AddFile(*data.AddChild("maps", TFileNodeData(sandbox.Path("src/data/maps"), kKindFolder)), normal[2]);
    // This folder has no files; the updates listing holds no folder for it, since folders are made
    // only for the files they hold.
    main.AddChild("no files here", TFileNodeData(kNoPath, kKindFolder));
    AddFile(main, normal[3]);
    AddFile(crit, critical[0]);
    AddFile(*crit.AddChild("system", TFileNodeData(kNoPath, kKindFolder)), critical[1]);
  }

  TBuildSettings Settings() const {
    TBuildSettings s;
    s.ClientDir = ClientDir();
    s.UpdatesDir = UpdatesDir();
    s.ClientName = "QeUpdater.exe";
    s.LinkName = "Pl@y";
    s.RunCustom = "system\\game.exe";
    s.NewsUrl = "http://news.example/index.html";
    // The constructor put the skin and the updater where these helpers point, under builder/skn
    // and builder/updater.
    s.SkinFile = SkinFolder(sandbox.Path("builder")) + "blue.skn";
    s.UpdaterExe = UpdaterExePath(sandbox.Path("builder"));
    return s;
  }

  std::shared_ptr<platform::TRunControl> Build(const TBuildSettings& settings,
                                                    const TStringList& mirrors = {
                                                        "http://m.example/up=Main"}) {
    // Returns the run's control; the tests below expect nullptr when the settings leave nothing to
    // build or fail the first check.
    return RunBuild(tree, kHostsRows, mirrors, settings, view,
                    TClock::time_point(std::chrono::seconds(kRevision)));
  }

  // The TFileEntry line of a listed file, made with the system's tools.
  std::string ExpectedEntry(const TSourceFile& file) {
    const std::string source = sandbox.Path("src/" + ReplaceAll(file.relName, "\\", "/"));
    // Built with tools outside the builder: "relative name|md5|compressed size".
    return file.relName + "|" + Md5sumOfFile(source) + "|" + std::to_string(Bzip2Compressed(ReadFileBytes(source)).size());
  }
  std::string ExpectedSelfEntry(const std::string& name, const std::string& file) {
    return name + "|" + Md5sumOfFile(file) + "|" + std::to_string(Bzip2Compressed(ReadFileBytes(file)).size());
  }

  // The sizes are 9, 150000, 70000 and 0, so the progress calls cover several blocks, more than
  // one block, and an empty file.
  const std::vector<TSourceFile> normal = {{"readme.txt", "Read me\r\n"},
                                           {"system\\game.exe", CompressibleBytes(150000, 2)},
                                           {"data\\maps\\m1.dat", CompressibleBytes(70000, 3)},
                                           {"empty.dat", ""}};
  const std::vector<TSourceFile> critical = {{"crit.cfg", "critical=1\r\n"},
                                             {"system\\patch.dll", CompressibleBytes(5000, 4)}};
  UtcClock utc;
  std::string updater;
  TFileTree tree;
  RecordingView view;
};

// ---- a whole release, byte for byte, then consumed by the engine ----

struct ReleaseCase {
  const char* name;
  bool hosts;
  bool launcher;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseBuild : public BuildTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseBuild, WritesThePublishedBytesAndTheEngineAppliesThem) {
  const ReleaseCase& c = GetParam();
  MakeSmallTree();
  TBuildSettings settings = Settings();
  settings.ModifyHosts = c.hosts;
  settings.CreateShortcut = c.launcher;
  // Serves the updates folder over the loopback; its row comes first, so the engine run below
  // downloads from it.
  LoopbackMirror server(UpdatesDir());
  const auto end = Build(settings, {server.BaseUrl() + "=Loopback", "http://m2.example/a=Second mirror"});
  ASSERT_NE(end, nullptr);
  // An empty fatal message means the run ended without failure.
  EXPECT_EQ(end->FatalMessage(), "");

  // The client folder: the updater, and its settings file made of the skin
  // pack and the compressed settings list as trailer block.
  const std::string client = ClientDir() + "/";
  EXPECT_EQ(EverythingBelow(ClientDir()), (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_EQ(ReadFileBytes(client + "QeUpdater.exe"), ReadFileBytes(updater));
  // Mirror rows keep their order with "=" turned into "|"; without a shortcut the link name is
  // written as "none".
  const std::string settingsText =
      std::string("[settings]\r\n") + "NewsUrl|http://news.example/index.html\r\n" + "LinkName|" +
      (c.launcher ? "Pl@y" : "none") + "\r\n" +
      "RunCustom|system\\game.exe\r\n[/settings]\r\n[updates_mirrors]\r\n" + server.BaseUrl() +
      "|Loopback\r\nhttp://m2.example/a|Second mirror\r\n" + "[/updates_mirrors]\r\n";
  const std::string skin = ReadFileBytes(sandbox.Path("builder/skn/blue.skn"));
  const std::string packedSettings = Bzip2Compressed(settingsText);
  // The settings file is the skin pack's bytes, then the compressed settings text, then that
  // block's size as four little-endian bytes, so a reader finds the block from the end.
  EXPECT_EQ(ReadFileBytes(client + "QeUpdater.qys"),
            skin + packedSettings + test::Le32(static_cast<std::int64_t>(packedSettings.size())));

  // The updates folder.
  std::vector<std::string> listing = {
      "QeUpdater.exe.bz2",    "QeUpdater.qys.bz2", "crit.cfg.bz2",  "data",           "data/maps",
      "data/maps/m1.dat.bz2", "empty.dat.bz2",     "files.lst.bz2", "readme.txt.bz2", "system",
      "system/game.exe.bz2",  "system/patch.dll.bz2"};
  EXPECT_EQ(EverythingBelow(UpdatesDir()), listing);
  const std::string updates = UpdatesDir() + "/";
  for (const TSourceFile& file : normal) {
    EXPECT_EQ(ReadFileBytes(NativePath(updates, file.relName) + ".bz2"),
              Bzip2Compressed(ReadFileBytes(sandbox.Path("src/" + ReplaceAll(file.relName, "\\", "/")))))
        << file.relName;
  }
  EXPECT_EQ(ReadFileBytes(updates + "QeUpdater.exe.bz2"), Bzip2Compressed(ReadFileBytes(updater)));
  // The published settings copy is compressed from the client's finished file, skin and trailer
  // included.
  EXPECT_EQ(ReadFileBytes(updates + "QeUpdater.qys.bz2"), Bzip2Compressed(ReadFileBytes(client + "QeUpdater.qys")));

  // Layout: settings, then self entries made from the exact client files, then hosts only when
  // ModHosts is 1, then critical files, then normal files, each in tree order.
  std::string list = "[settings]\r\nRev|1700000000\r\nModHosts|" + std::string(c.hosts ? "1" : "0") +
                     "\r\n[/settings]\r\n[self]\r\n" + ExpectedSelfEntry("QeUpdater.exe", updater) + "\r\n" +
                     ExpectedSelfEntry("QeUpdater.qys", client + "QeUpdater.qys") + "\r\n[/self]\r\n";
  if (c.hosts) list += "[hosts]\r\n1.2.3.4|game.example\r\n5.6.7.8|login.example\r\n[/hosts]\r\n";
  list += "[files_critical]\r\n" + ExpectedEntry(critical[0]) + "\r\n" + ExpectedEntry(critical[1]) +
          "\r\n[/files_critical]\r\n[files_normal]\r\n";
  for (const TSourceFile& file : normal) list += ExpectedEntry(file) + "\r\n";
  list += "[/files_normal]\r\n";
  EXPECT_EQ(ReadFileBytes(updates + "files.lst.bz2"),
            Bzip2Compressed(list));

  // What the window showed, all of it on the main thread.
  std::vector<std::string> calls = {"File 0", "Total 0", "Disable", "TotalMax 6"};
  Append(calls, CompressCalls(settingsText.size()));
  Append(calls, CompressCalls(fs::file_size(updater)));
  Append(calls, CompressCalls(fs::file_size(client + "QeUpdater.qys")));
  for (const auto* files : {&normal, &critical}) {
    for (const TSourceFile& file : *files) {
      Append(calls, CompressCalls(file.content.size()));
      calls.push_back("Step");
    }
  }
  Append(calls, CompressCalls(list.size()));
  // The list writes critical files first, but the compression calls above ran normal files first;
  // both orders are fixed.
  Append(calls, {"Enable", "Message  Complete ! "});
  EXPECT_EQ(view.Calls(), calls);
  // Every view call arrived on the main thread, though the build runs on its own.
  EXPECT_EQ(view.CallsOffTheMainThread(), 0);

  // The updater's settings loader reads the settings list from the trailer block.
  TMemoryStream trailer;
  // Reads the compressed block named by the last four bytes, as the updater's settings loader
  // does.
  ReadTrailerBlock(client + "QeUpdater.qys", trailer);
  const auto settingsList = TListFile::CreateFromStream(trailer);
  EXPECT_EQ(settingsList->GetValue("settings", "LinkName"), c.launcher ? "Pl@y" : "none");
  EXPECT_EQ(ReadMirrorEntry(settingsList->GetSection("updates_mirrors")[0]).Url, server.BaseUrl());
  TMemoryStream skinparam;
  // The trailer does not hide the pack: the skin entry still reads back as plain text.
  ReadPackEntry(client + "QeUpdater.qys", "skinparam", skinparam);
  EXPECT_EQ(skinparam.DataString(), "[main_frm]\r\nWidth|400\r\n[/main_frm]\r\n");

  // The engine, against the published updates folder, brings the client up to date.
  const std::string hostsBefore = "127.0.0.1 localhost\r\n";
  // The engine's hosts changes are checked against this file's content before and after.
  WriteFileBytes(sandbox.Path("hosts/hosts"), hostsBefore);
  // These counters are checked below: the client's updater and settings file are the very files
  // the self entries were made from, and the test expects neither to be replaced.
  SelfUpdated = 0;
  SettingsFileUpdated = 0;
  RecordingTarget window;
  const auto engine = std::make_shared<GFilesThread>(window);
  engine->FClientDir = client;
  engine->FMirror = ReadMirrorEntry(settingsList->GetSection("updates_mirrors")[0]).Url;
  // One below the published revision, so the engine sees an update to apply.
  engine->FRevision = kRevision - 1;
  engine->SetProgramFile(client + "QeUpdater.exe");
  // The control is taken before Resume so the end can be waited on without missing it.
  const auto engineEnd = engine->Control();
  engine->Resume();
  ASSERT_TRUE(engineEnd->WaitFor(std::chrono::seconds(60)));
  EXPECT_EQ(engineEnd->FatalMessage(), "");
  // Every listed file, critical or normal, lands at its relative path in the client folder with
  // its source content.
  for (const auto* files : {&normal, &critical}) {
    for (const TSourceFile& file : *files)
      EXPECT_EQ(ReadFileBytes(NativePath(client, file.relName)), file.content) << file.relName;
  }
  const TMessages messages = window.Messages();
  ASSERT_GE(messages.size(), 2u);
  // The last two messages are the new revision, then the unlock.
  EXPECT_EQ(messages[messages.size() - 2], Revision(kRevision));
  EXPECT_EQ(messages.back(), Unlock());
  EXPECT_EQ(window.Statuses().end()[-1], "All the files have been updated");
  EXPECT_EQ(SelfUpdated, 0);
  EXPECT_EQ(SettingsFileUpdated, 0);
  // With hosts on, a marked block of tab-separated rows is appended after the existing content;
  // otherwise the file is left as it was.
  EXPECT_EQ(ReadFileBytes(sandbox.Path("hosts/hosts")),
            c.hosts ? hostsBefore +
                          "#-------- Added by QeUpdater --------\r\n1.2.3.4\tgame.example\r\n"
                          "5.6.7.8\tlogin.example\r\n#-----------------\r\n"
                    : hostsBefore);
}

// All four combinations of ModifyHosts and CreateShortcut; the lambda turns each case's name into
// the test name.
INSTANTIATE_TEST_SUITE_P(Cases, ReleaseBuild,
                         ::testing::Values(ReleaseCase{"HostsAndLauncher", true, true},
                                           ReleaseCase{"HostsNoLauncher", true, false},
                                           ReleaseCase{"LauncherNoHosts", false, true},
                                           ReleaseCase{"NeitherHostsNorLauncher", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- builds of part of a release ----

TEST_F(BuildTest, EmptyUpdatesFieldWritesOnlyTheClientFolder) {
  MakeSmallTree();
  // Removed to show that a build with an empty updates field does not create the folder.
  fs::remove(UpdatesDir());
  TBuildSettings settings = Settings();
  settings.UpdatesDir = "";
  const auto end = Build(settings);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(EverythingBelow(ClientDir()), (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_FALSE(fs::exists(UpdatesDir()));
  EXPECT_EQ(view.Calls().back(), "Message  Complete ! ");
  // No files go to an updates folder, so no Step is reported, yet the run still ends with the
  // completion message.
  EXPECT_EQ(view.Calls({"Step"}), std::vector<std::string>{});
}

TEST_F(BuildTest, NoClientFolderAndNoUpdaterWritesEveryFileAndEmptySelfLines) {
  tree.TopLevel()[0]->AddChild("a.dat", TFileNodeData(sandbox.WriteFile("src/a.dat", "a"), kKindFile));
  // Without the updater the self section holds two empty lines in place of its two entries.
  fs::remove(updater);
  TBuildSettings settings = Settings();
  settings.ClientDir = "";
  const auto end = Build(settings);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->FatalMessage(), "");
  EXPECT_EQ(EverythingBelow(UpdatesDir()), (std::vector<std::string>{"a.dat.bz2", "files.lst.bz2"}));
  // The client folder was made by the fixture; with its field empty, the build writes nothing into
  // it.
  EXPECT_EQ(EverythingBelow(ClientDir()), std::vector<std::string>{});
  const std::string list =
      "[settings]\r\nRev|1700000000\r\nModHosts|0\r\n[/settings]\r\n[self]\r\n\r\n\r\n"
      "[/self]\r\n[files_critical]\r\n[/files_critical]\r\n[files_normal]\r\na.dat|" +
      Md5sumOfFile(sandbox.Path("src/a.dat")) + "|" + std::to_string(Bzip2Compressed(ReadFileBytes(sandbox.Path("src/a.dat"))).size()) +
      "\r\n[/files_normal]\r\n";
  EXPECT_EQ(ReadFileBytes(UpdatesDir() + "/files.lst.bz2"),
            Bzip2Compressed(list));
  EXPECT_EQ(view.Calls().back(), "Message  Complete ! ");
}

// The updater shipped into a new client folder has the builder's copy's
// permission bits, a private 0700 program too; one that is replaced keeps its own.
TEST_F(BuildTest, TheShippedUpdaterTakesItsSourcesModeAndAReplacedOneKeepsItsOwn) {
  tree.TopLevel()[0]->AddChild("a.dat", TFileNodeData(sandbox.WriteFile("src/a.dat", "a"), kKindFile));
  for (const fs::perms mode : {fs::perms(0700), fs::perms(0750), fs::perms(0755)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Emptied each round, so the updater copy is a new file and takes its source's mode.
    fs::remove_all(ClientDir());
    fs::create_directories(ClientDir());
    fs::permissions(updater, mode);
    const auto end = Build(Settings());
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->FatalMessage(), "");
    EXPECT_EQ(ModeOf(ClientDir() + "/QeUpdater.exe"), static_cast<unsigned>(mode));
  }
  // An updater already in the client folder keeps its own mode, 0710, even though the source is
  // now 0755.
  fs::permissions(ClientDir() + "/QeUpdater.exe", fs::perms(0710));
  fs::permissions(updater, fs::perms(0755));
  ASSERT_NE(Build(Settings()), nullptr);
  EXPECT_EQ(ModeOf(ClientDir() + "/QeUpdater.exe"), 0710u);
}

TEST_F(BuildTest, TwoFilesOfOneRelativeNameLeaveTheSecondsCopy) {
  TFileNode& main = *tree.TopLevel()[0];
  main.AddChild("same.dat", TFileNodeData(sandbox.WriteFile("src/one/same.dat", "first"), kKindFile));
  // Both nodes give the relative name same.dat; the second one's compressed copy overwrites the
  // first, while the list keeps a line for each, in tree order.
  main.AddChild("same.dat", TFileNodeData(sandbox.WriteFile("src/two/same.dat", "second"), kKindFile));
  Build(Settings());
  EXPECT_EQ(ReadFileBytes(UpdatesDir() + "/same.dat.bz2"), Bzip2Compressed(ReadFileBytes(sandbox.Path("src/two/same.dat"))));
  TMemoryStream listBytes;
  TFileStream packed(UpdatesDir() + "/files.lst.bz2", TFileStream::Mode::OpenRead);
  UnpackStream(packed, listBytes);
  const TStringList normalLines = TListFile::CreateFromStream(listBytes)->GetSection("files_normal");
  ASSERT_EQ(normalLines.size(), 2u);
  EXPECT_EQ(ReadFileEntry(normalLines[0]).Digest, Md5sumOfBytes("first"));
  EXPECT_EQ(ReadFileEntry(normalLines[1]).Digest, Md5sumOfBytes("second"));
}

TEST_F(BuildTest, BothOutputFieldsEmptyDoNothing) {
  MakeSmallTree();
  TBuildSettings settings = Settings();
  settings.ClientDir = "";
  settings.UpdatesDir = "";
  // Nothing to build: no run, and not a single view call.
  EXPECT_EQ(Build(settings), nullptr);
  EXPECT_EQ(view.Calls(), std::vector<std::string>{});
}

// An updater to ship needs a settings file, and that a client folder.
TEST_F(BuildTest, EmptyClientFieldWithAnUpdaterEndsWithAFailureNamingTheField) {
  MakeSmallTree();
  TBuildSettings settings = Settings();
  settings.ClientDir = "";
  EXPECT_EQ(Build(settings), nullptr);
  // Refused before any run starts: the view is re-enabled and shows the text naming the empty
  // field; nothing reaches the updates folder.
  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"Enable",
                                      "Error The field \"Output Folder ( Client ) :\" is empty: the "
                                      "updater's settings file needs a client folder"}));
  EXPECT_EQ(EverythingBelow(UpdatesDir()), std::vector<std::string>{});
}

// ---- the failure end ----

struct FailureCase {
  const char* name;
  std::function<void(BuildTest&, TBuildSettings&)> arrange;
  std::function<std::string(BuildTest&)> text;
  // The earlier settings file must survive only when this is true; the other cases may already
  // have replaced it.
  bool settingsFileKept;  // the failure comes before the settings file is made
};

class BuildFailure : public BuildTest, public ::testing::WithParamInterface<FailureCase> {};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

TEST_P(BuildFailure, EnablesTheWindowShowsTheTextAndKeepsTheEarlierRelease) {
  MakeSmallTree();
  // Files from an earlier release; the checks below show a failed build leaves them as they were.
  const std::string oldList = sandbox.WriteFile("updates/files.lst.bz2", "an earlier release's list");
  const std::string oldSettings = sandbox.WriteFile("client/QeUpdater.qys", "an earlier settings file");
  TBuildSettings settings = Settings();
  GetParam().arrange(*this, settings);
  const auto end = Build(settings);
  ASSERT_NE(end, nullptr);
  const std::string text = GetParam().text(*this);
  EXPECT_EQ(end->FatalMessage(), text);
  const std::vector<std::string> calls = view.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"Enable", "Error " + text}));
  EXPECT_EQ(view.Calls({"Message"}), std::vector<std::string>{});
  EXPECT_EQ(view.CallsOffTheMainThread(), 0);
  // Checked only when the list still exists: a case may fail before reaching it or after replacing
  // it.
  if (fs::exists(oldList)) {
    EXPECT_EQ(ReadFileBytes(oldList), "an earlier release's list");
  }
  if (GetParam().settingsFileKept) {
    EXPECT_EQ(ReadFileBytes(oldSettings), "an earlier settings file");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFailure,
    ::testing::Values(
        // The updater's copy is the first file written into the client folder.
        FailureCase{
            "ClientFolderMissing", [](BuildTest& t, TBuildSettings&) { fs::remove_all(t.ClientDir()); },
            [](BuildTest& t) {
              return "Cannot create file \"" + t.ClientDir() + "/QeUpdater.exe\". No such file or directory";
            },
            false},
        FailureCase{"ClientFolderMissingWithoutUpdater",
                    [](BuildTest& t, TBuildSettings&) {
                      // Without an updater the first file written into the client folder is
                      // settings.lst, so its create fails first.
                      fs::remove_all(t.ClientDir());
                      fs::remove(t.updater);
                    },
                    [](BuildTest& t) {
                      return "Cannot create file \"" + t.ClientDir() +
                             "/settings.lst\". No such file or directory";
                    },
                    false},
        FailureCase{"UpdatesFolderMissing",
                    [](BuildTest& t, TBuildSettings& s) { s.UpdatesDir = t.UpdatesDir() + "/absent"; },
                    [](BuildTest& t) {
                      // The first file written to the updates folder is the updater's compressed
                      // copy.
                      return "Cannot create file \"" + t.UpdatesDir() +
                             "/absent/QeUpdater.exe.bz2\". No such file or directory";
                    },
                    false},
        FailureCase{"ListedSourceMissing",
                    [](BuildTest& t, TBuildSettings&) { fs::remove(t.Path("src/data/maps/m1.dat")); },
                    [](BuildTest& t) {
                      return "Cannot open file \"" + t.Path("src/data/maps/m1.dat") +
                             "\". No such file or directory";
                    },
                    false},
        // An older settings file is never extended with a second trailer block.
        FailureCase{"SkinPackMissing",
                    [](BuildTest& t, TBuildSettings& s) { s.SkinFile = t.Path("builder/skn/gone.skn"); },
                    [](BuildTest& t) {
                      return "Cannot open file \"" + t.Path("builder/skn/gone.skn") +
                             "\". No such file or directory";
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- relative names that would leave the output folders ----

TEST(RelativeNames, OnlyNamesInsideTheFolderStayInside) {
  // Dots inside a part, or a part of three dots, stay inside. An empty name, an empty part, a "."
  // or ".." part, or a leading separator leaves, with "/" counting as a separator too.
  for (const char* inside : {"a.dat", "data\\maps\\m1.dat", "x..y", "...\\a", ".hidden"})
    EXPECT_TRUE(StaysInsideFolder(inside)) << inside;
  for (const char* leaving : {"", "..", "..\\evil.dat", "a\\..\\..\\evil.dat", "a/../../evil.dat", "\\abs.dat",
                              "/abs.dat", "a\\\\b", "a\\", ".", ".\\a", "a\\.\\b"})
    EXPECT_FALSE(StaysInsideFolder(leaving)) << leaving;
}

// A folder node captioned ".." (an opened project, a caption typed before
// such names were refused) never makes the build write outside its folders.
TEST_F(BuildTest, ANameThatLeavesTheFoldersRefusesTheWholeBuild) {
  // Each folder caption gives a relative name such as "..\evil.dat" under the critical root; the
  // whole build is refused before anything is written.
  for (const char* folder : {"..", "a/../..", "."}) {
    SCOPED_TRACE(folder);
    tree.MakeRoots();
    MakeSmallTree();
    TFileNode& crit = *tree.TopLevel()[1];
    AddFile(*crit.AddChild(folder, TFileNodeData(kNoPath, kKindFolder)), {"evil.dat", "evil"});
    const std::string name = std::string(folder) + "\\evil.dat";
    fs::remove_all(UpdatesDir());
    fs::remove_all(ClientDir());
    fs::create_directories(UpdatesDir());
    fs::create_directories(ClientDir());
    // A snapshot of the whole sandbox, so a write anywhere, inside the output folders or outside
    // them, would break the equality below.
    const std::vector<std::string> before = EverythingBelow(sandbox.Path(""));
    const auto end = Build(Settings());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->FatalMessage(), LeavingNameText(name));
    EXPECT_EQ(view.Calls().back(), "Error " + LeavingNameText(name));
    EXPECT_EQ(EverythingBelow(sandbox.Path("")), before) << "nothing written anywhere";
  }
}

// Captions from a project saved before Add Folder refused them: the list
// cannot carry them, and the updater would read another file's line.
TEST_F(BuildTest, ANameThatTheListCannotCarryRefusesTheWholeBuild) {
  // A leading or trailing blank, a "|" or a tab would not read back from a list line, so such a
  // name refuses the build before any write.
  for (const char* folder : {" lead", "trail ", "a|b", "tab\there"}) {
    SCOPED_TRACE(folder);
    tree.MakeRoots();
    MakeSmallTree();
    AddFile(*tree.TopLevel()[0]->AddChild(folder, TFileNodeData(kNoPath, kKindFolder)), {"x.dat", "x"});
    const std::vector<std::string> before = EverythingBelow(sandbox.Path(""));
    const auto end = Build(Settings());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->FatalMessage(), UnlistableNameText(std::string(folder) + "\\x.dat"));
    EXPECT_EQ(EverythingBelow(sandbox.Path("")), before) << "nothing written anywhere";
  }
}

// ---- mirror rows that the settings list cannot carry ----

TEST(MirrorRows, OnlyRowsThatReadBackAsTheirAddressAndTitlePass) {
  // The scheme is matched whatever its case, a port is allowed, and a non-ASCII byte in the title
  // passes.
  for (const char* good : {"http://m.example/up=Main", "https://cdn.example.org/a/b/=Backup mirror",
                           "HTTP://M.EXAMPLE=Shouting", "http://127.0.0.1:8080/=Loopback", "http://h=Caf\xe9"})
    EXPECT_EQ(MirrorRowFault(good), "") << good;
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"=", "the address is empty"},
      {"", "the address is empty"},
      {" =Title", "the address is empty"},
      {"http://m.example/=", "the title is empty"},
      {"http://m.example/=  ", "the title is empty"},
      {"http://m.example/", "the title is empty"},
      {"http://m.example/=a=b", "\"=\" and \"|\" cannot stand in an address or a title"},
      {"http://m.example/?x=1=Main", "\"=\" and \"|\" cannot stand in an address or a title"},
      {"http://m.example/=Main|Backup", "\"=\" and \"|\" cannot stand in an address or a title"},
      {"http://m|example/=Main", "\"=\" and \"|\" cannot stand in an address or a title"},
      {"ftp://m.example/=Main", "the address is not an http:// or https:// address"},
      {"m.example/updates=Main", "the address is not an http:// or https:// address"},
      {"http://=Main", "the address is not an http:// or https:// address"},
      {"http:///path=Main", "the address is not an http:// or https:// address"},
      {" http://m.example/=Main", "the address is not an http:// or https:// address"},
      {"http://m.example/ up=Main", "the address is not an http:// or https:// address"},
      {"http://m.example/=Ma\x01in", "the title holds a control character"}};
  for (const auto& [row, fault] : bad) EXPECT_EQ(MirrorRowFault(row), fault) << row;
}

// An empty row (a double click too many) would stop every player's updater
// at its start: the build refuses it, naming the row, and writes nothing.
TEST_F(BuildTest, AMirrorRowThatTheSettingsListCannotCarryRefusesTheBuild) {
  MakeSmallTree();
  const std::vector<std::string> before = EverythingBelow(sandbox.Path(""));
  // Row 2, the lone "=", is refused; the text numbers rows from 1 and quotes the row.
  const auto end = Build(Settings(), {"http://m.example/up=Main", "="});
  ASSERT_NE(end, nullptr);
  const std::string text = MirrorRowText(2, "=", "the address is empty");
  EXPECT_EQ(text, "Mirror row 2 (\"=\"): the address is empty; nothing was built");
  EXPECT_EQ(end->FatalMessage(), text);
  EXPECT_EQ(view.Calls().back(), "Error " + text);
  EXPECT_EQ(EverythingBelow(sandbox.Path("")), before) << "nothing written";

  // Without a client folder no settings list is written, and the rows are not used.
  fs::remove(updater);
  TBuildSettings settings = Settings();
  settings.ClientDir = "";
  // With no client folder no settings list is made, so the "=" row is never checked and the build
  // succeeds.
  const auto updatesOnly = Build(settings, {"="});
  ASSERT_NE(updatesOnly, nullptr);
  EXPECT_EQ(updatesOnly->FatalMessage(), "");
}

// ---- FileSizeOf ----

TEST_F(BuildTest, FileSizeOfTellsMissingEmptyAndFilledFiles) {
  // A missing file gives -1, so it cannot be mistaken for an empty file's 0.
  EXPECT_EQ(FileSizeOf(sandbox.Path("absent")), -1);
  EXPECT_EQ(FileSizeOf(sandbox.WriteFile("empty", "")), 0);
  EXPECT_EQ(FileSizeOf(sandbox.WriteFile("five", "12345")), 5);
}

}  // namespace
}  // namespace qy
