#include "ui/value_list_editor.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "ui/code_page.h"

namespace qy::ui {

namespace {

constexpr int kKeyColumn = 0;
constexpr int kValueColumn = 1;

// A cell whose tip is its whole text, as it stands after any edit.
class TCell : public QTableWidgetItem {
 public:
  explicit TCell(const QString& text) : QTableWidgetItem(text) {}
  QVariant data(int role) const override {
    if (role == Qt::ToolTipRole) return text();
    return QTableWidgetItem::data(role);
  }
  QTableWidgetItem* clone() const override { return new TCell(text()); }
};

}  // namespace

// Opens the in-place editors; a double click inside one is the editor's
// double click, as it is on a cell.
class TValueListEditorDelegate : public QStyledItemDelegate {
 public:
  explicit TValueListEditorDelegate(TValueListEditor& owner)
      : QStyledItemDelegate(&owner), owner_(owner) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) editor->installEventFilter(const_cast<TValueListEditorDelegate*>(this));
    return editor;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      owner_.DoubleClicked();
      return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  TValueListEditor& owner_;
};

TValueListEditor::TValueListEditor(QWidget* parent) : QTableWidget(0, 2, parent) {
  setItemDelegate(new TValueListEditorDelegate(*this));
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // A double click belongs to OnDblClick; editing starts by typing, by F2 or
  // by a click on the current cell.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // The two columns always fill the width, never more: nothing scrolls
  // sideways, so a value's first letters never leave the view.
  horizontalHeader()->setStretchLastSection(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  RowMenu = new QMenu(this);
  DeleteRowAction = RowMenu->addAction(QStringLiteral("Delete Row"));
  DeleteRowAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  DeleteRowAction->setShortcutVisibleInContextMenu(true);
  connect(DeleteRowAction, &QAction::triggered, this, [this] { DeleteRow(Row()); });
}

void TValueListEditor::SetTitles(const std::string& keyTitle, const std::string& valueTitle) {
  setHorizontalHeaderLabels({ToQt(keyTitle), ToQt(valueTitle)});
}

// The value column's width is what the key column leaves (it stretches).
void TValueListEditor::SetColWidths(int keyWidth, int valueWidth) {
  setColumnWidth(kKeyColumn, keyWidth);
  setColumnWidth(kValueColumn, valueWidth);
}

void TValueListEditor::DeleteRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  const int column = currentColumn() < 0 ? kKeyColumn : currentColumn();
  removeRow(row);
  if (rowCount() > 0) setCurrentCell(std::min(row, rowCount() - 1), column);
}

void TValueListEditor::updateGeometries() {
  QTableWidget::updateGeometries();
  horizontalScrollBar()->setRange(0, 0);
}

void TValueListEditor::scrollTo(const QModelIndex& index, ScrollHint hint) {
  QTableWidget::scrollTo(index, hint);
  horizontalScrollBar()->setValue(0);
}

void TValueListEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
    DeleteRow(Row());
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void TValueListEditor::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
  if (at.isValid()) setCurrentCell(at.row(), at.column());
  DeleteRowAction->setEnabled(rowCount() > 0);
  RowMenu->popup(event->globalPos());
  event->accept();
}

std::vector<std::string> TValueListEditor::Strings() const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(rowCount()));
  for (int row = 0; row < rowCount(); ++row) lines.push_back(Key(row) + "=" + Value(row));
  return lines;
}

void TValueListEditor::SetStrings(const std::vector<std::string>& lines) {
  ClearRows();
  setRowCount(static_cast<int>(lines.size()));
  for (int row = 0; row < rowCount(); ++row) {
    const std::string& line = lines[static_cast<std::size_t>(row)];
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) PutRow(row, line, "");
    else PutRow(row, line.substr(0, equals), line.substr(equals + 1));
  }
  if (rowCount() > 0) setCurrentCell(0, kKeyColumn);
}

void TValueListEditor::ClearRows() { setRowCount(0); }

std::string TValueListEditor::Key(int row) const {
  const QTableWidgetItem* cell = item(row, kKeyColumn);
  return cell ? FromQt(cell->text()) : std::string();
}

std::string TValueListEditor::Value(int row) const {
  const QTableWidgetItem* cell = item(row, kValueColumn);
  return cell ? FromQt(cell->text()) : std::string();
}

int TValueListEditor::Row() const {
  if (rowCount() == 0) return -1;
  const int row = currentRow();
  return row < 0 ? 0 : row;
}

int TValueListEditor::InsertRow(const std::string& key, const std::string& value, bool append) {
  if (append) {
    const int row = rowCount();
    insertRow(row);
    PutRow(row, key, value);
    if (row == 0) setCurrentCell(0, kKeyColumn);
    return row;
  }
  const int current = Row();
  if (current >= 0 && Key(current).empty() && Value(current).empty()) {
    PutRow(current, key, value);
    return current;
  }
  const int row = current < 0 ? 0 : current;
  const int column = currentColumn() < 0 ? kKeyColumn : currentColumn();
  insertRow(row);
  PutRow(row, key, value);
  // The current row keeps its content: it now stands one place further down.
  setCurrentCell(current < 0 ? 0 : row + 1, column);
  return row;
}

void TValueListEditor::PutRow(int row, const std::string& key, const std::string& value) {
  setItem(row, kKeyColumn, new TCell(ToQt(key)));
  setItem(row, kValueColumn, new TCell(ToQt(value)));
}

// The base's handling first: it cancels the edit that the first click of the
// pair would start, and starts none itself (a double click is no trigger).
void TValueListEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) DoubleClicked();
}

void TValueListEditor::DoubleClicked() {
  if (OnDblClick) OnDblClick();
}

}  // namespace qy::ui
