// The shell folder tree over a sandbox folder standing in for the home folder.
#include "ui/shell_tree_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/access_override.h"
#include "fixtures/sandbox.h"
#include "qt_fixtures/qt_application.h"
#include "ui/shell_list_view.h"

namespace qy::ui {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh sandbox whose "home" holds the visible folders a, B and Z, a hidden
// .hidden, the nested a/inner and B/deep/er, a plain file and a symlink to a. The tree is then
// rooted at that home and at "/".
class ShellTreeViewTest : public test::SandboxTest {
 protected:
  // Runs once for the whole suite, before any fixture constructs a TShellTreeView.
  static void SetUpTestSuite() { testing::TestApplication(); }

  // The folders are made before SetRoots, so each level finds its contents when it is first
  // opened. ALevelIsReadWhenItIsFirstOpened shows that later additions are not picked up after a
  // level has been read.
  ShellTreeViewTest() {
    home = sandbox.Path("home");
    for (const char* folder : {"home/a", "home/B", "home/Z", "home/.hidden", "home/a/inner", "home/B/deep/er"})
      fs::create_directories(sandbox.Path(folder));
    sandbox.WriteFile("home/file.txt", "not a folder");
    // The link points at a real folder, so leaving it out of the tree has to come from skipping
    // links, not from the target being a file.
    fs::create_directory_symlink(sandbox.Path("home/a"), sandbox.Path("home/link-to-a"));
    tree.SetRoots(home, "/");
  }

  // Returns the column-0 texts of the item's current children in tree order. Only children already
  // added are seen, which is why the tests expand an item before they read it.
  static std::vector<std::string> Captions(const QTreeWidgetItem& item) {
    std::vector<std::string> captions;
    for (int i = 0; i < item.childCount(); ++i) captions.push_back(item.child(i)->text(0).toStdString());
    return captions;
  }

  std::string home;
  TShellTreeView tree;
};

TEST_F(ShellTreeViewTest, HasTheHomeFolderAndTheFileSystemAsRoots) {
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), "home") << "the home folder under its own name";
  EXPECT_EQ(tree.topLevelItem(1)->text(0), "File System");
  // "/" is the path of the second root, so selecting it needs no level to be opened.
  EXPECT_TRUE(tree.SelectPath("/"));
  EXPECT_EQ(tree.SelectedPath(), "/");
}

TEST_F(ShellTreeViewTest, ShowsVisibleFoldersSortedByNameAndNoLinksOrFiles) {
  QTreeWidgetItem* root = tree.topLevelItem(0);
  root->setExpanded(true);
  // The sort is by byte value: "B" (0x42) and "Z" (0x5A) come before "a" (0x61). The hidden
  // folder, the link and file.txt are left out.
  EXPECT_EQ(Captions(*root), (std::vector<std::string>{"B", "Z", "a"})) << "byte order: upper case first";
  // Child 1 is Z, which has no subfolder, so it shows no expand mark. Child 2 is a, whose inner
  // folder earns it a mark.
  EXPECT_EQ(root->child(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator)
      << "Z holds no folder";
  EXPECT_EQ(root->child(2)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST_F(ShellTreeViewTest, SelectingAFolderOpensTheLevelsAboveAndTellsTheChange) {
  int changes = 0;
  tree.OnChange = [&] { ++changes; };
  // Reaching er opens home, B and deep on the way. The counter still rises only once, for the
  // single selection.
  ASSERT_TRUE(tree.SelectPath(home + "/B/deep/er"));
  EXPECT_EQ(tree.SelectedPath(), home + "/B/deep/er");
  EXPECT_EQ(tree.SelectedCaption(), "er");
  EXPECT_EQ(changes, 1);
  // Paths the tree does not hold return false and leave the earlier selection in place, as the
  // last check shows.
  EXPECT_FALSE(tree.SelectPath(home + "/.hidden")) << "a hidden folder is not in the tree";
  EXPECT_FALSE(tree.SelectPath(home + "/link-to-a"));
  EXPECT_EQ(tree.SelectedPath(), home + "/B/deep/er");
}

TEST_F(ShellTreeViewTest, ALevelIsReadWhenItIsFirstOpened) {
  // The folder appears after SetRoots but before a is opened, so the first opening of a lists it.
  fs::create_directories(sandbox.Path("home/a/later"));
  ASSERT_TRUE(tree.SelectPath(home + "/a/later")) << "not read before it was opened";
  // By now a has already been read, so this folder is not found.
  fs::create_directories(sandbox.Path("home/a/latest"));
  EXPECT_FALSE(tree.SelectPath(home + "/a/latest")) << "no automatic refresh";
}

TEST_F(ShellTreeViewTest, ItsDragsCarryItsOwnMarkOnly) {
  TShellTreeView other;
  TShellListView list;
  ASSERT_TRUE(tree.SelectPath(home + "/a"));
  // Builds the payload the tree's own model would hand to a drag of the selected item.
  const QModelIndex index = tree.currentIndex();
  std::unique_ptr<QMimeData> dragged(tree.model()->mimeData({index}));
  EXPECT_TRUE(tree.dragEnabled());
  EXPECT_TRUE(tree.IsDragFromHere(dragged.get())) << "what a drag of an item carries";
  // The mark belongs to one widget: a second tree and a list view both reject it.
  EXPECT_FALSE(other.IsDragFromHere(dragged.get()));
  EXPECT_FALSE(list.IsDragFromHere(dragged.get()));

  QMimeData files;
  // A bare file URL for the same folder, with no tree mark, is not taken as the tree's own.
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(home + "/a"))});
  EXPECT_FALSE(tree.IsDragFromHere(&files)) << "a file manager's drag";
  EXPECT_FALSE(tree.IsDragFromHere(nullptr));
}

TEST_F(ShellTreeViewTest, AFolderThatCannotBeListedHasNoChildren) {
  // The rest of the test runs only once the override reports Dropped(), so that mode 0 on the
  // folder does bite.
  const test::TWithoutAccessOverride asAnyUser;
  ASSERT_TRUE(asAnyUser.Dropped());
  ::chmod(sandbox.Path("home/a").c_str(), 0);
  // a is still selected through its parent's listing, but opening a finds nothing it can list, so
  // a gets no children. Mode 0755 is set again afterwards.
  ASSERT_TRUE(tree.SelectPath(home + "/a"));
  tree.currentItem()->setExpanded(true);
  EXPECT_EQ(tree.currentItem()->childCount(), 0);
  ::chmod(sandbox.Path("home/a").c_str(), 0755);
}

}  // namespace
}  // namespace qy::ui
