// The tree's two texts in a project: captions by level ("tree.dat") and
// records ("path.dat").
#include "builder/core/tree_text.h"

#include <gtest/gtest.h>

#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using namespace qy::builder;

// Every node as "<level>:<caption>", in tree order.
std::string Shape(const TFileTree& tree) {
  // Levels and captions only, no records, so shapes of trees read from different texts can be
  // compared.
  std::string shape;
  for (const TFileNode* node : tree.Nodes())
    shape += std::to_string(node->Level()) + ":" + node->Caption() + ";";
  return shape;
}

// Captions pass into tree.dat untouched, even with "|". In path.dat, "/b|c.cfg" is written raw
// before "|file", so reading it back takes only the part after the last inner "|", as shown
// further down.
TEST(TreeText, OneLinePerNodeWithATabPerLevel) {
  TFileTree tree;
  tree.MakeRoots();
  TFileNode* folder = tree.TopLevel()[0]->AddChild("Client", TFileNodeData("/c", kKindFolder));
  folder->AddChild("a.exe", TFileNodeData("/c/a.exe", kKindFile));
  tree.TopLevel()[1]->AddChild("b|c.cfg", TFileNodeData("/b|c.cfg", kKindFile));
  EXPECT_EQ(TreeText(tree), "main files\r\n\tClient\r\n\t\ta.exe\r\ncritical files\r\n\tb|c.cfg\r\n");
  EXPECT_EQ(PathText(tree),
            "root|root_main\r\n/c|folder\r\n/c/a.exe|file\r\nroot|root_crit\r\n/b|c.cfg|file\r\n");
  // A tree without roots writes no text at all, not even a line end.
  EXPECT_EQ(TreeText(TFileTree{}), "");
}

// Depth is the count of leading tabs and spaces, each one level, so " \tz" is level 2. LF, CR and
// CR LF all end a line. A line may climb back any number of levels but go down only one.
TEST(TreeText, ReadingPlacesEachLineByItsDepth) {
  struct Case {
    const char* name;
    std::string text;
    std::string shape;
  };
  const std::vector<Case> cases = {
      {"tabs and CR LF", "main files\r\n\tA\r\n\t\tB\r\n\tC\r\ncritical files\r\n",
       "0:main files;1:A;2:B;1:C;0:critical files;"},
      {"spaces count as depth", "r\n x\n  y\n \tz\n", "0:r;1:x;2:y;2:z;"},
      {"LF and CR line ends", "r\n\ta\r\tb\r\n", "0:r;1:a;1:b;"},
      {"the first line is top level whatever its depth", "\t\tfirst\n\tchild\nnext\n",
       "0:first;1:child;0:next;"},
      {"back up several levels", "r\n\ta\n\t\tb\n\t\t\tc\n\td\n", "0:r;1:a;2:b;3:c;1:d;"},
      {"trailing blanks stay", "r \n\ta  \n", "0:r ;1:a  ;"},
      {"an empty line is a node", "r\n\n", "0:r;0:;"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    TFileTree tree;
    tree.MakeRoots();
    // The tree was given roots first; the empty-text case ends with no nodes, so reading replaces
    // the tree's nodes.
    ReadTreeText(c.text, tree);
    EXPECT_EQ(Shape(tree), c.shape) << c.name;
    // Reading captions gives no records; those come only from path text or CompleteRecords.
    for (const TFileNode* node : tree.Nodes()) EXPECT_FALSE(node->HasData()) << c.name;
  }
}

TEST(TreeText, LineMoreThanOneLevelDeeperStopsTheReading) {
  TFileTree tree;
  // The third line is level 3 under a level-1 node, so reading raises with that level and caption,
  // and stops there: "never read" is not added.
  test::ExpectErrorText<ETreeViewError>(
      [&] { ReadTreeText("main files\r\n\tA\r\n\t\t\tdeep one\r\n\tnever read\r\n", tree); },
      "Invalid level (3) for item \"deep one\"");
  EXPECT_EQ(Shape(tree), "0:main files;1:A;");
}

// Captions that begin with a blank or with "/" keep their place and their text.
TEST(TreeText, CaptionsBeginningWithBlanksOrTheGuardComeBackAsTheyWere) {
  // A caption beginning with a blank, tab or "/" is written with one extra "/" before it, and
  // reading strips exactly one. For example, "//" becomes "///" and comes back as "//", and "  "
  // becomes "/  ".
  TFileTree tree;
  tree.MakeRoots();
  TFileNode* spaced = tree.TopLevel()[0]->AddChild(" spaced", TFileNodeData(kNoPath, kKindFolder));
  spaced->AddChild("\ttabbed", TFileNodeData(kNoPath, kKindFolder))
      ->AddChild("x", TFileNodeData("/x", kKindFile));
  tree.TopLevel()[0]->AddChild("/slash", TFileNodeData(kNoPath, kKindFolder));
  tree.TopLevel()[1]->AddChild("//", TFileNodeData(kNoPath, kKindFolder));
  tree.TopLevel()[1]->AddChild("  ", TFileNodeData(kNoPath, kKindFolder));
  const std::string text = TreeText(tree);
  EXPECT_EQ(text,
            "main files\r\n\t/ spaced\r\n\t\t/\ttabbed\r\n\t\t\tx\r\n\t//slash\r\ncritical "
            "files\r\n\t///\r\n\t/  \r\n");

  TFileTree read;
  ReadTreeText(text, read);
  EXPECT_EQ(Shape(read), Shape(tree));
}

TEST(TreeText, PathLinesGiveTheRecordsInTreeOrder) {
  TFileTree tree;
  ReadTreeText("main files\n\tClient\n\t\ta.exe\ncritical files\n", tree);
  // 301 characters long, so the read record must be cut to its first 255.
  const std::string longPath = "/" + std::string(300, 'p');
  // Line ends mix LF, CR and CR LF; there are four lines for four nodes, each setting one node's
  // record in tree order.
  ReadPathText("root|root_main\r\n/c|folder\n" + longPath + "|file\rroot|root_crit\r\n", tree);
  // The node pointers are kept across the second ReadPathText below, which changes records but
  // leaves the nodes in place.
  const std::vector<TFileNode*> nodes = tree.Nodes();
  EXPECT_EQ(nodes[0]->Data(), TFileNodeData(kRootPath, kKindRootMain));
  EXPECT_EQ(nodes[1]->Data(), TFileNodeData("/c", kKindFolder));
  EXPECT_EQ(nodes[2]->Data().Path, longPath.substr(0, 255));
  EXPECT_EQ(nodes[3]->Data(), TFileNodeData(kRootPath, kKindRootCrit));

  // A path holding "|" gives its part after the last "|".
  ReadPathText("root|root_main\r\n/a|b|folder\r\n", tree);
  EXPECT_EQ(nodes[1]->Data(), TFileNodeData("b", kKindFolder));
}

TEST(TreeText, PathLinesThatDoNotFitTheTreeRaise) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"root|root_main\r\nroot|root_crit\r\n/x|file\r\n", "Invalid index"},
      {"root|root_main\r\nfolder\r\n", "List index out of bounds (1)"},
      {"root|root_main\r\n|\r\n", "List index out of bounds (0)"},
  };
  for (const Case& c : cases) {
    TFileTree tree;
    ReadTreeText("main files\ncritical files\n", tree);
    test::ExpectErrorText<Exception>([&] { ReadPathText(c.text, tree); }, c.error);
    // The first line was applied before the failure and stays applied: lines take effect one by
    // one.
    EXPECT_EQ(tree.Nodes()[0]->Data(), TFileNodeData(kRootPath, kKindRootMain)) << c.error;
  }
}

TEST(TreeText, NodesWithoutRecordsGetRootsOrFoldersOfTheirOwn) {
  TFileTree tree;
  // The text has a third top-level node, and path.dat below covers only the first two nodes.
  ReadTreeText("main files\n\tdata\n\t\tx.dat\ncritical files\n\ty\nthird\n", tree);
  ReadPathText("root|root_main\r\n/src/data|folder\r\n", tree);
  // Nodes without a record get one by place: the first top-level node gets root_main, the second
  // root_crit, and every other node, even "third" at top level or "x.dat", gets a pathless folder
  // record.
  CompleteRecords(tree);
  std::vector<TFileNodeData> records;
  for (const TFileNode* node : tree.Nodes()) records.push_back(node->Data());
  EXPECT_EQ(records, (std::vector<TFileNodeData>{{kRootPath, kKindRootMain},
                                                 {"/src/data", kKindFolder},
                                                 {kNoPath, kKindFolder},
                                                 {kRootPath, kKindRootCrit},
                                                 {kNoPath, kKindFolder},
                                                 {kNoPath, kKindFolder}}));
}

}  // namespace
}  // namespace qy
