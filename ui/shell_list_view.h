// The shell file list: every regular file of one folder (hidden ones
// included), sorted by name, in a report of name, size and date. Several files
// can be selected; the selection shows also without the focus. A file's name
// is edited in place (F2, or a click on a selected name) and the file is
// renamed on disk. The view starts a drag by itself when items are dragged.
#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

#include "ui/shell_drag.h"

namespace qy::ui {

class TShellListView : public QTreeWidget {
 public:
  explicit TShellListView(QWidget* parent = nullptr);

  // Shows the folder's files; false when the folder cannot be listed (the list
  // is then left as it was).
  bool SetRoot(const std::string& folder);
  // Empties the list.
  void ClearList();
  const std::string& Root() const { return root_; }

  int Count() const { return topLevelItemCount(); }
  std::string Name(int row) const;
  std::string Path(int row) const;
  // The full paths of the selected files, in list order.
  std::vector<std::string> SelectedPaths() const;
  void SelectRow(int row, bool selected);

  // Renames the file of the row to newName in its folder, never over another
  // file, and shows the list again. A name holding "/" or "\" is refused, and
  // a rename that fails is told, in a message box; the file keeps its name.
  bool RenameItem(int row, const std::string& newName);

  bool IsDragFromHere(const QMimeData* data) const { return mark_.Marks(data); }
  QMimeData* DragData() const { return mark_.MakeData(); }

 protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  QStringList mimeTypes() const override;

 private:
  void Refill(const std::vector<std::string>& names);

  std::string root_;
  TShellDragMark mark_;
};

// The text shown when a new file name holds a character that cannot stand in
// a file name of a release.
std::string InvalidFileNameText();

}  // namespace qy::ui
