// The release file tree: records, tree order, relative names, folder content.
#include "builder/core/file_tree.h"

#include <sys/stat.h>

#include <filesystem>

#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using namespace qy::builder;
using test::SandboxTest;
namespace fs = std::filesystem;

// Every node as "<level TABs><caption> = <path>|<kind>", in tree order.
std::vector<std::string> Dump(const TFileTree& tree, const std::string& cutPrefix = "") {
  std::vector<std::string> lines;
  for (const TFileNode* node : tree.Nodes()) {
    std::string path = node->Data().Path;
    // Paths under the cut prefix begin with "~", so the expected lines do not depend on where the
    // sandbox lies.
    if (!cutPrefix.empty() && path.rfind(cutPrefix, 0) == 0) path = "~" + path.substr(cutPrefix.size());
    // The level gives the count of tabs; the roots are at level 0.
    lines.push_back(std::string(static_cast<std::size_t>(node->Level()), '\t') + node->Caption() + " = " +
                    path + "|" + node->Data().Kind);
  }
  return lines;
}

TEST(FileTree, RootsTreeOrderAndAbsoluteIndex) {
  TFileTree tree;
  tree.MakeRoots();
  TFileNode& main = *tree.TopLevel()[0];
  TFileNode& crit = *tree.TopLevel()[1];
  TFileNode* folder = main.AddChild("Client", TFileNodeData("/src/Client", kKindFolder));
  crit.AddChild("c.cfg", TFileNodeData("/src/c.cfg", kKindFile));
  folder->AddChild("a.exe", TFileNodeData("/src/Client/a.exe", kKindFile));
  main.AddChild("b.dat", TFileNodeData("/src/b.dat", kKindFile));  // appended after the folder

  // The order is depth-first: a folder's children come before that folder's next sibling, so b.dat
  // follows a.exe even though it was added after it.
  EXPECT_EQ(Dump(tree),
            (std::vector<std::string>{"main files = root|root_main", "\tClient = /src/Client|folder",
                                      "\t\ta.exe = /src/Client/a.exe|file", "\tb.dat = /src/b.dat|file",
                                      "critical files = root|root_crit", "\tc.cfg = /src/c.cfg|file"}));
  // Item counts nodes over the whole tree in that same order: 0 is main files, 1 is Client, 2 is
  // a.exe.
  EXPECT_EQ(tree.Item(2)->Caption(), "a.exe");
  // Six nodes hold the indices 0 to 5, so 6 raises ETreeViewError.
  test::ExpectErrorText<ETreeViewError>([&] { tree.Item(6); }, "Invalid index");

  // Deleting a folder takes its child with it: 6 nodes less 2 leave 4, and b.dat moves up to index
  // 1.
  tree.Delete(folder);
  EXPECT_EQ(tree.Count(), 4u);
  EXPECT_EQ(tree.Item(1)->Caption(), "b.dat");
}

TEST(FileTree, RecordTextsAreCutTo255Bytes) {
  const std::string longPath = "/" + std::string(300, 'p');
  const TFileNodeData data(longPath, std::string(256, 'k'));
  // Both texts are cut to their first 255 bytes: the 301-byte path and the 256-byte kind.
  EXPECT_EQ(data.Path, longPath.substr(0, 255));
  EXPECT_EQ(data.Kind, std::string(255, 'k'));
  TFileTree tree;
  // A node added without data reports no data until SetData is called, even with an empty record.
  TFileNode* node = tree.AddTopLevelWithoutData("x");
  EXPECT_FALSE(node->HasData());
  node->SetData(TFileNodeData{});
  EXPECT_TRUE(node->HasData());
}

TEST(FileTree, RelativeNamesJoinTheCaptionsBelowTheRoot) {
  TFileTree tree;
  tree.MakeRoots();
  TFileNode& main = *tree.TopLevel()[0];
  TFileNode& crit = *tree.TopLevel()[1];
  TFileNode* client = main.AddChild("Client", TFileNodeData("/x/Client", kKindFolder));
  TFileNode* system = client->AddChild("system", TFileNodeData("/x/Client/system", kKindFolder));
  TFileNode* game = system->AddChild("game.exe", TFileNodeData("/x/Client/system/game.exe", kKindFile));
  TFileNode* top = main.AddChild("top.dat", TFileNodeData("/x/top.dat", kKindFile));
  TFileNode* critFile = crit.AddChild("c.cfg", TFileNodeData("/x/c.cfg", kKindFile));
  TFileNode* added = crit.AddChild(" typed ", TFileNodeData(kNoPath, kKindFolder));
  TFileNode* inAdded = added->AddChild("d.dll", TFileNodeData("/x/d.dll", kKindFile));

  // The captions below the root are joined with backslashes whatever separator the source paths
  // use, and the root's caption is never part of the name.
  EXPECT_EQ(RelativeName(*game), "Client\\system\\game.exe");
  EXPECT_EQ(RelativeName(*top), "top.dat");
  EXPECT_EQ(RelativeName(*critFile), "c.cfg");
  // The blanks of a typed caption are kept as they are.
  EXPECT_EQ(RelativeName(*inAdded), " typed \\d.dll");
  // The root itself has an empty relative name.
  EXPECT_EQ(RelativeName(main), "");

  // The accumulator gets the name put in front of what it held.
  std::string relPathAcc = "after";
  // BuildRelPath walks up to just below the root and puts each caption and a backslash in front of
  // the accumulator, first system and then Client.
  BuildRelPath(*system, relPathAcc);
  EXPECT_EQ(relPathAcc, "Client\\system\\after");
  relPathAcc = "kept";
  // A root adds nothing to the accumulator.
  BuildRelPath(crit, relPathAcc);
  EXPECT_EQ(relPathAcc, "kept");
}

// A caption is one part of a relative name in the lists: "|" splits a list
// line, "\" and "/" split folders, the reader trims blanks and control bytes.
TEST(FileTree, OnlyCaptionsThatTheListsCarryExactlyAreListable) {
  // A byte above 0x7f such as \xe9 passes, and so does any dot name other than "." and "..".
  for (const char* good : {"game.exe", "a b", "Caf\xe9", "x..y", ".hidden", "...", "a=b", "#1", "~"})
    EXPECT_TRUE(IsListableCaption(good)) << good;
  // Refused: the empty name, "." and "..", the separators and "|", a blank or tab at either end,
  // control bytes, DEL and NUL; the NUL case is built with its length, 3, so the byte stays in the
  // string.
  for (const std::string bad :
       {std::string(), std::string("."), std::string(".."), std::string("a|b"), std::string("a\\b"),
        std::string("a/b"), std::string(" lead"), std::string("trail "), std::string("\tlead"),
        std::string("trail\t"), std::string("a\x01" "b"), std::string("a\nb"), std::string("a\x7f"),
        std::string("a\0b", 3), std::string(" ")})
    EXPECT_FALSE(IsListableCaption(bad)) << "\"" << bad << "\"";
  const std::string text = UnlistableNamesText({"..", "a|b"});
  // Each name follows its own line break, in the order given.
  EXPECT_NE(text.find("\n..\na|b"), std::string::npos) << text;
}

TEST_F(SandboxTest, GetDirectoriesAddsFoldersAndRegularFilesSortedWithoutDotNames) {
  sandbox.WriteFile("drop/b.txt", "b");
  // Two names that differ only in letter case stay two files.
  sandbox.WriteFile("drop/B.txt", "B");
  sandbox.WriteFile("drop/a.txt", "a");
  sandbox.WriteFile("drop/.hidden", "h");
  sandbox.WriteFile("drop/.config/x", "x");
  sandbox.WriteFile("drop/sub/c.txt", "c");
  sandbox.WriteFile("drop/sub/deeper/d.txt", "d");
  fs::create_directories(sandbox.Path("drop/empty"));
  sandbox.WriteFile("elsewhere/e.txt", "e");
  // The link to a folder is left out, the link to a file is listed as a file, and the pipe is left
  // out.
  fs::create_directory_symlink(sandbox.Path("elsewhere"), sandbox.Path("drop/link-to-folder"));
  fs::create_symlink(sandbox.Path("drop/a.txt"), sandbox.Path("drop/link-to-file"));
  ASSERT_EQ(::mkfifo(sandbox.Path("drop/pipe").c_str(), 0600), 0);
  const std::string root = sandbox.Path("drop");

  TFileTree tree;
  tree.MakeRoots();
  TFileNode* dropped = tree.TopLevel()[0]->AddChild("drop", TFileNodeData(root, kKindFolder));
  GetDirectories(root, *dropped, true);
  // Entries are sorted by byte, so B.txt comes before a.txt; dot names are skipped, the empty
  // folder is kept, and subfolders are walked with paths built from the root.
  EXPECT_EQ(Dump(tree, root),
            (std::vector<std::string>{
                "main files = root|root_main", "\tdrop = ~|folder", "\t\tB.txt = ~/B.txt|file",
                "\t\ta.txt = ~/a.txt|file", "\t\tb.txt = ~/b.txt|file", "\t\tempty = ~/empty|folder",
                "\t\tlink-to-file = ~/link-to-file|file", "\t\tsub = ~/sub|folder",
                "\t\t\tc.txt = ~/sub/c.txt|file", "\t\t\tdeeper = ~/sub/deeper|folder",
                "\t\t\t\td.txt = ~/sub/deeper/d.txt|file", "critical files = root|root_crit"}));

  TFileTree foldersOnly;
  TFileNode* top = foldersOnly.AddTopLevel("top", TFileNodeData(kRootPath, kKindRootMain));
  // false keeps folders alone, and a root given with a trailing slash still gives paths without a
  // doubled separator.
  GetDirectories(root + "/", *top, false);
  EXPECT_EQ(Dump(foldersOnly, root),
            (std::vector<std::string>{"top = root|root_main", "\tempty = ~/empty|folder",
                                      "\tsub = ~/sub|folder", "\t\tdeeper = ~/sub/deeper|folder"}));

  // A folder that does not exist adds nothing and raises nothing.
  GetDirectories(sandbox.Path("absent"), *top, true);
  EXPECT_EQ(foldersOnly.Count(), 4u);
}

}  // namespace
}  // namespace qy
