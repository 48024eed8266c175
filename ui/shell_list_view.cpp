/*
 * A flat file list for one folder. SetRoot lists the folder's regular files, and Refill makes one
 * row per name with size and date from stat. Rows are addressed by index, and a row's path joins
 * the root with its name. Editing the name column goes through the delegate to RenameItem, which
 * renames on disk without replacing an existing file and then relists the folder. Drags carry only
 * the view's mark.
 */
#include "ui/shell_list_view.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QMessageBox>
#include <QMetaProperty>
#include <QStyledItemDelegate>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "ui/code_page.h"

namespace qy::ui {

namespace {

using platform::ChildPath;

enum Column { kNameColumn, kSizeColumn, kDateColumn, kColumnCount };

// Sizes as the shell shows them: whole kilobytes, rounded up.
QString SizeText(long long bytes) {
  // Rounds up: 1 byte and 1024 bytes both show as 1 KB, 1025 bytes as 2 KB, and 0 bytes as 0 KB.
  const long long kilobytes = (bytes + 1023) / 1024;
  return QStringLiteral("%1 KB").arg(kilobytes);
}

QString DateText(const struct stat& info) {
  return QDateTime::fromSecsSinceEpoch(info.st_mtime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void ShowRefusal(QWidget* parent, const std::string& text) {
  QMessageBox::warning(parent, QStringLiteral("Rename"), ToQt(text));
}

// Only the name column is edited, and the edit renames the file.
class TRenameDelegate : public QStyledItemDelegate {
 public:
  explicit TRenameDelegate(TShellListView& view) : QStyledItemDelegate(&view), view_(view) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // Giving no editor for the size and date columns keeps them read-only.
    if (index.column() != kNameColumn) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    // The text is read from the editor's user property, so this works for whatever editor the base
    // delegate made.
    const QVariant typed = editor->property(editor->metaObject()->userProperty().name());
    const std::string name = FromQt(typed.toString());
    const int row = index.row();
    // An empty or unchanged name is dropped without touching the disk; the model is never written
    // here, because a successful rename relists every row.
    if (name.empty() || name == view_.Name(row)) return;
    view_.RenameItem(row, name);
  }

 private:
  TShellListView& view_;
};

}  // namespace

std::string InvalidFileNameText() {
  return "A file name can't contain any of the following characters:\n\\ /";
}

TShellListView::TShellListView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(kColumnCount);
  setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date Modified")});
  header()->setSectionsClickable(false);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setItemDelegate(new TRenameDelegate(*this));
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  // The selection shows the same with or without the focus.
  QPalette colours = palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  setPalette(colours);
}

bool TShellListView::SetRoot(const std::string& folder) {
  const auto entries = platform::ListFolder(folder);
  // A folder that can't be listed leaves the root and the rows as they were.
  if (!entries) return false;
  root_ = folder;
  std::vector<std::string> names;
  for (const auto& entry : *entries)
    if (entry.IsRegularFile) names.push_back(entry.Name);
  Refill(names);
  return true;
}

void TShellListView::ClearList() {
  clear();
  root_.clear();
}

void TShellListView::Refill(const std::vector<std::string>& names) {
  clear();
  static const QFileIconProvider icons;
  const QIcon fileIcon = icons.icon(QFileIconProvider::File);
  for (const std::string& name : names) {
    auto* item = new QTreeWidgetItem(this);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    item->setText(kNameColumn, ToQt(name));
    item->setIcon(kNameColumn, fileIcon);
    struct stat info {};
    // When stat fails, the row keeps only its name and icon, with empty size and date.
    if (::stat(ChildPath(root_, name).c_str(), &info) == 0) {
      item->setText(kSizeColumn, SizeText(info.st_size));
      item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
      item->setText(kDateColumn, DateText(info));
    }
  }
}

std::string TShellListView::Name(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? FromQt(item->text(kNameColumn)) : std::string();
}

std::string TShellListView::Path(int row) const { return ChildPath(root_, Name(row)); }

std::vector<std::string> TShellListView::SelectedPaths() const {
  std::vector<std::string> paths;
  for (int row = 0; row < Count(); ++row)
    if (topLevelItem(row)->isSelected()) paths.push_back(Path(row));
  return paths;
}

void TShellListView::SelectRow(int row, bool selected) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setSelected(selected);
}

bool TShellListView::RenameItem(int row, const std::string& newName) {
  // Only the two separators are refused here; every other failure comes from the rename call
  // itself.
  if (newName.find_first_of("/\\") != std::string::npos) {
    ShowRefusal(this, InvalidFileNameText());
    return false;
  }
  const std::string oldName = Name(row);
  // RENAME_NOREPLACE makes the call fail instead of overwriting when the target name already
  // exists; errno then supplies the message.
  if (::renameat2(AT_FDCWD, Path(row).c_str(), AT_FDCWD, ChildPath(root_, newName).c_str(),
                  RENAME_NOREPLACE) != 0) {
    ShowRefusal(this, "Cannot rename " + oldName + ": " + std::strerror(errno));
    return false;
  }
  // Relisting rebuilds every row, so the given row index is stale afterwards; the renamed file is
  // found again by name and made current.
  SetRoot(root_);
  for (int r = 0; r < Count(); ++r)
    if (Name(r) == newName) setCurrentItem(topLevelItem(r));
  return true;
}

QStringList TShellListView::mimeTypes() const { return TShellDragMark::Formats(); }

// Whatever items are dragged, the data holds only the mark, not file names or URLs.
QMimeData* TShellListView::mimeData(const QList<QTreeWidgetItem*>&) const { return mark_.MakeData(); }

}  // namespace qy::ui
