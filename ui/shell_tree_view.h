// The shell folder tree: the folders of this machine from two roots, the
// user's home folder and the file system's root, opened level by level as the
// user expands them. Hidden folders (names that begin with ".") are not shown,
// links to folders are not followed, and each level is sorted by name. The
// view starts a drag by itself when an item is dragged.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <string>

#include "ui/shell_drag.h"

namespace qy::ui {

class TShellTreeView : public QTreeWidget {
 public:
  explicit TShellTreeView(QWidget* parent = nullptr);

  // The two roots: the home folder ($HOME), then "/". A root that is not a
  // folder is left out.
  void SetRoots(const std::string& home, const std::string& fileSystem);

  // The selected folder's full path and caption; empty when none is selected.
  std::string SelectedPath() const;
  std::string SelectedCaption() const;
  // Selects the folder, opening the levels above it; false when the path is not
  // below one of the roots or a level on the way is not shown.
  bool SelectPath(const std::string& path);

  // Whether a drag's data comes from this view.
  bool IsDragFromHere(const QMimeData* data) const { return mark_.Marks(data); }
  // The data that a drag from this view carries.
  QMimeData* DragData() const { return mark_.MakeData(); }

  // The selected folder changed.
  std::function<void()> OnChange;

 protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  QStringList mimeTypes() const override;

 private:
  QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* parent, const std::string& caption,
                                 const std::string& path);
  void FillLevel(QTreeWidgetItem* item);
  static std::string PathOf(const QTreeWidgetItem* item);

  TShellDragMark mark_;
};

}  // namespace qy::ui
