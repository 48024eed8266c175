// The release file tree of Form1: following the shell views, drops, folders
// added by name, deletion.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/busy_cursor.h"
#include "builder/form1.h"
#include "common/misc.h"
#include "platform/paths.h"
#include "ui/code_page.h"
#include "ui/input_box.h"

namespace qy::builder {

namespace {

// Holds the tree still while a duplicate test serves the window's events.
class TTreeTest {
 public:
  explicit TTreeTest(int& running) : running_(running) { ++running_; }
  ~TTreeTest() { --running_; }
  TTreeTest(const TTreeTest&) = delete;
  TTreeTest& operator=(const TTreeTest&) = delete;

 private:
  int& running_;
};

// Holds a view's drawing back until the outermost holder ends.
class TDrawingHeld {
 public:
  explicit TDrawingHeld(QWidget& view) : view_(view), wasEnabled_(view.updatesEnabled()) {
    view_.setUpdatesEnabled(false);
  }
  ~TDrawingHeld() { view_.setUpdatesEnabled(wasEnabled_); }
  TDrawingHeld(const TDrawingHeld&) = delete;
  TDrawingHeld& operator=(const TDrawingHeld&) = delete;

 private:
  QWidget& view_;
  bool wasEnabled_;
};

bool IsRoot(const TFileNode& node) {
  return node.Data().Kind == kKindRootMain || node.Data().Kind == kKindRootCrit;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The nodes below node whose caption the lists cannot carry (the highest of
// each branch).
void CollectUnlistableNodes(const TFileNode& node, std::vector<TFileNode*>& found) {
  for (const auto& child : node.Children()) {
    if (!IsListableCaption(child->Caption())) found.push_back(child.get());
    else CollectUnlistableNodes(*child, found);
  }
}

}  // namespace

void TForm1::ShellTreeView1Change() {
  if (!ShellListView1->SetRoot(ShellTreeView1->SelectedPath())) ShellListView1->ClearList();
}

bool TForm1::TreeView1DragOver(const QMimeData* data) const {
  if (treeTests_ > 0) return false;
  return ShellListView1->IsDragFromHere(data) || ShellTreeView1->IsDragFromHere(data);
}

void TForm1::TreeView1DragDrop(const QMimeData* data) {
  TFileNode* target = TreeView1->DropTarget();
  if (!target || target->Data().Kind == kKindFile) return;
  const TBusyCursor busy;
  std::vector<std::string> refused;
  if (ShellTreeView1->IsDragFromHere(data)) {
    const std::string path = ShellTreeView1->SelectedPath();
    if (path.empty() || isInTree(path)) return;
    const std::string caption = ShellTreeView1->SelectedCaption();
    if (!IsListableCaption(caption)) {
      refused.push_back(caption);
    } else {
      const std::size_t shown = target->Children().size();
      TFileNode* folder = target->AddChild(caption, TFileNodeData(path, kKindFolder));
      TreeView1->ShowNewChildren(*target, shown);
      GetDirectories(*TreeView1, path, *folder, true);
    }
  } else if (ShellListView1->IsDragFromHere(data)) {
    const TDrawingHeld held(*TreeView1);
    // One set of the tree's paths for the whole drop; the window's events are
    // served before each file's test, the tree holding still meanwhile.
    const TTreeTest test(treeTests_);
    std::unordered_set<std::string> known = NodePaths(Project.Tree);
    for (const std::string& path : ShellListView1->SelectedPaths()) {
      QCoreApplication::processEvents();
      if (!isVisible()) break;  // closed meanwhile: the rest is not wanted
      if (known.count(path) || !IsRegularFile(path)) continue;
      const std::string name = platform::NamePart(path);
      if (!IsListableCaption(name)) {
        refused.push_back(name);
        continue;
      }
      const std::size_t shown = target->Children().size();
      // A path cut to its stored length is not recognised again.
      known.insert(target->AddChild(name, TFileNodeData(path, kKindFile))->Data().Path);
      TreeView1->ShowNewChildren(*target, shown);
    }
  }
  if (!refused.empty()) QMessageBox::warning(this, windowTitle(), ui::ToQt(UnlistableNamesText(refused)));
}

void TForm1::GetDirectories(TReleaseTreeView& treeView, const std::string& folder, TFileNode& parent,
                            bool withFiles) {
  const TDrawingHeld held(treeView);
  const std::size_t shown = parent.Children().size();
  qy::builder::GetDirectories(folder, parent, withFiles);
  RefuseUnlistableNames(parent, shown);
  treeView.ShowNewChildren(parent, shown);
}

void TForm1::RefuseUnlistableNames(TFileNode& parent, std::size_t shown) {
  std::vector<TFileNode*> found;
  for (std::size_t i = shown; i < parent.Children().size(); ++i) {
    TFileNode& child = *parent.Children()[i];
    if (!IsListableCaption(child.Caption())) found.push_back(&child);
    else CollectUnlistableNodes(child, found);
  }
  if (found.empty()) return;
  std::vector<std::string> names;
  for (TFileNode* node : found) {
    names.push_back(node->Data().Path);
    Project.Tree.Delete(node);
  }
  QMessageBox::warning(this, windowTitle(), ui::ToQt(UnlistableNamesText(names)));
}

// The window's pending events are served once, then the path is looked up
// in the set of the tree's paths.
bool TForm1::isInTree(const std::string& path) {
  const TTreeTest test(treeTests_);
  QCoreApplication::processEvents();
  return NodePaths(Project.Tree).count(path) > 0;
}

void TForm1::AddFolder1Click() {
  if (treeTests_ > 0) return;
  TFileNode* node = TreeView1->Selected();
  if (!node || node->Data().Kind == kKindFile) return;
  const std::string name = ui::InputBox("Add Folder", "Input Folder Name", "", this);
  if (Trim(name).empty() || !TreeView1->Contains(node)) return;
  if (!IsListableCaption(name)) {
    QMessageBox::warning(this, windowTitle(), ui::ToQt(UnlistableNamesText({name})));
    return;
  }
  const std::size_t shown = node->Children().size();
  node->AddChild(name, TFileNodeData(kNoPath, kKindFolder));
  TreeView1->ShowNewChildren(*node, shown);
}

void TForm1::De1Click() {
  if (treeTests_ > 0) return;
  TFileNode* node = TreeView1->Selected();
  if (!node || IsRoot(*node)) return;
  TreeView1->Remove(node);
}

void TForm1::TreeView1KeyDown(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Delete) De1Click();
}

}  // namespace qy::builder
