/*
 * Shows folders as a one-column tree whose items keep their full path and a filled flag in item
 * data roles. SetRoots makes the top-level items. A folder's children are read from disk, through
 * FillLevel, only when its item is first expanded or when SelectPath walks down through it. Until
 * then the expand indicator is a guess. A drag carries only the mark's data, whatever items are
 * dragged, and each change of the current item calls OnChange when one is set.
 */
#include "ui/shell_tree_view.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QMimeData>

#include "common/misc.h"
#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "ui/code_page.h"

namespace qy::ui {

namespace {

using platform::ChildPath;
using platform::WithFinalSlash;

// The caption can differ from the path (the file system root shows kFileSystemCaption), so the
// path is kept apart; kFilledRole tells that the item's level was already read.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

// The caption of the file system's root: "/" would read as a separator.
constexpr const char* kFileSystemCaption = "File System";

// Hidden folders are not shown.
bool IsShownName(const std::string& name) { return name.front() != '.'; }

// Links are skipped, so the tree never descends through a link to a folder.
bool IsShownFolder(const platform::TFolderEntry& entry) {
  return entry.IsFolder && !entry.IsLink && IsShownName(entry.Name);
}

// Whether the folder has a folder that the tree would show.
bool HasShownFolders(const std::string& folder) { return platform::HasSubfolder(folder, IsShownName); }

}  // namespace

TShellTreeView::TShellTreeView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  header()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { FillLevel(item); });
  connect(this, &QTreeWidget::currentItemChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

// Every old item goes, so levels are read afresh. An empty or missing root gets no item, which
// leaves zero, one or two roots; home is captioned by its last name part.
void TShellTreeView::SetRoots(const std::string& home, const std::string& fileSystem) {
  clear();
  if (!home.empty() && DirectoryExists(home)) AddFolderItem(nullptr, platform::NamePart(home), home);
  if (!fileSystem.empty() && DirectoryExists(fileSystem))
    AddFolderItem(nullptr, kFileSystemCaption, fileSystem);
}

QTreeWidgetItem* TShellTreeView::AddFolderItem(QTreeWidgetItem* parent, const std::string& caption,
                                               const std::string& path) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, ToQt(caption));
  item->setData(0, kPathRole, ToQt(path));
  item->setData(0, kFilledRole, false);
  static const QFileIconProvider icons;
  item->setIcon(0, icons.icon(QFileIconProvider::Folder));
  // The indicator is a guess until the level is read; FillLevel then hides it on an item that got
  // no children.
  item->setChildIndicatorPolicy(HasShownFolders(path) ? QTreeWidgetItem::ShowIndicator
                                                      : QTreeWidgetItem::DontShowIndicator);
  return item;
}

// A level is read once, when it is first opened: the tree does not follow
// later changes on disk.
void TShellTreeView::FillLevel(QTreeWidgetItem* item) {
  if (item->data(0, kFilledRole).toBool()) return;
  // Marked before listing, so a folder that cannot be listed is not tried again at each expansion;
  // it stays childless.
  item->setData(0, kFilledRole, true);
  const std::string folder = PathOf(item);
  const auto entries = platform::ListFolder(folder);
  if (entries) {
    for (const auto& entry : *entries)
      if (IsShownFolder(entry)) AddFolderItem(item, entry.Name, ChildPath(folder, entry.Name));
  }
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::string TShellTreeView::PathOf(const QTreeWidgetItem* item) {
  return FromQt(item->data(0, kPathRole).toString());
}

std::string TShellTreeView::SelectedPath() const {
  const QTreeWidgetItem* item = currentItem();
  return item ? PathOf(item) : std::string();
}

std::string TShellTreeView::SelectedCaption() const {
  const QTreeWidgetItem* item = currentItem();
  return item ? FromQt(item->text(0)) : std::string();
}

bool TShellTreeView::SelectPath(const std::string& path) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    std::string reached = PathOf(item);
    // A root matches when it equals the path or is a prefix ending at a slash: root "/home/u"
    // matches "/home/u/a" but not "/home/uv". Only the first matching root is walked; a failure
    // there returns false without trying the other root.
    if (path != reached && path.rfind(WithFinalSlash(reached), 0) != 0) continue;
    while (reached != path) {
      FillLevel(item);
      item->setExpanded(true);
      const std::size_t start = WithFinalSlash(reached).size();
      // One name per step: with path "/home/u/a/b" and reached "/home/u", start is 8, the next
      // slash is at 9, and name is "a"; at the last name find gives npos and substr takes the
      // rest.
      const std::string name = path.substr(start, path.find('/', start) - start);
      QTreeWidgetItem* next = nullptr;
      for (int c = 0; c < item->childCount() && !next; ++c)
        if (FromQt(item->child(c)->text(0)) == name) next = item->child(c);
      // A name that is not among the shown children (hidden, a link, gone) ends the walk, and the
      // levels opened so far stay expanded.
      if (!next) return false;
      item = next;
      reached = PathOf(item);
    }
    // This fires currentItemChanged and so OnChange.
    setCurrentItem(item);
    return true;
  }
  return false;
}

QStringList TShellTreeView::mimeTypes() const { return TShellDragMark::Formats(); }

QMimeData* TShellTreeView::mimeData(const QList<QTreeWidgetItem*>&) const { return mark_.MakeData(); }

}  // namespace qy::ui
