// The File menu's project commands as the window runs them: the save and open
// dialogs, what an open puts into the controls, New Project.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <filesystem>
#include <string>
#include <vector>

#include "builder_ui/builder_window.h"
#include "fixtures/test_helpers.h"

namespace qy::builder::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// The a.skn file and the two info packs go into the skins folder before Start(), so the window
// finds them when it opens.
class ProjectTest : public BuilderWindowTest {
 protected:
  ProjectTest() {
    qy::test::WriteFileBytes(ToolPath("skn/a.skn"), "x");
    WriteInfoPack("a.qyi", "", "comment of a");
    WriteInfoPack("b.qyi", "", "comment of b");
    Start();
  }

  // Fills every field that a project keeps.
  void FillWindow() {
    TFileNode* main = form->Project.Tree.TopLevel()[0].get();
    // The leading blank in " lead" checks that a save and an open keep such a caption unchanged.
    main->AddChild(" lead", TFileNodeData(kNoPath, kKindFolder))
        ->AddChild("game.exe", TFileNodeData("/src/game.exe", kKindFile));
    form->Project.Tree.TopLevel()[1]->AddChild("boot.cfg", TFileNodeData("/src/boot.cfg", kKindFile));
    form->TreeView1->Rebuild();
    form->ValueListEditor1->SetStrings({"10.0.0.1=login.example", "10.0.0.2=patch.example"});
    form->ValueListEditor2->SetStrings({"http://mirror.example/=Main"});
    form->Edit2->setText("Upd.exe");
    form->Edit3->setText("http://news.example/");
    form->CheckBox2->setChecked(true);
    form->Edit4->setText("Play now");
    form->Edit7->setText("bin\\run.exe");
    form->ComboBox1->setEditText("b.skn");
    form->Edit5->setText("/out/client");
    form->Edit6->setText("/out/updates");
  }

  // Gives one row per tree node: level, caption, "=", path, "|", kind. A fresh root, for example,
  // gives "0main files=root|root_main".
  Rows Captions() const {
    Rows lines;
    for (const TFileNode* node : form->Project.Tree.Nodes())
      lines.push_back(std::to_string(node->Level()) + node->Caption() + "=" + node->Data().Path + "|" + node->Data().Kind);
    return lines;
  }

  // The file answer is queued before the menu action runs, because the dialog opens and is
  // answered during trigger().
  void SaveAs(const std::string& file) {
    dialogs.Then(testing::ChooseFile(QString::fromStdString(file)));
    form->SaveProjectAs1->trigger();
  }
  void Open(const std::string& file) {
    dialogs.Then(testing::ChooseFile(QString::fromStdString(file)));
    form->OpenProject1->trigger();
  }
};

TEST_F(ProjectTest, SaveThenOpenRestoresTheWindowWithoutRunningTheSkinChoice) {
  FillWindow();
  const Rows tree = Captions();
  const std::string file = sandbox.Path("projects/release");
  fs::create_directories(sandbox.Path("projects"));
  // The name is given without an extension. The save adds ".prj" and writes the tree's pack beside
  // it as ".dat".
  SaveAs(file);
  EXPECT_EQ(form->CurrentProject, file + ".prj") << "the dialog adds the extension";
  EXPECT_TRUE(fs::exists(file + ".dat"));

  // New Project brings back the two bare roots, clears the text fields and both value lists, and
  // leaves the skin box as it was.
  form->NewProject1->trigger();
  EXPECT_EQ(Captions(), (Rows{"0main files=root|root_main", "0critical files=root|root_crit"}));
  EXPECT_TRUE(form->CurrentProject.empty());
  for (QLineEdit* edit : {form->Edit2, form->Edit3, form->Edit4, form->Edit5, form->Edit6, form->Edit7})
    EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_EQ(form->ValueListEditor1->rowCount(), 0);
  EXPECT_EQ(form->ValueListEditor2->rowCount(), 0);
  EXPECT_EQ(form->ComboBox1->currentText(), "b.skn") << "the skin box stays";
  // These are changed away from the saved values, so the open has to put them back.
  form->CheckBox2->setChecked(false);
  form->ComboBox1->setEditText("a.skn");
  // The comment memo is captured here and must be the same after the open, because the open only
  // sets the skin's name.
  const QString comment = form->Memo2->toPlainText();

  Open(file + ".prj");
  EXPECT_EQ(form->CurrentProject, file + ".prj");
  EXPECT_EQ(Captions(), tree) << "a caption with a leading blank comes back as saved";
  EXPECT_EQ(form->ValueListEditor1->Strings(), (Rows{"10.0.0.1=login.example", "10.0.0.2=patch.example"}));
  EXPECT_EQ(form->ValueListEditor2->Strings(), Rows{"http://mirror.example/=Main"});
  EXPECT_EQ(form->Edit2->text(), "Upd.exe");
  EXPECT_EQ(form->Edit3->text(), "http://news.example/");
  EXPECT_TRUE(form->CheckBox2->isChecked());
  // Edit4 is enabled by the check box's own handler, so its state shows that handler ran when the
  // open restored the box.
  EXPECT_TRUE(form->Edit4->isEnabled()) << "the shortcut box's handler ran";
  EXPECT_EQ(form->Edit4->text(), "Play now");
  EXPECT_EQ(form->Edit7->text(), "bin\\run.exe");
  EXPECT_EQ(form->ComboBox1->currentText(), "b.skn");
  EXPECT_EQ(form->Memo2->toPlainText(), comment) << "the open set the skin's name only";
  EXPECT_EQ(form->Edit5->text(), "/out/client");
  EXPECT_EQ(form->Edit6->text(), "/out/updates");
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// Once Save As has set the current project, Save writes it again with no dialog. The chooser stays
// the only dialog seen, and the pack's bytes come out the same.
TEST_F(ProjectTest, SaveProjectWritesTheCurrentProjectAgainWithoutADialog) {
  FillWindow();
  const std::string file = sandbox.Path("p.prj");
  SaveAs(file);
  const std::string pack = qy::test::ReadFileBytes(sandbox.Path("p.dat"));
  form->SaveProject1->trigger();
  EXPECT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_EQ(qy::test::ReadFileBytes(sandbox.Path("p.dat")), pack);

  // A cancel in either chooser leaves the current project as it was.
  dialogs.Then(testing::Cancel());
  form->SaveProjectAs1->trigger();
  dialogs.Then(testing::Cancel());
  form->OpenProject1->trigger();
  EXPECT_EQ(form->CurrentProject, file) << "a cancelled dialog does nothing";
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// A .prj whose .dat is missing gives two dialogs: the chooser, then a box naming the .dat. The
// window's contents stay as they were, yet the .prj becomes the current project.
TEST_F(ProjectTest, OpeningWithoutItsPackShowsTheErrorAndKeepsTheWindow) {
  FillWindow();
  const Rows tree = Captions();
  qy::test::WriteFileBytes(sandbox.Path("lonely.prj"), "[main]\r\ncustom_name=Other.exe\r\n");
  dialogs.Then(testing::ChooseFile(QString::fromStdString(sandbox.Path("lonely.prj"))));
  dialogs.Then(testing::AcceptBox());
  form->OpenProject1->trigger();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 2u);
  EXPECT_TRUE(dialogs.SeenDialogs()[1].text.startsWith(
      QString::fromStdString("Cannot open file \"" + sandbox.Path("lonely.dat") + "\".")));
  EXPECT_EQ(Captions(), tree);
  EXPECT_EQ(form->Edit2->text(), "Upd.exe");
  EXPECT_EQ(form->CurrentProject, sandbox.Path("lonely.prj"));
}

// Clicks a button of a message box.
testing::ModalDialogs::Answer Click(QMessageBox::StandardButton which) {
  // If the dialog is a message box with that button, the button is clicked. Any other modal dialog
  // is rejected, so no dialog is left open.
  return [which](QWidget& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (box && box->button(which)) box->button(which)->click();
    else if (auto* modal = qobject_cast<QDialog*>(&dialog)) modal->reject();
  };
}

// An operator's project whose pack is missing for now stays current, but a
// save does not write the window's contents over it unasked.
TEST_F(ProjectTest, ASaveOverAProjectThatFailedToOpenAsksFirst) {
  FillWindow();
  const std::string prj = "[main]\r\ncustom_name=Other.exe\r\n";
  const std::string file = sandbox.Path("lonely.prj");
  qy::test::WriteFileBytes(file, prj);
  dialogs.Then(testing::ChooseFile(QString::fromStdString(file)));
  dialogs.Then(testing::AcceptBox());
  form->OpenProject1->trigger();
  ASSERT_EQ(form->CurrentProject, file);

  // Dialogs so far: the chooser and the error box. Declining the question that Save raises brings
  // the count to 3 and leaves the .prj untouched with no .dat written.
  dialogs.Then(Click(QMessageBox::No));
  form->SaveProject1->trigger();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 3u) << "Save Project asked";
  // The question's text must match exactly what OverFailedOpenText builds for this file.
  EXPECT_EQ(dialogs.SeenDialogs()[2].text.toStdString(), OverFailedOpenText(file));
  EXPECT_EQ(qy::test::ReadFileBytes(file), prj) << "declined: the file stays as it was";
  EXPECT_FALSE(fs::exists(sandbox.Path("lonely.dat")));

  // Save As onto the same file adds a chooser and the same question, bringing the count to 5.
  // Declining again writes nothing.
  dialogs.Then(testing::ChooseFile(QString::fromStdString(file)));
  dialogs.Then(Click(QMessageBox::No));
  form->SaveProjectAs1->trigger();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 5u) << "Save Project As onto it asks too";
  EXPECT_EQ(qy::test::ReadFileBytes(file), prj);

  // Confirming adds the sixth dialog and writes both files.
  dialogs.Then(Click(QMessageBox::Yes));
  form->SaveProject1->trigger();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 6u);
  EXPECT_TRUE(fs::exists(sandbox.Path("lonely.dat"))) << "confirmed: saved";
  EXPECT_NE(qy::test::ReadFileBytes(file), prj);
  // After that save the file holds the window's project, so a further Save asks nothing and the
  // count stays 6.
  form->SaveProject1->trigger();
  EXPECT_EQ(dialogs.SeenDialogs().size(), 6u) << "once saved, it is the window's project: no more questions";
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

}  // namespace
}  // namespace qy::builder::test
