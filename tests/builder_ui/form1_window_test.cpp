// The builder's main window as the operator meets it: caption, size, pages,
// menus, defaults, the check boxes, the row editors, the folder browsers and
// the keyboard's Ctrl+X.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "builder_ui/builder_window.h"
#include "qt_fixtures/input_events.h"

namespace qy::builder::test {
namespace {

using WindowTest = BuilderWindowTest;

// Checks the start-up state: the title, a 715×519 central widget, a minimize button but no
// maximize button, and five pages. It also checks the default texts, which controls start disabled
// or read-only, the column headers, and the image, memo and progress bar settings.
TEST_F(WindowTest, HasItsCaptionSizePagesAndDefaults) {
  TForm1& form = Start();
  EXPECT_EQ(form.windowTitle(), "QyUpdater : Arc Tool");
  EXPECT_EQ(form.centralWidget()->size(), QSize(715, 519));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  const std::vector<QString> pages = {"Welcome", "Files List", "Hosts Modifications", "Updater(Client) Settings",
                                      "Build !"};
  ASSERT_EQ(form.PageControl1->count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);
  // The last page, "Build !", is the one shown first.
  EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet5);
  EXPECT_EQ(form.PageControl1->iconSize(), QSize(32, 32));
  EXPECT_EQ(form.Edit2->text(), "QeUpdater.exe");
  EXPECT_FALSE(form.Edit3->text().isEmpty());
  EXPECT_EQ(form.Edit4->text(), "Pl@y");
  EXPECT_FALSE(form.Edit4->isEnabled());
  EXPECT_EQ(form.Edit7->text(), "system\\game.exe");
  EXPECT_FALSE(form.CheckBox1->isChecked());
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.ValueListEditor1->isEnabled());
  EXPECT_TRUE(form.Edit5->text().isEmpty() && form.Edit5->isReadOnly());
  EXPECT_TRUE(form.Edit6->text().isEmpty() && form.Edit6->isReadOnly());
  EXPECT_EQ(form.ValueListEditor1->horizontalHeaderItem(0)->text(), "IP");
  EXPECT_EQ(form.ValueListEditor2->horizontalHeaderItem(1)->text(), "Description (title)");
  EXPECT_EQ(form.ValueListEditor2->columnWidth(0), 232);
  EXPECT_EQ(form.Image1->size(), QSize(173, 139));
  EXPECT_TRUE(form.Image1->Stretch() && form.Image1->Transparent());
  EXPECT_EQ(form.Memo1->font().pixelSize(), 13);
  EXPECT_TRUE(form.Memo1->isReadOnly());
  EXPECT_EQ(form.ProgressBar1->Max(), 100);
  EXPECT_FALSE(form.ProgressBar1->isTextVisible());
}

// Centred on the screen before it is shown, so that the skin preview at its
// place leaves the Preview button free.
TEST_F(WindowTest, StartsInTheCentreOfTheScreen) {
  // The form is built without Start, so its geometry can be read before it is ever shown.
  form = std::make_unique<TForm1>(ToolPath(""));
  const QRect area = form->screen()->availableGeometry();
  const QRect before = form->geometry();
  ASSERT_LE(before.width(), area.width());
  ASSERT_LE(before.height(), area.height());
  // A tolerance of 1 pixel allows for rounding when an odd size is halved.
  EXPECT_NEAR(before.center().x(), area.center().x(), 1) << "placed before it is shown";
  EXPECT_NEAR(before.center().y(), area.center().y(), 1);
  form->show();
  QApplication::processEvents();
  // Shown, it may get a frame around it, a few pixels wide.
  EXPECT_NEAR(form->geometry().center().x(), area.center().x(), 4);
  EXPECT_NEAR(form->geometry().center().y(), area.center().y(), 4);
}

// Each File action's shortcut text is checked, with SaveProjectAs1 having none. The File menu's
// order, with separators written as "-", and the tree popup's items are compared in full. The save
// dialog appends "prj" and does not ask before overwriting.
TEST_F(WindowTest, MenusCarryTheirItemsAndShortcuts) {
  TForm1& form = Start();
  EXPECT_EQ(form.File1->title(), "File");
  const std::vector<std::pair<QAction*, QString>> items = {{form.NewProject1, "Ctrl+N"},
                                                           {form.OpenProject1, "Ctrl+O"},
                                                           {form.SaveProject1, "Ctrl+S"},
                                                           {form.SaveProjectAs1, ""},
                                                           {form.Exit1, "Ctrl+X"}};
  for (const auto& [action, keys] : items) EXPECT_EQ(action->shortcut().toString(), keys) << action->text().toStdString();
  std::vector<QString> texts;
  for (QAction* action : form.File1->actions()) texts.push_back(action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, (std::vector<QString>{"New Project", "Open Project ...", "-", "Save Project",
                                         "Save Project As ...", "-", "Exit"}));
  std::vector<QString> popup;
  for (QAction* action : form.PopupMenu1->actions()) popup.push_back(action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(popup, (std::vector<QString>{"Add Folder", "-", "Delete"}));
  EXPECT_TRUE(form.SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(form.SaveDialog1->defaultSuffix(), "prj");
  EXPECT_EQ(form.OpenDialog1->nameFilters(), QStringList{"QyArcTool Project (*.prj)"});
}

// CheckBox1 switches ValueListEditor1 on and off, and CheckBox2 does the same for Edit4, which
// keeps its text while disabled.
TEST_F(WindowTest, TheCheckBoxesEnableTheirControls) {
  TForm1& form = Start();
  form.CheckBox1->click();
  EXPECT_TRUE(form.ValueListEditor1->isEnabled());
  form.CheckBox1->click();
  EXPECT_FALSE(form.ValueListEditor1->isEnabled());
  form.CheckBox2->setChecked(true);  // set by a program: the handler runs too
  EXPECT_TRUE(form.Edit4->isEnabled());
  form.CheckBox2->click();
  EXPECT_FALSE(form.Edit4->isEnabled());
  EXPECT_EQ(form.Edit4->text(), "Pl@y");
}

// A second double click on an editor whose top row is empty adds nothing. Once that row has a key,
// a new empty row goes in at the top. Strings gives each row as "key=value".
TEST_F(WindowTest, ADoubleClickOnARowEditorInsertsAnEmptyRow) {
  TForm1& form = Start();
  // ValueListEditor1 starts disabled, so it is enabled first.
  form.CheckBox1->click();
  for (ui::TValueListEditor* editor : {form.ValueListEditor1, form.ValueListEditor2}) {
    editor->OnDblClick();
    editor->OnDblClick();
    EXPECT_EQ(editor->Strings(), std::vector<std::string>{"="});
    editor->item(0, 0)->setText("10.0.0.1");
    editor->OnDblClick();
    EXPECT_EQ(editor->Strings(), (std::vector<std::string>{"=", "10.0.0.1="}));
  }
}

// Button1 and Button2 open folder choosers with the titles checked at the end. A chosen folder
// fills Edit5, while a cancel leaves the field as it was: the earlier choice for Edit5, empty for
// Edit6.
TEST_F(WindowTest, TheFolderBrowsersFillTheirFieldOnlyWhenAFolderIsChosen) {
  TForm1& form = Start();
  std::filesystem::create_directories(sandbox.Path("out/client"));
  dialogs.Then(testing::ChooseFolder(QString::fromStdString(sandbox.Path("out/client"))));
  form.Button1->click();
  EXPECT_EQ(form.Edit5->text().toStdString(), sandbox.Path("out/client"));
  dialogs.Then(testing::Cancel());
  form.Button1->click();
  EXPECT_EQ(form.Edit5->text().toStdString(), sandbox.Path("out/client"));
  dialogs.Then(testing::Cancel());
  form.Button2->click();
  EXPECT_TRUE(form.Edit6->text().isEmpty());
  ASSERT_EQ(dialogs.SeenDialogs().size(), 3u);
  EXPECT_EQ(dialogs.SeenDialogs()[0].title, "Select Client Out Dir");
  EXPECT_EQ(dialogs.SeenDialogs()[2].title, "Select Updates Out Dir");
}

// On the page with Edit2 focused, Ctrl+X cuts the selected text and the window stays open. With
// the tree focused, the same keys trigger Exit and the window closes.
TEST_F(WindowTest, CtrlXCutsInATextFieldAndEndsTheProgramElsewhere) {
  TForm1& form = Start();
  form.PageControl1->setCurrentWidget(form.TabSheet3);
  QApplication::setActiveWindow(&form);  // shortcuts go to the active window
  form.Edit2->setFocus();
  form.Edit2->selectAll();
  QTest::keyClick(form.Edit2, Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.Edit2->text().isEmpty()) << "the text was cut";

  form.PageControl1->setCurrentWidget(form.TabSheet1);
  form.TreeView1->setFocus();
  QTest::keyClick(form.TreeView1, Qt::Key_X, Qt::ControlModifier);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace qy::builder::test
