// Release projects: the ".prj" keys, the project pack, and the round trip.
#include "builder/core/project.h"

#include <sys/stat.h>

#include <filesystem>

#include "build_test_support.h"
#include "builder/core/ini_file.h"
#include "builder/core/tree_text.h"
#include "common/pack_file.h"
#include "common/pack_writer.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using namespace qy::builder;
using namespace qy::test;
namespace fs = std::filesystem;

// 2023-11-14 22:13:20 UTC: the save's date is 2023-11-14, 1699920000.
const TClock::time_point kSaveTime{std::chrono::seconds(1700000000)};

std::string PlainEntry(const std::string& pack, const std::string& name) {
  TMemoryStream stream;
  ReadPlainPackEntry(pack, name, stream);
  return stream.DataString();
}

// Every node as "<level>:<caption>=<path>|<kind>", in tree order.
std::vector<std::string> Dump(const TFileTree& tree) {
  std::vector<std::string> lines;
  for (const TFileNode* node : tree.Nodes())
    lines.push_back(std::to_string(node->Level()) + ":" + node->Caption() + "=" + node->Data().Path + "|" +
                    node->Data().Kind + (node->HasData() ? "" : " (no record)"));
  return lines;
}

class ProjectTest : public SandboxTest {
 protected:
  // The base SandboxTest is built before these members, so sandbox can already give both paths;
  // the pack sits beside the ".prj" under the same stem with ".dat", as ProjectPackName shows in
  // the last test.
  ProjectTest() : prj(sandbox.Path("projects/release.prj")), pack(sandbox.Path("projects/release.dat")) {
    // The save does not make the project folder: with it missing the save raises, as
    // SaveFailuresCarryTheFileLayersTexts shows, so each test needs it made here.
    fs::create_directories(sandbox.Path("projects"));
    // MakeRoots gives two top-level nodes, "main files" (root|root_main) and "critical files"
    // (root|root_crit); TopLevel()[0] and [1] below are those two.
    project.Tree.MakeRoots();
    TFileNode& main = *project.Tree.TopLevel()[0];
    TFileNode* client = main.AddChild("Client", TFileNodeData("/src/Client", kKindFolder));
    client->AddChild("game.exe", TFileNodeData("/src/Client/game.exe", kKindFile));
    // A caption that begins with a blank is written to tree.dat with a leading "/" guard, so
    // reading it back does not take its blank as depth.
    main.AddChild(" typed with blanks ", TFileNodeData(kNoPath, kKindFolder))
        ->AddChild("x.dat", TFileNodeData("/src/x.dat", kKindFile));
    project.Tree.TopLevel()[1]->AddChild("c.cfg", TFileNodeData("/src/c.cfg", kKindFile));
    // Hosts rows are stored as plain text: the lone "=" row goes into the pack and comes back
    // unchanged.
    project.HostsRows = {"1.2.3.4=game.example", "="};
    // The second row holds two "=" signs; the project keeps it verbatim, while a build would
    // refuse it through MirrorRowFault.
    project.MirrorRows = {"http://m.example/up=Main", "http://m2.example=a=b"};
    // These fields become the ".prj" keys custom_name, news_url, st_name, skn_name and app_path
    // under [main], and client_out and updates_out under [build].
    project.Fields.CustomName = "QeUpdater.exe";
    project.Fields.NewsUrl = "http://news.example/";
    project.Fields.LinkName = "Pl@y";
    project.Fields.SkinName = "blue.skn";
    project.Fields.AppPath = "system\\game.exe";
    project.Fields.ClientOut = "/out/client";
    project.Fields.UpdatesOut = "/out/updates";
  }

  // Lists the project folder so tests can show that a save leaves only the ".prj" and its pack
  // there; the expected vectors are in name order.
  std::vector<std::string> ProjectFolder() const { return EverythingBelow(sandbox.Path("projects")); }

  UtcClock utc;
  std::string prj;
  std::string pack;
  TProject project;
};

TEST_F(ProjectTest, SaveWritesTheKeysAndThePackAndOpenRestoresEverything) {
  // kSaveTime is 1700000000 seconds, and the revision written below is 1699920000, which is 80000
  // seconds earlier: the save keeps only the day.
  SaveProject(prj, project, kSaveTime);

  // The fixture never sets CreateShortcut, yet create_st=true goes out with the non-blank link
  // name; the open below then expects CreateShortcut true.
  EXPECT_EQ(ReadFileBytes(prj),
            "[main]\r\ncustom_name=QeUpdater.exe\r\nrevision=1699920000\r\nnews_url=http://news.example/\r\n"
            "create_st=true\r\nst_name=Pl@y\r\nskn_name=blue.skn\r\napp_path=system\\game.exe\r\n"
            "[build]\r\nclient_out=/out/client\r\nupdates_out=/out/updates\r\n");
  EXPECT_EQ(PlainEntry(pack, "hosts.dat"), "1.2.3.4=game.example\r\n=\r\n");
  EXPECT_EQ(PlainEntry(pack, "mirrors.dat"), "http://m.example/up=Main\r\nhttp://m2.example=a=b\r\n");
  // path.dat holds one "path|kind" line per node in tree order; the roots read "root", and a
  // folder with kNoPath reads "none".
  EXPECT_EQ(PlainEntry(pack, "path.dat"),
            "root|root_main\r\n/src/Client|folder\r\n/src/Client/game.exe|file\r\nnone|folder\r\n"
            "/src/x.dat|file\r\nroot|root_crit\r\n/src/c.cfg|file\r\n");
  // tree.dat holds one caption per node, indented by one tab per level; the blank-led caption
  // carries its "/" guard.
  EXPECT_EQ(
      PlainEntry(pack, "tree.dat"),
      "main files\r\n\tClient\r\n\t\tgame.exe\r\n\t/ typed with blanks \r\n\t\tx.dat\r\ncritical files\r\n"
      "\tc.cfg\r\n");
  // The pack's entries in their order, nothing else beside the two files.
  const std::string packBytes = ReadFileBytes(pack);
  // The pack begins with four bytes holding the little-endian value 4, the same count as the four
  // entries in its table.
  EXPECT_EQ(packBytes.substr(0, 4), std::string("\x04\0\0\0", 4));
  // The record table, read byte for byte: hosts, mirrors, path, tree, as a
  // project pack is saved (a reader may take the entries by place),
  // each entry's data after the table, in the same order.
  std::size_t offset = 4 + 4 * 25;
  std::string table;
  std::string data;
  for (const char* name : {"hosts.dat", "mirrors.dat", "path.dat", "tree.dat"}) {
    const std::string bytes = PlainEntry(pack, name);
    // Each record is built from the entry's name, its size and its running offset, so a wrong
    // order or a wrong size shows up as a byte mismatch in the table.
    table += RecordFor(name, static_cast<std::int64_t>(bytes.size()), static_cast<std::int64_t>(offset));
    data += bytes;
    offset += bytes.size();
  }
  EXPECT_EQ(packBytes.substr(4, 4 * 25), table);
  // Compared to the end of the file, so nothing may follow the four entries' data.
  EXPECT_EQ(packBytes.substr(4 + 4 * 25), data);
  EXPECT_EQ(ProjectFolder(), (std::vector<std::string>{"release.dat", "release.prj"}));

  TProject opened;
  opened.Tree.MakeRoots();
  // OpenProject finds the pack from the ".prj" path and replaces the roots made just before.
  OpenProject(prj, opened);
  // Dump marks nodes that have no record, so equal dumps show that every node got its record back
  // from path.dat.
  EXPECT_EQ(Dump(opened.Tree), Dump(project.Tree));
  EXPECT_EQ(opened.HostsRows, project.HostsRows);
  EXPECT_EQ(opened.MirrorRows, project.MirrorRows);
  TProjectFields expected = project.Fields;
  expected.CreateShortcut = true;
  EXPECT_EQ(opened.Fields, expected);

  // Saved again as it stands, the project's files come out the same.
  const std::string prjBytes = ReadFileBytes(prj);
  // Saving onto the existing ".prj" rewrites its keys in place, and with the same time the
  // revision is the same, so both files must match byte for byte.
  SaveProject(prj, opened, kSaveTime);
  EXPECT_EQ(ReadFileBytes(prj), prjBytes);
  EXPECT_EQ(ReadFileBytes(pack), packBytes);
}

// The save's side files never take the project folder's own files.
TEST_F(ProjectTest, FilesNamedLikeTheSideFilesInTheProjectFolderStay) {
  // Each file holds its own name as its content, so any overwrite would show in the check below.
  for (const char* name : {"hosts.dat", "tree.dat", "path.dat", "mirrors.dat"})
    sandbox.WriteFile(std::string("projects/") + name, name);
  SaveProject(prj, project, kSaveTime);
  for (const char* name : {"hosts.dat", "tree.dat", "path.dat", "mirrors.dat"})
    EXPECT_EQ(ReadFileBytes(sandbox.Path(std::string("projects/") + name)), name);
  // Four of the six entries were written before the save; the save adds only release.dat and
  // release.prj.
  EXPECT_EQ(ProjectFolder(), (std::vector<std::string>{"hosts.dat", "mirrors.dat", "path.dat", "release.dat",
                                                       "release.prj", "tree.dat"}));
}

TEST_F(ProjectTest, BlankShortcutNameWritesNoShortcutKeysAndKeepsOldOnes) {
  // Only blanks counts as no name: the save then writes neither shortcut key.
  project.Fields.LinkName = "   ";
  SaveProject(prj, project, kSaveTime);
  const std::string text = ReadFileBytes(prj);
  EXPECT_EQ(text.find("create_st"), std::string::npos);
  EXPECT_EQ(text.find("st_name"), std::string::npos);

  // Replaces the ".prj" with one that already holds both shortcut keys, to show a blank name
  // leaves existing keys alone rather than deleting them.
  sandbox.WriteFile("projects/release.prj", "[main]\r\ncreate_st=true\r\nst_name=Old\r\n");
  SaveProject(prj, project, kSaveTime);
  // The old keys keep their places at the top of [main], and the keys this save writes follow them
  // in the save's own order.
  EXPECT_EQ(ReadFileBytes(prj),
            "[main]\r\ncreate_st=true\r\nst_name=Old\r\ncustom_name=QeUpdater.exe\r\nrevision=1699920000\r\n"
            "news_url=http://news.example/\r\nskn_name=blue.skn\r\napp_path=system\\game.exe\r\n"
            "[build]\r\nclient_out=/out/client\r\nupdates_out=/out/updates\r\n");
}

TEST_F(ProjectTest, CreateShortcutIsReadAsAnIntegerWithTheDefaultTrue) {
  // Saved once so the pack exists; each case then rewrites only the ".prj" and opens it against
  // that same pack.
  SaveProject(prj, project, kSaveTime);
  struct Case {
    const char* prjText;
    bool checked;
    const char* linkName;
  };
  // Cases, traced: with no key, create_st defaults to true; "true" is not an integer, so the
  // default true stands; "0" gives false; "2" is nonzero, so true. Section and key names match
  // whatever their case, and st_name is trimmed.
  for (const Case& c : std::vector<Case>{{"[main]\r\n", true, ""},
                                         {"[main]\r\ncreate_st=true\r\nst_name= Pl@y \r\n", true, "Pl@y"},
                                         {"[MAIN]\r\nCREATE_ST=0\r\n", false, ""},
                                         {"[main]\r\ncreate_st=2\r\n", true, ""}}) {
    sandbox.WriteFile("projects/release.prj", c.prjText);
    TProject opened;
    OpenProject(prj, opened);
    EXPECT_EQ(opened.Fields.CreateShortcut, c.checked) << c.prjText;
    EXPECT_EQ(opened.Fields.LinkName, c.linkName) << c.prjText;
    // The open takes its fields only from the rewritten ".prj", so the custom_name of the earlier
    // save is gone.
    EXPECT_EQ(opened.Fields.CustomName, "") << c.prjText;
  }
}

TEST_F(ProjectTest, ProjectFromAnEmptyTreeOpensWithoutNodes) {
  // Clear removes even the two roots, so tree.dat comes out empty.
  project.Tree.Clear();
  project.HostsRows.clear();
  SaveProject(prj, project, kSaveTime);
  EXPECT_EQ(PlainEntry(pack, "tree.dat"), "");
  EXPECT_EQ(PlainEntry(pack, "hosts.dat"), "");
  TProject opened;
  opened.Tree.MakeRoots();
  // The target starts with roots and a hosts row, so the test shows the open replaces them rather
  // than merging.
  opened.HostsRows = {"old=row"};
  OpenProject(prj, opened);
  EXPECT_EQ(opened.Tree.Count(), 0u);
  EXPECT_EQ(opened.HostsRows, TStringList{});
}

// ---- opening what does not fit ----

TEST_F(ProjectTest, MissingPackRaisesBeforeAnythingChanges) {
  sandbox.WriteFile("projects/release.prj", "[main]\r\ncustom_name=x\r\n");
  const std::vector<std::string> before = Dump(project.Tree);
  // The pack is missing, so the open must raise while opening it, before touching the project's
  // tree, rows or fields, which the checks below show unchanged.
  ExpectErrorText<EFOpenError>([&] { OpenProject(prj, project); },
                               "Cannot open file \"" + pack + "\". No such file or directory");
  EXPECT_EQ(Dump(project.Tree), before);
  EXPECT_EQ(project.HostsRows.size(), 2u);
  EXPECT_EQ(project.Fields.CustomName, "QeUpdater.exe");
}

// A project pack written by hand with the given entries.
void WriteProjectPack(const Sandbox& sandbox, const std::string& pack, const std::string& hosts,
                      const std::string& mirrors, const std::string& paths, const std::string& tree) {
  // Writes the four side files into their own folder and packs them in the order hosts, mirrors,
  // path, tree, the same order a save gives.
  fs::create_directories(sandbox.Path("side"));
  WritePack(pack,
            {sandbox.WriteFile("side/hosts.dat", hosts), sandbox.WriteFile("side/mirrors.dat", mirrors),
             sandbox.WriteFile("side/path.dat", paths), sandbox.WriteFile("side/tree.dat", tree)},
            true);
}

TEST_F(ProjectTest, LevelErrorKeepsTheNodesBeforeItWithRecordsAndStopsTheOpen) {
  sandbox.WriteFile("projects/release.prj", "[main]\r\ncustom_name=new\r\n");
  // The third tree line has three tabs under a level-1 node, one level too deep; path.dat gives a
  // record only for the first root.
  WriteProjectPack(sandbox, pack, "9.9.9.9=new.example\r\n", "http://new=New\r\n", "root|root_main\r\n",
                   "main files\r\n\tA\r\n\t\t\tdeep\r\ncritical files\r\n");
  ExpectErrorText<ETreeViewError>([&] { OpenProject(prj, project); }, "Invalid level (3) for item \"deep\"");
  // Hosts were already replaced before the tree failed, so a failed open can leave the project
  // partly changed.
  EXPECT_EQ(project.HostsRows, TStringList{"9.9.9.9=new.example"});
  // The nodes read before the bad line stay; "A" has no path line, yet it carries the pathless
  // folder record.
  EXPECT_EQ(Dump(project.Tree), (std::vector<std::string>{"0:main files=root|root_main", "1:A=none|folder"}));
  EXPECT_EQ(project.MirrorRows.size(), 2u);  // later steps did not run
  EXPECT_EQ(project.Fields.CustomName, "QeUpdater.exe");
}

TEST_F(ProjectTest, PathLinesThatDoNotFitStopTheOpenAndEveryNodeHasARecord) {
  struct Case {
    std::string paths;
    std::string error;
  };
  // First case: three path lines for two nodes raises "Invalid index". Second case: a line without
  // "|" raises for its missing second part, index 1.
  for (const Case& c : std::vector<Case>{{"root|root_main\r\nroot|root_crit\r\n/x|file\r\n", "Invalid index"},
                                         {"root|root_main\r\nlonely\r\n", "List index out of bounds (1)"}}) {
    sandbox.WriteFile("projects/release.prj", "[main]\r\ncustom_name=new\r\n");
    WriteProjectPack(sandbox, pack, "", "", c.paths, "main files\r\ncritical files\r\n");
    TProject opened;
    ExpectErrorText<Exception>([&] { OpenProject(prj, opened); }, c.error);
    // In both cases the roots keep the records from the lines read before the failing one.
    EXPECT_EQ(Dump(opened.Tree),
              (std::vector<std::string>{"0:main files=root|root_main", "0:critical files=root|root_crit"}))
        << c.error;
    // A fresh TProject has an empty custom name; it stays empty, so the ".prj"'s "new" was never
    // applied.
    EXPECT_EQ(opened.Fields.CustomName, "") << c.error;
  }
}

TEST_F(ProjectTest, TreeWithoutPathLinesGetsRecordsOfItsOwn) {
  // An empty ".prj" and an empty path.dat still open: every node receives a made-up record.
  sandbox.WriteFile("projects/release.prj", "");
  WriteProjectPack(sandbox, pack, "", "", "", "main files\r\n\tdata\r\ncritical files\r\n");
  TProject opened;
  OpenProject(prj, opened);
  EXPECT_EQ(Dump(opened.Tree), (std::vector<std::string>{"0:main files=root|root_main", "1:data=none|folder",
                                                         "0:critical files=root|root_crit"}));
}

// ---- saving where it cannot be done ----

TEST_F(ProjectTest, SaveFailuresCarryTheFileLayersTexts) {
  const std::string missing = sandbox.Path("absent/release.prj");
  // With the folder missing, the first file the save tries to create is tree.dat in the ".prj"'s
  // folder, and its error names that path.
  ExpectErrorText<EFCreateError>(
      [&] { SaveProject(missing, project, kSaveTime); },
      "Cannot create file \"" + sandbox.Path("absent/") + "tree.dat\". No such file or directory");

  // A directory at the ".prj" path makes the key write fail.
  fs::create_directories(prj);  // a folder where the ".prj" should be
  ExpectErrorText<EIniFileException>([&] { SaveProject(prj, project, kSaveTime); }, "Unable to write to " + prj);
  // Only the directory remains: no pack is left beside it.
  EXPECT_EQ(ProjectFolder(), std::vector<std::string>{"release.prj"});
  // symlink_status checks the entry itself, so the directory must still be there untouched.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(prj)));
}

TEST_F(ProjectTest, NewProjectKeepsOnlyTheRootsAndTheShortcutBox) {
  // Set before NewProject to show this one field keeps its value while every other field is reset
  // to its default.
  project.Fields.CreateShortcut = true;
  NewProject(project);
  EXPECT_EQ(Dump(project.Tree),
            (std::vector<std::string>{"0:main files=root|root_main", "0:critical files=root|root_crit"}));
  TProjectFields expected;
  expected.CreateShortcut = true;
  EXPECT_EQ(project.Fields, expected);
  EXPECT_EQ(project.HostsRows, TStringList{});
  EXPECT_EQ(project.MirrorRows, TStringList{});
  // ProjectPackName swaps a ".prj" extension for ".dat"; a name without an extension gets ".dat"
  // appended, and a dot in a folder name does not count.
  EXPECT_EQ(ProjectPackName("/p/x.prj"), "/p/x.dat");
  EXPECT_EQ(ProjectPackName("/p.d/x"), "/p.d/x.dat");
}

}  // namespace
}  // namespace qy
