// The release file tree of the builder's window: drops from the two shell
// views (the drag events sent by the test), folders added by name, deletion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builder_ui/builder_window.h"
#include "fixtures/test_helpers.h"
#include "qt_fixtures/drag_events.h"
#include "qt_fixtures/input_events.h"

namespace qy::builder::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Builds a client folder in the sandbox before starting the window. It holds a visible exe and
// readme, a hidden file, a hidden .git folder, a nested data folder with mixed-case names, and a
// link to data. The window then starts on the Files List page. The member client keeps that
// folder's path for the expected records.
class TreeTest : public BuilderWindowTest {
 protected:
  TreeTest() {
    client = sandbox.Path("home/client");
    for (const char* file : {"client/game.exe", "client/readme.txt", "client/.hidden.cfg", "client/data/b.dat",
                             "client/data/A.dat", "client/data/deep/c.dat", "client/.git/config"})
      qy::test::WriteFileBytes(sandbox.Path(std::string("home/") + file), file);
    // This link lets the folder-drop test show that links to folders are not followed.
    fs::create_directory_symlink(sandbox.Path("home/client/data"), sandbox.Path("home/client/data-link"));
    Start();
    // Showing TabSheet1 and then processing events lays the tree out, so visualItemRect gives real
    // positions for the drags.
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    QApplication::processEvents();
    // Positions from visualItemRect are in viewport coordinates, so drag, drop and click events
    // are sent to the viewport.
    viewport = form->TreeView1->viewport();
  }

  // Every node in tree order: depth (as blanks), caption, record.
  Lines Tree() const {
    // Each line has two blanks per level, the caption, then Path|Kind; for example, a file under a
    // root reads "  game.exe <client>/game.exe|file".
    Lines lines;
    for (const TFileNode* node : form->Project.Tree.Nodes())
      lines.push_back(std::string(2 * node->Level(), ' ') + node->Caption() + " " + node->Data().Path + "|" +
                      node->Data().Kind);
    return lines;
  }

  // The shown tree, captions only, in the same form.
  Lines Shown() const {
    Lines lines;
    // Walks depth-first in the same order as the model, so that Shown() and Captions() can be
    // compared line by line.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
      lines.push_back(std::string(2 * depth, ' ') + item->text(0).toStdString());
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < form->TreeView1->topLevelItemCount(); ++i) walk(form->TreeView1->topLevelItem(i), 0);
    return lines;
  }

  // Works like Tree() but without the records, which gives the form that Shown() is compared with.
  Lines Captions() const {
    Lines lines;
    for (const TFileNode* node : form->Project.Tree.Nodes())
      lines.push_back(std::string(2 * node->Level(), ' ') + node->Caption());
    return lines;
  }

  // Where the node is shown, its branch opened.
  QPoint At(const TFileNode* node) const {
    // scrollToItem opens the item's ancestors and brings it into view. Without it, the rectangle
    // of a collapsed or scrolled-off item would not give a point over that item.
    QTreeWidgetItem* item = form->TreeView1->ItemOf(node);
    form->TreeView1->scrollToItem(item);
    return form->TreeView1->visualItemRect(item).center();
  }
  // A point near the bottom-left of the viewport, below every node of these small trees, so a drag
  // there lands on empty space.
  QPoint Empty() const { return QPoint(5, viewport->height() - 5); }
  // Index 0 is "main files" and index 1 is "critical files".
  TFileNode* Root(int i) const { return form->Project.Tree.TopLevel()[i].get(); }

  // Selects files of the list, by name, in the folder.
  void SelectFiles(const std::string& folder, const Lines& names) {
    // Choosing the folder in the folder tree fills the list with its content. The old selection is
    // cleared so that only the named rows end up selected, and names not in the list are passed
    // over.
    ASSERT_TRUE(form->ShellTreeView1->SelectPath(folder));
    form->ShellListView1->clearSelection();
    for (int row = 0; row < form->ShellListView1->Count(); ++row)
      for (const std::string& name : names)
        if (form->ShellListView1->Name(row) == name) form->ShellListView1->SelectRow(row, true);
  }

  // A whole drag: enter over the first point, move over the rest, drop on the last.
  bool DragAndDrop(const QMimeData& data, const std::vector<QPoint>& path) {
    // Sends an enter, then a move for every point including the first, then a drop on the last
    // point. It returns whether the drop was accepted.
    testing::SendDragEnter(*viewport, path.front(), data);
    for (const QPoint& at : path) testing::SendDragMove(*viewport, at, data);
    return testing::SendDrop(*viewport, path.back(), data);
  }

  // The drag data goes into a unique_ptr, which deletes it when the test ends.
  std::unique_ptr<QMimeData> FromList() const { return std::unique_ptr<QMimeData>(form->ShellListView1->DragData()); }
  std::unique_ptr<QMimeData> FromFolders() const {
    return std::unique_ptr<QMimeData>(form->ShellTreeView1->DragData());
  }

  std::string client;
  QWidget* viewport = nullptr;
};

// The selected files go onto main files, sorted by name, and a hidden file chosen by hand is
// taken. A second drop onto critical files overlaps the first: game.exe is already present and
// skipped, while readme.txt is added.
TEST_F(TreeTest, SelectedFilesDroppedFromTheListBecomeFileNodesOnce) {
  SelectFiles(client, {"game.exe", ".hidden.cfg"});
  // The same data object is used for the second drop, yet the second drop adds readme.txt, which
  // was not selected when the data was made. The drop therefore reads the list's selection at the
  // time of the drop.
  const auto data = FromList();
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(0))}));
  const Lines once = {"main files root|root_main", "  .hidden.cfg " + client + "/.hidden.cfg|file",
                      "  game.exe " + client + "/game.exe|file", "critical files root|root_crit"};
  EXPECT_EQ(Tree(), once);

  SelectFiles(client, {"game.exe", "readme.txt"});
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(1))}));
  EXPECT_EQ(Captions(), (Lines{"main files", "  .hidden.cfg", "  game.exe", "critical files", "  readme.txt"}))
      << "a file already in the tree is skipped, the others are added";
  EXPECT_EQ(Shown(), Captions());
}

// Dropping a folder copies its subtree, sorted by name. .hidden.cfg and .git are left out, and
// data-link is not followed.
TEST_F(TreeTest, AFolderDroppedFromTheFolderTreeBringsItsVisibleContent) {
  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client));
  const auto data = FromFolders();
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(1))}));
  const Lines expected = {"main files root|root_main",
                          "critical files root|root_crit",
                          "  client " + client + "|folder",
                          "    data " + client + "/data|folder",
                          "      A.dat " + client + "/data/A.dat|file",
                          "      b.dat " + client + "/data/b.dat|file",
                          "      deep " + client + "/data/deep|folder",
                          "        c.dat " + client + "/data/deep/c.dat|file",
                          "    game.exe " + client + "/game.exe|file",
                          "    readme.txt " + client + "/readme.txt|file"};
  EXPECT_EQ(Tree(), expected) << "sorted by name; no hidden entries; the link to a folder not followed";
  EXPECT_EQ(Shown(), Captions());

  // The client folder's path is already in the tree, so dropping it again, even on the other root,
  // adds nothing.
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(0))}));
  EXPECT_EQ(Tree(), expected) << "the same folder again adds nothing";
}

// data is dropped first, then its parent client. client's own path is not yet in the tree, so its
// whole subtree is added, with a second copy of data's content. Paths below the dropped folder are
// not checked against the tree.
TEST_F(TreeTest, OnlyTheDroppedFolderItselfIsLookedForInTheTree) {
  const auto data = FromFolders();
  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client + "/data"));
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(0))}));
  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client));
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(1))}));
  EXPECT_EQ(Captions(), (Lines{"main files", "  data", "    A.dat", "    b.dat", "    deep", "      c.dat",
                               "critical files", "  client", "    data", "      A.dat", "      b.dat", "      deep",
                               "        c.dat", "    game.exe", "    readme.txt"}));
}

// A drag move over a node sets the target, a move over empty space keeps it, and a drag leave
// clears it.
TEST_F(TreeTest, TheDropTargetIsTheLastNodeUnderThePointerUntilTheDragLeaves) {
  SelectFiles(client, {"game.exe"});
  const auto data = FromList();
  const Lines before = Captions();

  // No move has passed over a node yet, so the drop is accepted but has nowhere to go.
  EXPECT_TRUE(DragAndDrop(*data, {Empty()}));
  EXPECT_EQ(Captions(), before) << "over empty space before any node: no target";

  testing::SendDragEnter(*viewport, At(Root(1)), *data);
  testing::SendDragMove(*viewport, At(Root(1)), *data);
  EXPECT_EQ(form->TreeView1->DropTarget(), Root(1));
  testing::SendDragLeave(*viewport);
  EXPECT_EQ(form->TreeView1->DropTarget(), nullptr);
  testing::SendDragEnter(*viewport, Empty(), *data);
  testing::SendDrop(*viewport, Empty(), *data);
  EXPECT_EQ(Captions(), before) << "leaving the tree cleared the target";

  // The pointer moves over critical files and then empty space. The target stays critical files,
  // and game.exe lands there.
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(1)), Empty()}));
  EXPECT_EQ(Captions(), (Lines{"main files", "critical files", "  game.exe"})) << "empty space kept the target";

  SelectFiles(client, {"readme.txt"});
  ASSERT_EQ(Root(1)->Children().size(), 1u);
  const TFileNode* file = Root(1)->Children()[0].get();
  // readme.txt is now selected. Dropping it on the file node game.exe is still accepted but adds
  // nothing.
  EXPECT_TRUE(DragAndDrop(*data, {At(file)}));
  EXPECT_EQ(Captions(), (Lines{"main files", "critical files", "  game.exe"})) << "a file node takes nothing";
}

// Only data from the form's own shell views is taken. Plain file URLs are refused at both enter
// and drop, and so is the drag data of a separate TShellListView.
TEST_F(TreeTest, DragsFromAnywhereElseAreRefused) {
  SelectFiles(client, {"game.exe"});
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(client + "/game.exe"))});
  EXPECT_FALSE(testing::SendDragEnter(*viewport, At(Root(0)), files));
  EXPECT_FALSE(testing::SendDrop(*viewport, At(Root(0)), files));

  ui::TShellListView otherList;
  ASSERT_TRUE(otherList.SetRoot(client));
  otherList.SelectRow(0, true);
  const std::unique_ptr<QMimeData> other(otherList.DragData());
  EXPECT_FALSE(DragAndDrop(*other, {At(Root(0))})) << "another list's drag, though it looks the same";
  EXPECT_EQ(Captions(), (Lines{"main files", "critical files"}));
}

TEST_F(TreeTest, AFileNameHoldingABackslashIsRefusedWithAMessage) {
  qy::test::WriteFileBytes(client + "/data\\file.dat", "x");
  SelectFiles(client, {"data\\file.dat", "game.exe"});
  // Every expected message box needs an answer queued before it opens.
  dialogs.Then(testing::AcceptBox());
  const auto data = FromList();
  EXPECT_TRUE(DragAndDrop(*data, {At(Root(0))}));
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_TRUE(dialogs.SeenDialogs()[0].text.contains("data\\file.dat"));
  EXPECT_EQ(Captions(), (Lines{"main files", "  game.exe", "critical files"}));

  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client));
  dialogs.Then(testing::AcceptBox());
  EXPECT_TRUE(DragAndDrop(*FromFolders(), {At(Root(1))}));
  // The folder drop is accepted, and its refusal is the second dialog seen.
  ASSERT_EQ(dialogs.SeenDialogs().size(), 2u) << "a folder's content is held to the same rule";
  for (const std::string& line : Captions()) EXPECT_EQ(line.find('\\'), std::string::npos) << line;
}

// readme.txt is swapped for a FIFO after the list showed it but before the drop. The drop checks
// each path's type when it happens and leaves out anything that is not a regular file.
TEST_F(TreeTest, OnlyRegularFilesAreDropped) {
  SelectFiles(client, {"game.exe", "readme.txt"});
  fs::remove(client + "/readme.txt");
  ::mkfifo((client + "/readme.txt").c_str(), 0600);  // what stands there by the drop
  EXPECT_TRUE(DragAndDrop(*FromList(), {At(Root(0))}));
  EXPECT_EQ(Captions(), (Lines{"main files", "  game.exe", "critical files"}));
}

// Add Folder asks for a name and adds a folder node with Path "none" under the selected node. A
// blank name or a cancel adds nothing. With a file node selected, no box opens at all: the dialog
// count stays at 3, while the drop's game.exe brings the node count to 4.
TEST_F(TreeTest, AddFolderAddsATypedNameUnderTheSelectedNode) {
  form->TreeView1->Select(Root(0));
  dialogs.Then(testing::TypeAndAccept("data"));
  form->AddFolder1->trigger();
  EXPECT_EQ(Tree(), (Lines{"main files root|root_main", "  data none|folder", "critical files root|root_crit"}));

  dialogs.Then(testing::TypeAndAccept(" \t "));
  form->AddFolder1->trigger();
  dialogs.Then(testing::Cancel());
  form->AddFolder1->trigger();
  EXPECT_EQ(form->Project.Tree.Count(), 3u) << "a blank name or a cancel adds nothing";

  SelectFiles(client, {"game.exe"});
  DragAndDrop(*FromList(), {At(Root(1))});
  form->TreeView1->Select(Root(1)->Children()[0].get());
  form->AddFolder1->trigger();
  EXPECT_EQ(dialogs.SeenDialogs().size(), 3u) << "no box for a file node";
  EXPECT_EQ(form->Project.Tree.Count(), 4u);
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// The list format cannot carry these names as they are: each is refused with
// a message that names it, and the tree stays as it was.
TEST_F(TreeTest, AddFolderRefusesANameThatTheListsCannotCarry) {
  // Each name costs two dialogs: the name box, then a message that holds "\n" followed by the
  // name. Names with blanks around them, such as "  data  ", are refused rather than trimmed,
  // unlike the all-blank name, which is dropped silently.
  form->TreeView1->Select(Root(0));
  const Lines before = Captions();
  const std::vector<QString> names = {"..", ".", "a|b", "a\\b", "a/b", "  data  ", "data ", " data",
                                      QString("a") + QChar(1) + "b", "a\tb"};
  for (const QString& name : names) {
    dialogs.Then(testing::TypeAndAccept(name));
    dialogs.Then(testing::AcceptBox());
    form->AddFolder1->trigger();
    ASSERT_EQ(dialogs.SeenDialogs().size() % 2, 0u) << name.toStdString() << ": a message follows the box";
    const QString shown = dialogs.SeenDialogs().back().text;
    EXPECT_TRUE(shown.contains("\n" + name)) << shown.toStdString();
    EXPECT_EQ(Captions(), before) << name.toStdString();
  }
  EXPECT_EQ(dialogs.SeenDialogs().size(), 2 * names.size());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// Files of the disk may bear such names too: a drop refuses them as it does
// names with "\".
TEST_F(TreeTest, DroppedNamesThatTheListsCannotCarryAreRefused) {
  // Disk names with a leading blank, a trailing blank or a bar are all refused in one message,
  // each one after a newline, while game.exe is added.
  for (const char* name : {" lead.txt", "trail.txt ", "a|b.txt"}) qy::test::WriteFileBytes(client + "/" + name, "x");
  SelectFiles(client, {" lead.txt", "trail.txt ", "a|b.txt", "game.exe"});
  dialogs.Then(testing::AcceptBox());
  EXPECT_TRUE(DragAndDrop(*FromList(), {At(Root(0))}));
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  for (const char* name : {" lead.txt", "trail.txt ", "a|b.txt"})
    EXPECT_TRUE(dialogs.SeenDialogs()[0].text.contains(QString("\n") + name)) << name;
  EXPECT_EQ(Captions(), (Lines{"main files", "  game.exe", "critical files"}));

  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client));
  dialogs.Then(testing::AcceptBox());
  EXPECT_TRUE(DragAndDrop(*FromFolders(), {At(Root(1))}));
  ASSERT_EQ(dialogs.SeenDialogs().size(), 2u) << "a folder's content is held to the same rule";
  // After the folder drop, every caption passes IsListableCaption, the rule that both kinds of
  // drop apply.
  for (const TFileNode* node : form->Project.Tree.Nodes())
    EXPECT_TRUE(IsListableCaption(node->Caption())) << node->Caption();
}

// The Delete key and the De1 action both remove the selected node's subtree. On a root, or with
// nothing selected, both do nothing.
TEST_F(TreeTest, DeleteRemovesASubtreeButNeverARoot) {
  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client));
  DragAndDrop(*FromFolders(), {At(Root(0))});
  // The first child of client is data, since it sorts before game.exe and readme.txt.
  form->TreeView1->Select(Root(0)->Children()[0]->Children()[0].get());  // data
  testing::PressKey(*form->TreeView1, Qt::Key_Delete);
  EXPECT_EQ(Captions(), (Lines{"main files", "  client", "    game.exe", "    readme.txt", "critical files"}));
  EXPECT_EQ(Shown(), Captions());

  form->TreeView1->Select(Root(0)->Children()[0].get());
  form->De1->trigger();
  EXPECT_EQ(Captions(), (Lines{"main files", "critical files"}));

  // Each root is tried with both the action and the key.
  for (int root : {0, 1}) {
    form->TreeView1->Select(Root(root));
    form->De1->trigger();
    testing::PressKey(*form->TreeView1, Qt::Key_Delete);
  }
  form->TreeView1->clearSelection();
  testing::PressKey(*form->TreeView1, Qt::Key_Delete);
  EXPECT_EQ(Captions(), (Lines{"main files", "critical files"}));
}

// A right click moves the selection to the node under the pointer, so the popup acts on that node.
TEST_F(TreeTest, ARightClickSelectsTheNodeThatThePopupActsOn) {
  form->TreeView1->Select(Root(0));
  testing::Click(*viewport, At(Root(1)), Qt::RightButton);
  EXPECT_EQ(form->TreeView1->Selected(), Root(1));
}

// Three events wait while isInTree searches: a posted Delete key, a De1 trigger from a timer, and
// a posted drop on critical files. The flag served shows the event loop ran during the search, and
// Captions shows the tree stayed the same.
TEST_F(TreeTest, TheDuplicateTestServesEventsWhileTheTreeHoldsStill) {
  ASSERT_TRUE(form->ShellTreeView1->SelectPath(client));
  DragAndDrop(*FromFolders(), {At(Root(0))});
  const Lines before = Captions();
  const TFileNode* last = Root(0)->Children()[0]->Children().back().get();
  // With client selected, the waiting Delete and De1 would remove a whole subtree, so any change
  // would show in Captions.
  form->TreeView1->Select(Root(0)->Children()[0].get());
  // Waiting when the test starts: a Delete key, a drop and a click on "Delete".
  QApplication::postEvent(form->TreeView1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
  QTimer::singleShot(0, form.get(), [this] { form->De1->trigger(); });
  SelectFiles(client, {"game.exe"});
  auto data = FromList();
  // The drop event holds a raw pointer to data, which lives until the test ends.
  QApplication::postEvent(viewport, new QDropEvent(QPointF(At(Root(1))), Qt::CopyAction, data.get(),
                                                   Qt::LeftButton, Qt::NoModifier));
  bool served = false;
  QTimer::singleShot(0, form.get(), [&] { served = true; });

  // A path that is not in the tree makes the search go through every node, which gives the waiting
  // events their chance to run.
  EXPECT_FALSE(form->isInTree("/no/such/file"));
  EXPECT_TRUE(served) << "pending events ran during the test";
  EXPECT_EQ(Captions(), before) << "none of them changed the tree";
  // readme.txt, the last child of client, is still found by its path, so the waiting events
  // removed nothing.
  EXPECT_TRUE(form->isInTree(last->Data().Path));
  EXPECT_FALSE(form->isInTree("root")) << "the roots are not compared";
}

// Dropping 1000 files on a tree of 21,000 nodes: one set of the tree's paths
// for the drop, the busy cursor meanwhile, and the window served throughout.
TEST_F(TreeTest, ALargeDropOnALargeTreeIsQuickAndShowsTheBusyCursor) {
  // 210 folders, each with 99 files, make 210 × 100 = 21,000 nodes. Adding the two roots gives the
  // 21,002 asserted below.
  TFileNode* main = Root(0);
  for (int f = 0; f < 210; ++f) {
    TFileNode* folder = main->AddChild("f" + std::to_string(f), TFileNodeData("/old/f" + std::to_string(f), kKindFolder));
    for (int i = 0; i < 99; ++i)
      folder->AddChild("x" + std::to_string(i), TFileNodeData("/old/f" + std::to_string(f) + "/x" + std::to_string(i), kKindFile));
  }
  // Nodes added straight to the model appear in the shown tree only after Rebuild.
  form->TreeView1->Rebuild();
  ASSERT_EQ(form->Project.Tree.Count(), 21002u);
  const std::string many = sandbox.Path("home/many");
  Lines names;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("file" + std::to_string(1000 + i) + ".dat");
    qy::test::WriteFileBytes(many + "/" + names.back(), "x");
  }
  // One of them is already in the tree.
  Root(1)->AddChild("file1500.dat", TFileNodeData(many + "/file1500.dat", kKindFile));
  form->TreeView1->Rebuild();
  SelectFiles(many, names);
  ASSERT_EQ(form->ShellListView1->SelectedPaths().size(), 1000u);
  const auto data = FromList();
  const QPoint target = At(Root(1));
  testing::SendDragEnter(*viewport, target, *data);
  testing::SendDragMove(*viewport, target, *data);

  int served = 0;
  bool busy = false;
  QTimer probe;
  // A zero-interval timer fires each time the event loop runs. Its ticks show that the drop kept
  // serving events, and it records whether the wait cursor was set meanwhile.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ++served;
    busy = busy || (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
  });
  probe.start(0);
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(testing::SendDrop(*viewport, target, *data));
  const qint64 elapsed = clock.elapsed();
  probe.stop();
  std::printf("dropping 1000 files on 21,002 nodes took %lld ms\n", static_cast<long long>(elapsed));
  EXPECT_LT(elapsed, 3000) << "under a second on an idle machine";
  EXPECT_GT(served, 0) << "the window was served during the drop";
  EXPECT_TRUE(busy) << "the busy cursor showed";
  // The override cursor is taken away once the drop ends.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "and went with the drop's end";
  EXPECT_EQ(Root(1)->Children().size(), 1000u) << "999 new files beside the one already there";
  EXPECT_EQ(form->Project.Tree.Count(), 22002u);
}

}  // namespace
}  // namespace qy::builder::test
