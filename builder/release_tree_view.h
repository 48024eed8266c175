// The release file tree on screen (TreeView1): a tree control that shows the
// nodes of a TFileTree, one item per node, in the tree's order. Every change
// goes to the tree first and is then shown here. Captions are not edited in
// place; a right click selects the item under the pointer. As a drop target
// it keeps the node under a drag's pointer: over empty space the last node
// stays the target, and leaving the control clears it.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <unordered_map>

#include "builder/core/file_tree.h"

class QMimeData;

namespace qy::builder {

class TReleaseTreeView : public QTreeWidget {
 public:
  TReleaseTreeView(TFileTree& tree, QWidget* parent = nullptr);

  // Shows the whole tree anew.
  void Rebuild();
  // Shows the children that were appended to node after its first `shown`
  // children, with everything below them.
  void ShowNewChildren(TFileNode& node, std::size_t shown);
  // Removes the node with everything below it, from the tree and the screen.
  void Remove(TFileNode* node);
  // Whether the node is in the tree.
  bool Contains(const TFileNode* node) const { return items_.count(node) != 0; }

  TFileNode* Selected() const;
  void Select(TFileNode* node);
  TFileNode* NodeAt(QPoint viewportPosition) const;
  QTreeWidgetItem* ItemOf(const TFileNode* node) const;
  TFileNode* DropTarget() const { return dropTarget_; }

  // The form's handlers: whether a drag is welcome, its drop, a key.
  std::function<bool(const QMimeData*)> OnDragOver;
  std::function<void(const QMimeData*)> OnDragDrop;
  std::function<void(QKeyEvent&)> OnKeyDown;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, TFileNode& node);
  void Forget(const TFileNode& node);
  bool Welcome(const QMimeData* data) const { return OnDragOver && OnDragOver(data); }
  // Accepts a welcome drag over the tree and aims at the node under it;
  // returns whether it was welcome.
  bool AnswerDrag(QDropEvent& event);
  // The node under the pointer becomes the target; empty space keeps it.
  void Aim(QPoint viewportPosition);
  void SetDropTarget(TFileNode* node);

  TFileTree& tree_;
  std::unordered_map<const TFileNode*, QTreeWidgetItem*> items_;
  TFileNode* dropTarget_ = nullptr;
};

}  // namespace qy::builder
