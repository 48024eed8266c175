// The class library's value list editor: a grid of two titled columns, a key
// and a value per row, whose rows are the lines "key=value" of its list. Keys
// and values are edited in place; Ctrl+Delete and the row menu (a right click)
// delete the current row; rows are added only by the program (InsertRow,
// SetStrings). The key column keeps its width and the value column takes the
// rest of the width: values are never scrolled sideways out of sight, and a
// cell too narrow for its text shows the whole text as its tip.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;

namespace qy::ui {

class TValueListEditor : public QTableWidget {
 public:
  explicit TValueListEditor(QWidget* parent = nullptr);

  void SetTitles(const std::string& keyTitle, const std::string& valueTitle);
  void SetColWidths(int keyWidth, int valueWidth);

  // The rows in order, each key + "=" + value.
  std::vector<std::string> Strings() const;
  // Replaces every row: a line is split at its first "=" (a line without one
  // is a key with an empty value). The first row becomes the current one.
  void SetStrings(const std::vector<std::string>& lines);
  // Removes every row.
  void ClearRows();

  std::string Key(int row) const;
  std::string Value(int row) const;
  // The current row, or -1 when the editor has no rows.
  int Row() const;

  // Without append: when the current row is empty (key and value), it takes
  // the key and value and no row is added; otherwise a row is inserted at the
  // current row's place (the first row of an editor without rows) and the
  // current row moves down with the rows below it. With append the row goes
  // to the end. Returns the row that holds the key and value.
  int InsertRow(const std::string& key, const std::string& value, bool append);

  // Brings the cell's row into sight; the view never moves sideways.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  // Removes the row; the row below it (or, for the last, the one above)
  // becomes current. A row that does not exist changes nothing.
  void DeleteRow(int row);

  // The row menu, shown by a right click on a row (which makes it current),
  // and its one item "Delete Row".
  QMenu* RowMenu;
  QAction* DeleteRowAction;

  // A double click anywhere on the editor, its cells and their in-place
  // editors included.
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The columns fill the width exactly: no sideways offset is ever kept.
  void updateGeometries() override;

 private:
  void PutRow(int row, const std::string& key, const std::string& value);
  void DoubleClicked();
  friend class TValueListEditorDelegate;
};

}  // namespace qy::ui
