// A build started from the window: the window disabled while it runs, the
// progress bars, " Complete ! " at the end, and the failure end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <filesystem>
#include <string>

#include "builder_ui/builder_window.h"
#include "common/pack_file.h"
#include "common/stream.h"
#include "fixtures/test_helpers.h"
#include "qt_fixtures/input_events.h"

namespace qy::builder::test {
namespace {

namespace fs = std::filesystem;

// Each test starts from a window whose tree holds three files: game.exe and data/a.dat under the
// main root, and boot.cfg under the critical root. It also has an updater under the tool folder, a
// skin pack "skin.skn" and two empty output folders.
class BuildTest : public BuilderWindowTest {
 protected:
  // The files are written before Start(), and the tree is filled after it, because the form's
  // project only exists once Start() has created the form.
  BuildTest() {
    qy::test::WriteFileBytes(ToolPath("updater/Updater.exe"), "#!/bin/sh\necho updater\n");
    qy::test::WriteSkinPack(sandbox, "tool/skn/skin.skn", {{"skinparam", "[main_frm]\r\n[/main_frm]\r\n"}});
    // 300000 compressible bytes give the compression progress bar something to measure.
    qy::test::WriteFileBytes(sandbox.Path("files/game.exe"), qy::test::CompressibleBytes(300000, 1));
    qy::test::WriteFileBytes(sandbox.Path("files/data/a.dat"), "a");
    qy::test::WriteFileBytes(sandbox.Path("files/boot.cfg"), "critical");
    fs::create_directories(sandbox.Path("out/client"));
    fs::create_directories(sandbox.Path("out/updates"));
    Start();
    // TopLevel()[0] is the "main files" root and TopLevel()[1] the "critical files" root, the two
    // roots that a new project holds.
    TFileNode* main = form->Project.Tree.TopLevel()[0].get();
    main->AddChild("game.exe", TFileNodeData(sandbox.Path("files/game.exe"), kKindFile));
    main->AddChild("data", TFileNodeData(kNoPath, kKindFolder))
        ->AddChild("a.dat", TFileNodeData(sandbox.Path("files/data/a.dat"), kKindFile));
    form->Project.Tree.TopLevel()[1]->AddChild("boot.cfg", TFileNodeData(sandbox.Path("files/boot.cfg"), kKindFile));
    // The nodes were added to the model directly, so the view is rebuilt to show them before the
    // build reads it.
    form->TreeView1->Rebuild();
    form->ComboBox1->setEditText("skin.skn");
  }

  void Build() { BuildFromTheWindow(*form); }
};

// With both output fields set, a build writes the client files and the update files. It ends with
// a single " Complete ! " box, shown only after the window is enabled again.
TEST_F(BuildTest, RunsWithTheWindowDisabledAndEndsWithCompleteAndTheWindowEnabled) {
  form->Edit5->setText(QString::fromStdString(sandbox.Path("out/client")));
  form->Edit6->setText(QString::fromStdString(sandbox.Path("out/updates")));
  bool disabledWhileBuilding = false;
  // This handler runs while the box is up, before accepting it, so it sees the window's state at
  // the moment the box opened.
  dialogs.Then([&](QWidget& box) {
    disabledWhileBuilding = !form->isEnabled();
    testing::AcceptBox()(box);
  });
  Build();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_EQ(dialogs.SeenDialogs()[0].text, " Complete ! ") << "the blanks stay";
  EXPECT_FALSE(disabledWhileBuilding) << "enabled again before the box";
  EXPECT_TRUE(form->isEnabled());
  // The total bar counts three, as many as the file nodes the fixture adds, and it ends full.
  EXPECT_EQ(form->ProgressBar2->Max(), 3);
  EXPECT_EQ(form->ProgressBar2->Position(), 3);
  EXPECT_EQ(form->ProgressBar1->Position(), form->ProgressBar1->Max()) << "the last compression ran to its end";
  // The client folder gets the updater and its .qys. The updates folder gets a .bz2 of the list,
  // of each file at its tree path (data/a.dat keeps its folder), and of the updater pair.
  for (const char* name : {"out/client/QeUpdater.exe", "out/client/QeUpdater.qys", "out/updates/files.lst.bz2",
                           "out/updates/game.exe.bz2", "out/updates/data/a.dat.bz2", "out/updates/boot.cfg.bz2",
                           "out/updates/QeUpdater.exe.bz2", "out/updates/QeUpdater.qys.bz2"})
    EXPECT_TRUE(fs::exists(sandbox.Path(name))) << name;
}

// A client folder that does not exist fails the build, and the failure's box names that path.
TEST_F(BuildTest, AFailedBuildShowsItsTextAndEnablesTheWindow) {
  form->Edit5->setText(QString::fromStdString(sandbox.Path("out/no-such-folder")));
  dialogs.Then(testing::AcceptBox());
  Build();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_NE(dialogs.SeenDialogs()[0].text, " Complete ! ");
  EXPECT_TRUE(dialogs.SeenDialogs()[0].text.contains("no-such-folder")) << dialogs.SeenDialogs()[0].text.toStdString();
  EXPECT_TRUE(form->isEnabled());
}

// The empty client field is caught at the click, before any build starts. One processEvents() is
// enough to see the box, and no list is written.
TEST_F(BuildTest, AnEmptyClientFieldWithAnUpdaterToShipNamesTheField) {
  form->Edit6->setText(QString::fromStdString(sandbox.Path("out/updates")));
  dialogs.Then(testing::AcceptBox());
  form->Button3->click();
  QApplication::processEvents();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_TRUE(dialogs.SeenDialogs()[0].text.contains("Output Folder ( Client ) :"));
  EXPECT_TRUE(form->isEnabled());
  EXPECT_FALSE(fs::exists(sandbox.Path("out/updates/files.lst.bz2")));
}

// SIGTERM closes the window as its close box does; during a build the
// window stays until the build has ended, then closes, with no box to wait on.
TEST_F(BuildTest, ACloseDuringABuildClosesTheWindowOnceTheBuildHasEnded) {
  form->Edit5->setText(QString::fromStdString(sandbox.Path("out/client")));
  form->Edit6->setText(QString::fromStdString(sandbox.Path("out/updates")));
  // The click is made here rather than through Build(), so the test can act while the run is still
  // going.
  form->Button3->click();
  const auto run = form->BuildRun();
  ASSERT_NE(run, nullptr);
  // The run needs the main thread to be served, so it cannot have finished before the loop runs
  // again, and the close below lands mid-build.
  ASSERT_FALSE(run->Finished()) << "the build waits for its first call on the main thread";
  // The close is held back, not refused: the window stays visible until the run ends.
  form->close();
  EXPECT_TRUE(form->isVisible()) << "the window stays while the build runs";
  QElapsedTimer clock;
  clock.start();
  while (form->isVisible() && clock.elapsed() < 30000) testing::Wait(10);
  EXPECT_TRUE(run->Finished());
  EXPECT_FALSE(form->isVisible()) << "closed once the build had ended";
  EXPECT_TRUE(dialogs.SeenDialogs().empty()) << "no \" Complete ! \" box held it";
  EXPECT_TRUE(fs::exists(sandbox.Path("out/updates/files.lst.bz2"))) << "the build ran to its end";
}

// A close that comes while the end's box is up ends the box and the window.
TEST_F(BuildTest, ACloseWhileTheCompleteBoxIsUpClosesBoxAndWindow) {
  form->Edit5->setText(QString::fromStdString(sandbox.Path("out/client")));
  form->Edit6->setText(QString::fromStdString(sandbox.Path("out/updates")));
  // The close is made from inside the box's handler, so it arrives while the " Complete ! " box is
  // still open.
  dialogs.Then([&](QWidget&) { form->close(); });
  form->Button3->click();
  QElapsedTimer clock;
  clock.start();
  while (form->isVisible() && clock.elapsed() < 30000) testing::Wait(10);
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_EQ(dialogs.SeenDialogs()[0].text, " Complete ! ");
  // No other dialog opened after the box was ended by the close.
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// With both output fields empty, the click starts no run and shows no box. The total bar keeps the
// 7 set here, so nothing was reset.
TEST_F(BuildTest, BothFieldsEmptyDoesNothing) {
  form->ProgressBar2->SetPosition(7);
  form->Button3->click();
  QApplication::processEvents();
  EXPECT_EQ(form->BuildRun(), nullptr);
  EXPECT_TRUE(dialogs.SeenDialogs().empty());
  EXPECT_EQ(form->ProgressBar2->Position(), 7);
}

}  // namespace
}  // namespace qy::builder::test
