/*
 * Mirrors a TFileTree in a QTreeWidget. It keeps a map from node to item and stores each node's
 * address in its item, so lookups go both ways. Changes reach the screen after the tree:
 * ShowNewChildren shows children appended past a count, and Remove drops map entries, item and
 * node in that order. Drag events ask the form's OnDragOver and highlight the node under the
 * pointer as the drop target. dropEvent then hands the data to OnDragDrop.
 */
#include "builder/release_tree_view.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/code_page.h"

namespace qy::builder {

namespace {

constexpr int kIndent = 15;
constexpr int kNodeRole = Qt::UserRole;

// Reads back the address that AddItem stored in column 0; a null item gives a null node.
TFileNode* NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TFileNode*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

}  // namespace

TReleaseTreeView::TReleaseTreeView(TFileTree& tree, QWidget* parent) : QTreeWidget(parent), tree_(tree) {
  setColumnCount(1);
  setHeaderHidden(true);
  setIndentation(kIndent);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

// The target is cleared while its item still exists, so its highlight is reset before the map and
// the items go.
void TReleaseTreeView::Rebuild() {
  SetDropTarget(nullptr);
  items_.clear();
  clear();
  for (const auto& top : tree_.TopLevel()) AddItem(nullptr, *top);
}

QTreeWidgetItem* TReleaseTreeView::AddItem(QTreeWidgetItem* parent, TFileNode& node) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, ui::ToQt(node.Caption()));
  item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  items_[&node] = item;
  for (const auto& child : node.Children()) AddItem(item, *child);
  return item;
}

// Relies on new children being appended at the end. For example, a node that had 3 children and
// got 2 more is called with shown 3, and indices 3 and 4 are added.
void TReleaseTreeView::ShowNewChildren(TFileNode& node, std::size_t shown) {
  QTreeWidgetItem* item = ItemOf(&node);
  const auto& children = node.Children();
  for (std::size_t i = shown; i < children.size(); ++i) AddItem(item, *children[i]);
}

void TReleaseTreeView::Forget(const TFileNode& node) {
  if (dropTarget_ == &node) SetDropTarget(nullptr);
  items_.erase(&node);
  for (const auto& child : node.Children()) Forget(*child);
}

// Map entries are forgotten while the item still exists, so a target inside the subtree loses its
// highlight. Deleting the item takes its child items with it, and the node leaves the tree last. A
// node with no item is left alone.
void TReleaseTreeView::Remove(TFileNode* node) {
  QTreeWidgetItem* item = ItemOf(node);
  if (!item) return;
  Forget(*node);
  delete item;
  tree_.Delete(node);
}

QTreeWidgetItem* TReleaseTreeView::ItemOf(const TFileNode* node) const {
  const auto found = items_.find(node);
  return found == items_.end() ? nullptr : found->second;
}

TFileNode* TReleaseTreeView::Selected() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : NodeOf(selected.front());
}

void TReleaseTreeView::Select(TFileNode* node) {
  QTreeWidgetItem* item = ItemOf(node);
  setCurrentItem(item);
  if (item) item->setSelected(true);
}

TFileNode* TReleaseTreeView::NodeAt(QPoint viewportPosition) const {
  return NodeOf(itemAt(viewportPosition));
}

// Empty values for the two roles restore the default colours. A null node, or one without an item,
// highlights nothing.
void TReleaseTreeView::SetDropTarget(TFileNode* node) {
  if (QTreeWidgetItem* old = ItemOf(dropTarget_)) {
    old->setData(0, Qt::BackgroundRole, QVariant());
    old->setData(0, Qt::ForegroundRole, QVariant());
  }
  dropTarget_ = node;
  if (QTreeWidgetItem* now = ItemOf(dropTarget_)) {
    now->setBackground(0, palette().highlight());
    now->setForeground(0, palette().highlightedText());
  }
}

void TReleaseTreeView::Aim(QPoint viewportPosition) {
  if (TFileNode* node = NodeAt(viewportPosition)) SetDropTarget(node);
}

// Each drag begins without a target: the pointer has passed over no node yet.
void TReleaseTreeView::dragEnterEvent(QDragEnterEvent* event) {
  SetDropTarget(nullptr);
  AnswerDrag(*event);
}

void TReleaseTreeView::dragMoveEvent(QDragMoveEvent* event) { AnswerDrag(*event); }

bool TReleaseTreeView::AnswerDrag(QDropEvent& event) {
  if (!Welcome(event.mimeData())) {
    event.ignore();
    return false;
  }
  Aim(event.position().toPoint());
  event.setDropAction(Qt::CopyAction);
  event.accept();
  return true;
}

void TReleaseTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
  SetDropTarget(nullptr);
  event->accept();
}

// The drag is checked once more at the drop. The handler runs while DropTarget() still names the
// node, which is cleared only afterwards.
void TReleaseTreeView::dropEvent(QDropEvent* event) {
  if (AnswerDrag(*event) && OnDragDrop) OnDragDrop(event->mimeData());
  SetDropTarget(nullptr);
}

void TReleaseTreeView::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown) OnKeyDown(*event);
  QTreeWidget::keyPressEvent(event);
}

// A right click selects the item under the pointer and is not passed to the base class. On empty
// space the selection stays as it was.
void TReleaseTreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
      setCurrentItem(item);
      item->setSelected(true);
    }
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

}  // namespace qy::builder
