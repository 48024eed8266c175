// The main window's start-up, dragging, closing, game start and settings
// button, on the program's application object, with the sample skin.
#include "updater/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>
#include <functional>
#include <map>

#include "fixtures/file_facts.h"
#include "qt_fixtures/modal_dialogs.h"
#include "ui/termination_close.h"
#include "updater/mirror_dialog.h"
#include "updater/updater_window.h"

namespace qy::updater {
namespace {

using test::UpdaterWindowTest;
using testing::AcceptBox;
using testing::ModalDialogs;
using TValues = std::map<std::string, std::string>;

// Builds a settings list with an empty first field, then the launcher name, the game's run path,
// and the mirror lines, each written as "url|title". A launcher name of "none" makes no launcher,
// as a later test checks.
TSettingsList ListWith(std::vector<std::string> mirrors, const std::string& linkName = "none",
                       const std::string& runCustom = "bin\\game.sh") {
  return TSettingsList{"", linkName, runCustom, std::move(mirrors)};
}

// Several mirrors, so the start-up asks through the mirror dialog unless the stored index is one
// of 0 to 2.
const std::vector<std::string> kThreeMirrors{"http://a.example/|Alpha", "http://b.example/|Beta",
                                             "http://c.example/|Gamma"};

// Each test uses the base fixture's sandbox, settings file, NewWindow, Setting and Stored helpers.
class MainWindowTest : public UpdaterWindowTest {};

// The start-up takes its folder from the sandbox's client directory, with a trailing slash. It
// makes the window frameless at 600 by 400, places the skin's controls and cuts the background's
// top-left colour out of the mask.
TEST_F(MainWindowTest, SampleSkinShapesTheBorderlessWindow) {
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}));
  TForm1& form = NewWindow();
  EXPECT_EQ(ExeDir, sandbox.Path("client") + "/");
  EXPECT_EQ(SettingsFile, SettingsFilePath());
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.size(), QSize(600, 400));
  EXPECT_EQ(form.btnClose->geometry(), QRect(562, 11, 22, 22));
  EXPECT_EQ(form.statLabel->width(), 560);
  // The skin's icon is written into the client folder, and UseCustomIco is set to 1.
  EXPECT_EQ(UseCustomIco, 1);
  EXPECT_TRUE(test::Sandbox::Exists(sandbox.Path("client/QeUpdater.ico")));
  // The background's top-left colour is cut away, the inside stays.
  EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(form.mask().contains(QPoint(300, 200)));
  EXPECT_TRUE(form.Image1->isHidden());
  EXPECT_TRUE(form.wbPanel->isHidden()) << "no page has loaded yet";
  EXPECT_EQ(form.wbPanel->geometry(), QRect(16, 56, 568, 196));
  // The browser sits 2 pixels up and left inside its panel, which lies at 16,56 and measures 568
  // by 196.
  EXPECT_EQ(form.WebBrowser1->pos(), QPoint(-2, -2));

  // ShowCentred puts the window's centre on the centre of the primary screen's available area.
  form.ShowCentred();
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form.geometry().center(), desktop.center());
}

// The skin sets label2_font_size to "big", which is not a number. The start-up shows that error in
// a box and keeps what it had already set, such as Label1's text.
TEST_F(MainWindowTest, AStartUpStepThatFailsIsShownAndTheWindowOpensWithoutTimer) {
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}),
                    test::SampleSkinParamWith("label2_font_size", "label2_font_size|big"));
  // AcceptBox answers each box so that NewWindow can return. SeenTexts records the boxes' texts,
  // and the test polls it for up to 5 seconds.
  ModalDialogs boxes(AcceptBox());
  TForm1& form = NewWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.SeenTexts().empty(); }, 5000));
  EXPECT_EQ(boxes.SeenTexts(), std::vector<std::string>{"'big' is not a valid integer value"});
  EXPECT_EQ(form.Label1->text(), "QY Game Updater") << "what came before the error stays";
  // No step after the skin ran, so Settings stays empty and Timer1 is never started.
  EXPECT_TRUE(Settings.empty()) << "the steps after the skin did not run";
  EXPECT_FALSE(form.Timer1->isActive());
}

// ---- the mirror choice ----

struct TChoiceCase {
  const char* name;
  // Written under Software\QeUpdater before the window starts; skipped when empty.
  TValues stored;
  std::vector<std::string> mirrors;
  // What the player does in the mirror dialog; no dialog is expected when empty.
  std::function<void(TForm2&)> answer;
  // The expected FMirrorIndex, which the start-up also writes into the SelectedMirrorId setting.
  std::int32_t index;
  // The expected FChanged. Only the cases with 1 store the four values when the window closes.
  std::int32_t changed;
  // Whether Timer1 runs after the start-up. Its interval is checked to be 1000 either way.
  bool timer;
  TValues saved;  // the store after the close
};
// Its case in a test's name and messages.
void PrintTo(const TChoiceCase& c, std::ostream* os) { *os << c.name; }

class MirrorChoice : public MainWindowTest, public ::testing::WithParamInterface<TChoiceCase> {};

// Each mirror dialog shown must list every mirror with the first title selected. A dialog counts
// only when the case gives an answer. After close(), the stored values must match the case's
// expected values exactly.
TEST_P(MirrorChoice, StoredIndexAndMirrorsDecide) {
  const TChoiceCase& c = GetParam();
  WriteSettingsFile(ListWith(c.mirrors));
  if (!c.stored.empty()) test::StoreValues("Software\\QeUpdater", c.stored);
  int dialogs = 0;
  ModalDialogs watcher([&](QWidget& modal) {
    auto* dialog = dynamic_cast<TForm2*>(&modal);
    ASSERT_NE(dialog, nullptr);
    ++dialogs;
    EXPECT_EQ(dialog->windowTitle(), "Select mirror");
    EXPECT_EQ(dialog->ListBox1->count(), static_cast<int>(c.mirrors.size()));
    EXPECT_EQ(dialog->SelectedIndex(), 0) << "the first title comes selected";
    if (c.answer) c.answer(*dialog);
  });
  TForm1& form = NewWindow();
  // Exactly one dialog when the case gives an answer, none otherwise.
  EXPECT_EQ(dialogs, c.answer ? 1 : 0);
  EXPECT_EQ(form.FMirrorIndex, c.index);
  EXPECT_EQ(Setting(kSelectedMirrorId), std::to_string(c.index));
  EXPECT_EQ(form.FChanged, c.changed);
  EXPECT_EQ(form.Timer1->isActive(), c.timer);
  EXPECT_EQ(form.Timer1->interval(), 1000);
  form.close();
  EXPECT_EQ(Stored(), c.saved);
}

// Answers for the mirror dialog: Button1 confirms whatever is selected, while close() dismisses
// the dialog without confirming.
void ClickOk(TForm2& dialog) { dialog.Button1->click(); }
void PickThird(TForm2& dialog) {
  dialog.ListBox1->setCurrentRow(2);
  dialog.Button1->click();
}
void PickNone(TForm2& dialog) {
  dialog.ListBox1->clearSelection();
  dialog.Button1->click();
}
void CloseBox(TForm2& dialog) { dialog.close(); }

// A stored index in range is used as it is, with nothing changed or newly saved. A single mirror
// always gives index 0 with no dialog, even over a stored 4. Otherwise the dialog decides: Ok
// untouched gives 0, picking the third gives 2, Ok with no selection gives -1, and closing the
// dialog keeps the stored 7. With no mirror lines the index is -1, the timer stays off and nothing
// is saved.
INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorChoice,
    ::testing::Values(
        TChoiceCase{"StoredIndexValid", {{"SelectedMirrorId", "1"}}, kThreeMirrors, {}, 1, 0, true,
                    {{"SelectedMirrorId", "1"}}},
        TChoiceCase{"OneMirror", {}, {"http://a.example/|Alpha"}, {}, 0, 1, true,
                    {{"Installed", "false"}, {"SelectedMirrorId", "0"}, {"CreateBackup", "0"},
                     {"CurrentRevision", "0"}}},
        TChoiceCase{"OneMirrorIndexTooLarge", {{"SelectedMirrorId", "4"}}, {"http://a.example/|Alpha"}, {}, 0,
                    1, true,
                    {{"Installed", "false"}, {"SelectedMirrorId", "0"}, {"CreateBackup", "0"},
                     {"CurrentRevision", "0"}}},
        TChoiceCase{"DialogOkWithoutClick", {}, kThreeMirrors, ClickOk, 0, 1, true,
                    {{"Installed", "false"}, {"SelectedMirrorId", "0"}, {"CreateBackup", "0"},
                     {"CurrentRevision", "0"}}},
        TChoiceCase{"IndexPastTheListAsks", {{"SelectedMirrorId", "3"}}, kThreeMirrors, PickThird, 2, 1, true,
                    {{"Installed", "false"}, {"SelectedMirrorId", "2"}, {"CreateBackup", "0"},
                     {"CurrentRevision", "0"}}},
        TChoiceCase{"DialogOkWithNoSelection", {}, kThreeMirrors, PickNone, -1, 1, true,
                    {{"Installed", "false"}, {"SelectedMirrorId", "-1"}, {"CreateBackup", "0"},
                     {"CurrentRevision", "0"}}},
        TChoiceCase{"DialogClosedKeepsTheIndexRead", {{"SelectedMirrorId", "7"}}, kThreeMirrors, CloseBox, 7, 1,
                    true,
                    {{"Installed", "false"}, {"SelectedMirrorId", "7"}, {"CreateBackup", "0"},
                     {"CurrentRevision", "0"}}},
        TChoiceCase{"NoMirrorLines", {}, {}, {}, -1, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second mirror line has no "|title". The start-up reports "List index out of bounds (1)",
// keeps only the first url without its title, and leaves Timer1 stopped.
TEST_F(MainWindowTest, MirrorLineWithoutTitleEndsTheStartUpThere) {
  WriteSettingsFile(ListWith({"http://a.example/|Alpha", "http://b.example/"}));
  ModalDialogs boxes(AcceptBox());
  TForm1& form = NewWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.SeenTexts().empty(); }, 5000));
  EXPECT_EQ(boxes.SeenTexts(), std::vector<std::string>{"List index out of bounds (1)"});
  EXPECT_EQ(form.FMirrorUrls, TStringList{"http://a.example/"});
  EXPECT_FALSE(form.Timer1->isActive());
}

// ---- the first-start launcher ----

TEST_F(MainWindowTest, FirstStartMakesOneLauncherAndRecordsIt) {
  // A first start with a launcher name writes "<name>.desktop" into the sandbox's Desktop. The
  // file holds Name, the program's quoted path as Exec, the client folder as Path and the icon,
  // and the start sets Installed to "true" with FChanged 1.
  const std::string desktop = sandbox.Path("home/Desktop");
  std::filesystem::create_directories(desktop);
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}, "Play QY"));
  TForm1& first = NewWindow();
  // The file name is the link name from the settings list plus ".desktop".
  const std::string launcher = desktop + "/Play QY.desktop";
  ASSERT_TRUE(test::Sandbox::Exists(launcher));
  const std::string text = test::FileText(launcher);
  EXPECT_NE(text.find("Name=Play QY\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"" + ProgramFile() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=" + sandbox.Path("client") + "/\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=" + sandbox.Path("client/QeUpdater.ico") + "\n"), std::string::npos) << text;
  EXPECT_EQ(Setting(kInstalled), "true");
  EXPECT_EQ(first.FChanged, 1);
  first.close();
  EXPECT_EQ(Stored().at("Installed"), "true");

  // Once Installed is stored as "true", a second start makes no launcher even though the file was
  // removed, and FChanged stays 0.
  std::filesystem::remove(launcher);
  TForm1& second = NewWindow();
  EXPECT_FALSE(test::Sandbox::Exists(launcher)) << "a later start makes none";
  EXPECT_EQ(second.FChanged, 0);
}

// With "none", neither of two starts writes anything under the Desktop, and Installed is stored as
// "false".
TEST_F(MainWindowTest, LinkNameNoneMakesNoLauncherAndStaysNotInstalled) {
  const std::string desktop = sandbox.Path("home/Desktop");
  std::filesystem::create_directories(desktop);
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}, "none"));
  for (int start = 0; start < 2; ++start) {
    TForm1& form = NewWindow();
    EXPECT_EQ(Setting(kInstalled), "false");
    form.close();
  }
  EXPECT_TRUE(test::EverythingBelow(desktop).empty());
  EXPECT_EQ(Stored().at("Installed"), "false");
}

// ---- dragging ----

TEST_F(MainWindowTest, OnlyThePressOnTheSurfaceDragsTheWindow) {
  // Presses on Label2, prgFile and btnStart do not set Dragging and do not move the window.
  WriteSettingsFile(ListWith({}));
  TForm1& form = NewWindow();
  form.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QWindow* handle = form.windowHandle();
  const QPoint start = form.pos();

  // A label, a gauge, a button: none of them starts a drag.
  for (const QPoint on : {form.Label2->geometry().center(), form.prgFile->geometry().center(),
                          form.btnStart->geometry().center()}) {
    QTest::mousePress(handle, Qt::LeftButton, {}, on);
    QTest::mouseMove(handle, on + QPoint(30, 20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, on + QPoint(30, 20));
    EXPECT_FALSE(Dragging);
    EXPECT_EQ(form.pos(), start);
  }

  // A point where childAt finds no child, so the press lands on the window itself. The press sets
  // Dragging and records it in DownX and DownY.
  const QPoint surface(300, 40);
  ASSERT_EQ(form.childAt(surface), nullptr);
  QTest::mousePress(handle, Qt::LeftButton, {}, surface);
  EXPECT_TRUE(Dragging);
  EXPECT_EQ(QPoint(DownX, DownY), surface);
  QTest::mouseMove(handle, surface + QPoint(25, -10));
  // The move may land after the event returns, so the position is polled for up to 2 seconds. It
  // must then be exactly the mouse's offset of 25,-10.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.pos() != start; }, 2000));
  EXPECT_EQ(form.pos(), start + QPoint(25, -10)) << "the grabbed point stays under the mouse";
  QTest::mouseRelease(handle, Qt::LeftButton, {}, surface);
  EXPECT_FALSE(Dragging);
}

// ---- closing and the game ----

TEST_F(MainWindowTest, CloseDeletesTheLeftoverUpdateListBesideTheProgram) {
  // btnCloseClick deletes files.lst in the program's client folder but leaves the one in the
  // current working directory.
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}));
  TForm1& form = NewWindow();
  sandbox.WriteFile("client/files.lst", "[settings]\r\n");
  sandbox.WriteFile("files.lst", "elsewhere");
  // The working directory is set to the sandbox root, so a delete based on the working directory
  // would hit the other file.
  std::filesystem::current_path(sandbox.Root());
  form.btnCloseClick();
  EXPECT_FALSE(test::Sandbox::Exists(sandbox.Path("client/files.lst")));
  EXPECT_TRUE(test::Sandbox::Exists(sandbox.Path("files.lst")));
}

// A shell script that writes its working directory into started.txt. Mode 0755 makes it runnable.
void WriteGame(const test::Sandbox& sandbox, const std::string& folder) {
  const std::string game = sandbox.WriteFile(folder + "/bin/game.sh", "#!/bin/sh\npwd > started.txt\n");
  ::chmod(game.c_str(), 0755);
}

// btnStartClick hides the window and runs bin/game.sh with bin as its working directory. Closing
// the window saves SelectedMirrorId as "0".
TEST_F(MainWindowTest, StartRunsTheGameFromItsFolderAndCloses) {
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}));
  WriteGame(sandbox, "client");
  TForm1& form = NewWindow();
  form.ShowCentred();
  form.btnStartClick();
  EXPECT_FALSE(form.isVisible());
  const std::string started = sandbox.Path("client/bin/started.txt");
  // The game runs on its own, so the test polls first for the file and then for its text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::Sandbox::Exists(started); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !test::FileText(started).empty(); }, 2000));
  EXPECT_EQ(test::FileText(started), sandbox.Path("client/bin") + "\n");
  EXPECT_EQ(Stored().at("SelectedMirrorId"), "0") << "the close saved";
}

// The window is started with the folder "other" as an argument. Only "other" holds a game, and
// there is none beside the program, so Start runs nothing, the window stays shown and nothing is
// stored.
TEST_F(MainWindowTest, StartWithoutTheGameBesideTheProgramDoesNothing) {
  WriteSettingsFile(ListWith({"http://a.example/|Alpha"}));
  WriteGame(sandbox, "other");  // the client folder of the argument has one
  TForm1& form = NewWindow({sandbox.Path("other")});
  form.ShowCentred();
  form.btnStartClick();
  QTest::qWait(200);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(test::Sandbox::Exists(sandbox.Path("other/bin/started.txt")));
  EXPECT_TRUE(Stored().empty()) << "nothing was saved";
}

// Each time, the settings dialog opens with the window's own values: index 1 with the box checked.
// Cancel (Button2) writes nothing back. Ok (Button1) writes the combo's 2 and the cleared box into
// FMirrorIndex and FBackup and sets FChanged, and close() stores them.
TEST_F(MainWindowTest, SettingsButtonShowsTheDialogWithTheWindowsChoice) {
  WriteSettingsFile(ListWith(kThreeMirrors));
  test::StoreValues("Software\\QeUpdater", {{"SelectedMirrorId", "1"}, {"CreateBackup", "1"}});
  TForm1& form = NewWindow();
  // Stopped so that no timed step runs while the dialogs are being driven.
  form.Timer1->stop();  // no run in this test
  std::vector<int> shownIndex;
  std::vector<bool> shownBox;
  bool pressOk = false;
  ModalDialogs watcher([&](QWidget& modal) {
    auto* dialog = dynamic_cast<TForm3*>(&modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ComboBox1->count(), 3);
    shownIndex.push_back(dialog->ComboBox1->currentIndex());
    shownBox.push_back(dialog->CheckBox1->isChecked());
    dialog->ComboBox1->setCurrentIndex(2);
    dialog->CheckBox1->setChecked(false);
    (pressOk ? dialog->Button1 : dialog->Button2)->click();
  });
  // The watcher changes the dialog's combo and box, then presses Cancel on this first call and Ok
  // once pressOk is set.
  form.btnSettingsClick();
  EXPECT_EQ(form.FMirrorIndex, 1) << "Cancel writes nothing back";
  EXPECT_EQ(form.FBackup, 1);
  EXPECT_EQ(form.FChanged, 0);
  pressOk = true;
  form.btnSettingsClick();
  EXPECT_EQ(shownIndex, (std::vector<int>{1, 1}));
  EXPECT_EQ(shownBox, (std::vector<bool>{true, true}));
  EXPECT_EQ(form.FMirrorIndex, 2);
  EXPECT_EQ(form.FBackup, 0);
  EXPECT_EQ(form.FChanged, 1);
  EXPECT_EQ(Setting(kSelectedMirrorId), "1") << "the start-up's choice is not the dialog's";
  form.close();
  EXPECT_EQ(Stored().at("SelectedMirrorId"), "2");
  EXPECT_EQ(Stored().at("CreateBackup"), "0");
}

// The mirror dialog shown during NewWindow has the window as its parent. The window already has
// its final centred geometry at that point, so the dialog is centred over it within 2 pixels.
TEST_F(MainWindowTest, StartUpMirrorDialogIsCentredOverTheWindowAboutToShow) {
  WriteSettingsFile(ListWith(kThreeMirrors));
  QRect dialogAt;
  QRect windowAt;
  ModalDialogs watcher([&](QWidget& modal) {
    dialogAt = modal.geometry();
    windowAt = modal.parentWidget()->geometry();
    dynamic_cast<TForm2&>(modal).Button1->click();
  });
  TForm1& form = NewWindow();
  ASSERT_FALSE(dialogAt.isNull()) << "the dialog was shown";
  form.ShowCentred();
  // ShowCentred leaves the geometry that the window had while the dialog was shown.
  EXPECT_EQ(form.geometry(), windowAt) << "placed before the dialog came";
  const QPoint desktopCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((form.geometry().center() - desktopCentre).manhattanLength(), 2);
  EXPECT_LE((dialogAt.center() - form.geometry().center()).manhattanLength(), 2)
      << "dialog at " << dialogAt.x() << "," << dialogAt.y() << ", window at " << form.x() << "," << form.y();
}

// While the settings dialog is open, SIGTERM reaches the process. CloseOnTerminationSignals then
// closes the dialog as a Cancel, so the combo's 2 is never written back, and then closes the
// window.
TEST_F(MainWindowTest, TerminationClosesTheOpenSettingsDialogAsCancelAndThenTheWindow) {
  WriteSettingsFile(ListWith(kThreeMirrors));
  test::StoreValues("Software\\QeUpdater", {{"SelectedMirrorId", "1"}});
  TForm1& form = NewWindow();
  form.Timer1->stop();  // no run in this test
  form.ShowCentred();
  const auto signalWatch = ui::CloseOnTerminationSignals(form);
  ASSERT_NE(signalWatch, nullptr);
  ModalDialogs watcher([&](QWidget& modal) {
    auto* dialog = dynamic_cast<TForm3*>(&modal);
    ASSERT_NE(dialog, nullptr);
    dialog->ComboBox1->setCurrentIndex(2);  // what an Ok would write back
    ::kill(::getpid(), SIGTERM);
  });
  // Queued, so the settings dialog's modal loop runs inside qWaitFor's event processing instead of
  // blocking the test before the wait starts.
  QTimer::singleShot(0, &form, [&form] { form.btnSettingsClick(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible() && !Form3->isVisible(); }, 5000));
  EXPECT_EQ(watcher.SeenTitles(), std::vector<std::string>{"Settings"});
  EXPECT_EQ(watcher.Unexpected(), 0) << "the dialog closed at once";
  EXPECT_EQ(form.FMirrorIndex, 1) << "closed as Cancel: nothing written back";
  EXPECT_EQ(form.FChanged, 0);
  // The stored SelectedMirrorId is still the "1" written before the start.
  EXPECT_TRUE(Stored().count("SelectedMirrorId") == 1 && Stored().at("SelectedMirrorId") == "1");
}

}  // namespace
}  // namespace qy::updater
