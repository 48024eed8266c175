// The value list editor as the builder's hosts and mirror editors use it.
#include "ui/value_list_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QLineEdit>
#include <string>
#include <vector>

#include "qt_fixtures/input_events.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

using Rows = std::vector<std::string>;

// Each test gets a fresh editor with columns titled IP and host, sized to 700 by 300 and shown
// before the test body runs.
class ValueListEditorTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any fixture is built, so TestApplication is called before the
  // first editor widget exists.
  static void SetUpTestSuite() { testing::TestApplication(); }

  // The widths 150 and 544 add up to 694, which the first test expects to be wider than the
  // viewport, so the value column must be cut down to whatever the key column leaves.
  ValueListEditorTest() {
    editor.SetTitles("IP", "host");
    editor.SetColWidths(150, 544);
    editor.resize(700, 300);
    editor.show();
  }

  // The line edit of the cell being edited.
  QLineEdit* CellEditor() const { return editor.viewport()->findChild<QLineEdit*>(); }

  // A plain member, so every test starts from an empty editor, and the editor goes away with the
  // fixture after the test.
  TValueListEditor editor;
};

// An editor without rows reports -1 as its current row.
TEST_F(ValueListEditorTest, ShowsTwoTitledColumnsTheValuesFillingTheWidth) {
  ASSERT_EQ(editor.columnCount(), 2);
  EXPECT_EQ(editor.horizontalHeaderItem(0)->text(), "IP");
  EXPECT_EQ(editor.horizontalHeaderItem(1)->text(), "host");
  EXPECT_EQ(editor.columnWidth(0), 150);
  // The two widths together must equal the viewport's width, with the key column kept at 150. If
  // the viewport is 690 wide, the value column ends up 540 instead of 544.
  EXPECT_EQ(editor.columnWidth(0) + editor.columnWidth(1), editor.viewport()->width())
      << "150 + 544 is wider than the view: the value column takes what is left";
  EXPECT_EQ(editor.rowCount(), 0);
  EXPECT_EQ(editor.Row(), -1);
}

TEST_F(ValueListEditorTest, RowsAreTheLinesKeyEqualsValue) {
  // The last line is UTF-8 text and must come back from Strings() byte for byte.
  const Rows lines = {"127.0.0.1=game.example", "10.0.0.1=a=b", "lonely", "=", "caf\xC3\xA9=h\xC3\xB4te"};
  editor.SetStrings(lines);
  EXPECT_EQ(editor.Key(1), "10.0.0.1") << "the key ends at the first \"=\"";
  EXPECT_EQ(editor.Value(1), "a=b");
  EXPECT_EQ(editor.Key(2), "lonely");
  EXPECT_EQ(editor.Value(2), "");
  EXPECT_EQ(editor.Strings(), (Rows{"127.0.0.1=game.example", "10.0.0.1=a=b", "lonely=", "=",
                                    "caf\xC3\xA9=h\xC3\xB4te"}));
  // After SetStrings the first row is current.
  EXPECT_EQ(editor.Row(), 0);
  editor.ClearRows();
  EXPECT_EQ(editor.Strings(), Rows{});
}

// One InsertRow call with append false: the rows before it, the row made current, the lines
// expected afterwards, and the current row's line after the insert.
struct InsertCase {
  const char* name;
  Rows before;
  int current;  // -1: the editor has no rows
  Rows after;
  std::string currentAfter;  // the current row's line afterwards
};
// Its case in a test's name and messages.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class ValueListEditorInsertTest : public ValueListEditorTest,
                                  public ::testing::WithParamInterface<InsertCase> {};

// A row counts as empty only when both its key and its value are empty. With "=" current, nothing
// is added and that row stays current. With a filled row current, an empty row goes in at its
// index and the old row moves down but stays current. For example, {"a=1","b=2"} with row 1
// current becomes {"a=1","=","b=2"} with "b=2" still current.
TEST_P(ValueListEditorInsertTest, InsertsAnEmptyRowAtTheCurrentRowUnlessThatRowIsEmpty) {
  const InsertCase& c = GetParam();
  editor.SetStrings(c.before);
  // When current is -1 no cell is set, since there is no row to make current.
  if (c.current >= 0) editor.setCurrentCell(c.current, 0);
  editor.InsertRow("", "", false);
  EXPECT_EQ(editor.Strings(), c.after);
  ASSERT_GE(editor.Row(), 0);
  // Rebuilds the current row's line from Key and Value so it can be compared with currentAfter.
  EXPECT_EQ(editor.Key(editor.Row()) + "=" + editor.Value(editor.Row()), c.currentAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueListEditorInsertTest,
    ::testing::Values(
        InsertCase{"NoRowsGivesOneEmptyRow", {}, -1, {"="}, "="},
        InsertCase{"EmptyCurrentRowAddsNothing", {"=", "b=2"}, 0, {"=", "b=2"}, "="},
        InsertCase{"FilledCurrentRowMovesDown", {"a=1", "b=2"}, 1, {"a=1", "=", "b=2"}, "b=2"},
        InsertCase{"KeyWithoutValueIsNotEmpty", {"a="}, 0, {"=", "a="}, "a="},
        InsertCase{"ValueWithoutKeyIsNotEmpty", {"=x"}, 0, {"=", "=x"}, "=x"}),
    [](const auto& info) { return std::string(info.param.name); });

// With append true, the row goes after the last one whatever row is current. InsertRow returns its
// index (2 here), and row 0 stays current.
TEST_F(ValueListEditorTest, InsertRowWithAppendAddsAtTheEnd) {
  editor.SetStrings({"a=1", "b=2"});
  editor.setCurrentCell(0, 0);
  EXPECT_EQ(editor.InsertRow("c", "3", true), 2);
  EXPECT_EQ(editor.Strings(), (Rows{"a=1", "b=2", "c=3"}));
  EXPECT_EQ(editor.Row(), 0);
}

// OnDblClick fires for a double click on empty space, on a cell that is not being edited, and
// inside a cell's open line edit. The handler inserts like a host would, so the second click adds
// nothing, because the only row, "=", is empty and current.
TEST_F(ValueListEditorTest, ADoubleClickAnywhereReachesTheHandler) {
  int clicks = 0;
  editor.OnDblClick = [&] {
    ++clicks;
    editor.InsertRow("", "", false);
  };
  testing::DoubleClick(*editor.viewport(), QPoint(20, 20));
  EXPECT_EQ(clicks, 1) << "a double click on the empty editor";
  EXPECT_EQ(editor.Strings(), Rows{"="});

  testing::DoubleClick(*editor.viewport(), editor.visualItemRect(editor.item(0, 0)).center());
  EXPECT_EQ(clicks, 2) << "a double click on a cell, which does not start editing it";
  EXPECT_EQ(editor.Strings(), Rows{"="}) << "the current row is empty";
  // Waiting past the double-click interval lets any delayed edit start before the test checks that
  // no line edit exists.
  testing::Wait(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(CellEditor(), nullptr) << "the double click started no edit";

  // editItem opens the value cell's line edit directly, so the third double click lands on that
  // line edit rather than on the viewport.
  editor.editItem(editor.item(0, 1));
  QLineEdit* cell = CellEditor();
  ASSERT_NE(cell, nullptr);
  testing::DoubleClick(*cell, QPoint(5, 5));
  EXPECT_EQ(clicks, 3) << "a double click inside a cell being edited";
}

// F2 opens the current cell's line edit in either column. Committing it replaces only that
// column's text, so the key and the value are changed one after the other.
TEST_F(ValueListEditorTest, KeysAndValuesAreEditedInPlace) {
  editor.SetStrings({"old=value"});
  for (int column : {0, 1}) {
    editor.setCurrentCell(0, column);
    testing::PressKey(editor, Qt::Key_F2);
    QLineEdit* cell = CellEditor();
    ASSERT_NE(cell, nullptr) << "F2 opens the cell's editor, column " << column;
    cell->setText(column == 0 ? "10.1.1.1" : "new.example");
    testing::CommitEditor(*cell);
  }
  EXPECT_EQ(editor.Strings(), Rows{"10.1.1.1=new.example"});
}

// Insert, Delete, Shift+Delete, Return and Escape leave the three rows as they are. Only
// Ctrl+Delete removes the current row.
TEST_F(ValueListEditorTest, TheKeyboardAddsNoRowsAndCtrlDeleteDeletesTheCurrentOne) {
  editor.SetStrings({"a=1", "b=2", "c=3"});
  editor.setFocus();
  editor.setCurrentCell(1, 1);
  for (const auto& [key, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
           {Qt::Key_Insert, Qt::NoModifier},
           {Qt::Key_Delete, Qt::NoModifier},
           {Qt::Key_Delete, Qt::ShiftModifier},
           {Qt::Key_Return, Qt::NoModifier},
           {Qt::Key_Escape, Qt::NoModifier}}) {
    testing::PressKey(editor, key, modifiers);
    EXPECT_EQ(editor.Strings(), (Rows{"a=1", "b=2", "c=3"})) << "key " << key;
  }
  ASSERT_EQ(editor.Row(), 1);
  // From {"a=1","c=3"} onwards: the first press leaves "c=3" current at row 1. The second removes
  // that last row, so row 0 becomes current. The third empties the editor, and the fourth, with no
  // rows left, changes nothing.
  testing::PressKey(editor, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(editor.Strings(), (Rows{"a=1", "c=3"}));
  EXPECT_EQ(editor.Row(), 1) << "the row below takes its place";
  testing::PressKey(editor, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(editor.Strings(), Rows{"a=1"});
  EXPECT_EQ(editor.Row(), 0) << "the last row gone, the one above is current";
  testing::PressKey(editor, Qt::Key_Delete, Qt::ControlModifier);
  testing::PressKey(editor, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(editor.Strings(), Rows{}) << "an editor without rows stays so";
}

// A right click makes its row current and shows RowMenu, whose single action deletes that row.
// Here that is row 1 ("="), not row 0, which was current before the click. On an editor without
// rows the action is disabled.
TEST_F(ValueListEditorTest, TheRowMenuDeletesTheRowThatWasRightClicked) {
  editor.SetStrings({"a=1", "=", "c=3"});
  editor.setCurrentCell(0, 0);
  const QPoint at = editor.visualItemRect(editor.item(1, 1)).center();
  // Sent straight to the viewport, carrying the local point and its global position as a
  // mouse-caused context menu event does.
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, editor.viewport()->mapToGlobal(at));
  QApplication::sendEvent(editor.viewport(), &click);
  EXPECT_EQ(editor.Row(), 1) << "the right click made its row current";
  EXPECT_TRUE(editor.RowMenu->isVisible());
  ASSERT_EQ(editor.RowMenu->actions().size(), 1);
  EXPECT_EQ(editor.DeleteRowAction->text(), "Delete Row");
  EXPECT_TRUE(editor.DeleteRowAction->isEnabled());
  // The popup is hidden first, and then the action is triggered directly, standing in for a click
  // on it.
  editor.RowMenu->hide();
  editor.DeleteRowAction->trigger();
  EXPECT_EQ(editor.Strings(), (Rows{"a=1", "c=3"}));

  editor.ClearRows();
  QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, QPoint(20, 20), editor.viewport()->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(editor.viewport(), &onEmpty);
  EXPECT_FALSE(editor.DeleteRowAction->isEnabled()) << "nothing to delete";
  editor.RowMenu->hide();
}

// A value wider than its cell never scrolls the view sideways: the keys'
// first letters stay in sight, and the cell's tip holds the whole text.
TEST_F(ValueListEditorTest, WholeValuesStayInSightAndInTheTip) {
  // Both the key and the value are far wider than their columns, so any scroll to their cells
  // would have to move sideways if the editor allowed it.
  const std::string longKey = "https://cdn.example.org/qy/updates/release-2026/";
  const std::string longValue = "A title far longer than the value column of this editor can show in one row " +
                                std::string(80, 'x');
  editor.SetStrings({longKey + "=" + longValue, "b=2"});
  // A cell made current before its window is shown and laid out (as an
  // opened project does) leaves no sideways offset once it has its width.
  {
    // A second editor, made current in column 1 while not yet shown. After the window is shown and
    // events are processed, its scroll bar must read 0 and column 0 must start at x 0.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* early = new TValueListEditor(&window);
    layout->addWidget(early);
    early->SetColWidths(232, 465);
    early->SetStrings({longKey + "=" + longValue});
    early->setCurrentCell(0, 1);
    window.resize(715, 200);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(early->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(early->visualItemRect(early->item(0, 0)).left(), 0) << "the key's first letter in sight";
  }
  // Making column 1, then column 0, then column 1 current, and scrolling to each, must never move
  // the horizontal scroll bar. The value column's right edge must stay within the viewport.
  for (int column : {1, 0, 1}) {
    editor.setCurrentCell(0, column);
    editor.scrollTo(editor.currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(editor.horizontalScrollBar()->value(), 0) << "column " << column;
    EXPECT_EQ(editor.visualItemRect(editor.item(0, 0)).left(), 0) << "the key's first letter in sight";
    EXPECT_LE(editor.visualItemRect(editor.item(0, 1)).right(), editor.viewport()->width());
  }
  // Each cell's tool tip holds its full text.
  EXPECT_EQ(editor.item(0, 0)->data(Qt::ToolTipRole).toString().toStdString(), longKey);
  EXPECT_EQ(editor.item(0, 1)->data(Qt::ToolTipRole).toString().toStdString(), longValue);
  // After setText the tip gives the new text, so the tip follows the cell's text rather than
  // keeping the text set by SetStrings.
  editor.item(0, 1)->setText("edited");
  EXPECT_EQ(editor.item(0, 1)->data(Qt::ToolTipRole).toString(), "edited") << "the tip follows an edit";
}

}  // namespace
}  // namespace qy::ui
