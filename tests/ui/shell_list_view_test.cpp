// The shell file list over a sandbox folder.
#include "ui/shell_list_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <QMimeData>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"
#include "qt_fixtures/input_events.h"
#include "qt_fixtures/modal_dialogs.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class ShellListViewTest : public test::SandboxTest {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }

  // Fills the sandbox folder with hidden, mixed-case and plain files, a subfolder, a link to it, a
  // link to a.txt and a named pipe, then shows the list. Each test can then see which entries
  // count as files.
  ShellListViewTest() {
    folder = sandbox.Path("files");
    for (const char* name : {"b.dat", "A.txt", ".hidden", "a.txt"}) sandbox.WriteFile(std::string("files/") + name, name);
    fs::create_directories(sandbox.Path("files/sub"));
    fs::create_directory_symlink(sandbox.Path("files/sub"), sandbox.Path("files/link-to-sub"));
    fs::create_symlink(sandbox.Path("files/a.txt"), sandbox.Path("files/link-to-a"));
    ::mkfifo(sandbox.Path("files/pipe").c_str(), 0600);
    list.resize(400, 300);
    list.show();
  }

  // Reads the names in display row order.
  Names Shown() const {
    Names names;
    for (int row = 0; row < list.Count(); ++row) names.push_back(list.Name(row));
    return names;
  }

  // Edits the name of the row in place, as F2 and typing do.
  void TypeName(int row, const QString& name) {
    list.setCurrentItem(list.topLevelItem(row));
    testing::PressKey(list, Qt::Key_F2);
    // F2 opens an editor on the row's name cell inside the viewport; no editor means the edit did
    // not start.
    auto* cell = list.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(cell, nullptr);
    cell->setText(name);
    testing::CommitEditor(*cell);
  }

  std::string folder;
  TShellListView list;
};

TEST_F(ShellListViewTest, ListsEveryRegularFileHiddenOnesIncludedSortedByName) {
  ASSERT_TRUE(list.SetRoot(folder));
  // The subfolder, its link and the pipe are left out, while the link to a file is listed; A.txt
  // sorts ahead of a.txt.
  EXPECT_EQ(Shown(), (Names{".hidden", "A.txt", "a.txt", "b.dat", "link-to-a"}));
  EXPECT_EQ(list.Path(1), folder + "/A.txt");
  EXPECT_EQ(list.columnCount(), 3) << "a report view";
}

TEST_F(ShellListViewTest, AFolderThatCannotBeListedLeavesTheListAsItWas) {
  ASSERT_TRUE(list.SetRoot(folder));
  // A missing folder returns false and keeps the earlier root and its 5 rows.
  EXPECT_FALSE(list.SetRoot(sandbox.Path("missing")));
  EXPECT_EQ(list.Root(), folder);
  EXPECT_EQ(list.Count(), 5);
  list.ClearList();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ShellListViewTest, SeveralFilesAreSelectedAndGivenInListOrder) {
  ASSERT_TRUE(list.SetRoot(folder));
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
  list.SelectRow(3, true);
  list.SelectRow(0, true);
  // Rows 3 and 0, selected in that order, come back as row 0 then row 3.
  EXPECT_EQ(list.SelectedPaths(), (Names{folder + "/.hidden", folder + "/b.dat"}));
  const QPalette colours = list.palette();
  EXPECT_EQ(colours.color(QPalette::Inactive, QPalette::Highlight),
            colours.color(QPalette::Active, QPalette::Highlight))
      << "the selection shows without the focus";
}

TEST_F(ShellListViewTest, ANameEditedInPlaceRenamesTheFile) {
  ASSERT_TRUE(list.SetRoot(folder));
  TypeName(3, "renamed.dat");
  EXPECT_FALSE(fs::exists(folder + "/b.dat"));
  EXPECT_EQ(test::ReadFileBytes(folder + "/renamed.dat"), "b.dat");
  // Row 3 was b.dat; after the rename the list sorts again, putting renamed.dat last.
  EXPECT_EQ(Shown(), (Names{".hidden", "A.txt", "a.txt", "link-to-a", "renamed.dat"}));
}

struct RefusedRename {
  const char* name;
  const char* newName;
  const char* shownText;  // the start of the message box's text
};
// Its case in a test's name and messages.
void PrintTo(const RefusedRename& c, std::ostream* os) { *os << c.name << " -> " << c.newName; }

class ShellListViewRefusalTest : public ShellListViewTest,
                                 public ::testing::WithParamInterface<RefusedRename> {};

TEST_P(ShellListViewRefusalTest, ARefusedRenameIsToldAndKeepsEveryFile) {
  ASSERT_TRUE(list.SetRoot(folder));
  testing::ModalDialogs dialogs;
  // The message box is accepted as it appears, so the refusal is recorded without blocking the
  // edit.
  dialogs.Then(testing::AcceptBox());
  TypeName(3, QString::fromUtf8(GetParam().newName));
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_TRUE(dialogs.SeenDialogs()[0].text.startsWith(QString::fromUtf8(GetParam().shownText)))
      << dialogs.SeenDialogs()[0].text.toStdString();
  EXPECT_EQ(test::ReadFileBytes(folder + "/b.dat"), "b.dat");
  // a.txt keeps its own bytes, so renaming onto an existing name did not overwrite it.
  EXPECT_EQ(test::ReadFileBytes(folder + "/a.txt"), "a.txt");
  EXPECT_EQ(list.Name(3), "b.dat");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellListViewRefusalTest,
    ::testing::Values(RefusedRename{"Backslash", "data\\b.dat", "A file name can't contain"},
                      RefusedRename{"Slash", "sub/b.dat", "A file name can't contain"},
                      RefusedRename{"ExistingFile", "a.txt", "Cannot rename b.dat: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellListViewTest, ItsDragsCarryItsOwnMark) {
  ASSERT_TRUE(list.SetRoot(folder));
  list.SelectRow(0, true);
  // The drag data is built by the list's own model for row 0, as a drag from the list would carry
  // it.
  std::unique_ptr<QMimeData> dragged(list.model()->mimeData({list.model()->index(0, 0)}));
  EXPECT_TRUE(list.dragEnabled());
  EXPECT_TRUE(list.IsDragFromHere(dragged.get()));
  TShellListView other;
  // A second list finds no mark of its own in the same data.
  EXPECT_FALSE(other.IsDragFromHere(dragged.get()));
}

}  // namespace
}  // namespace qy::ui
