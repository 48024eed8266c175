// Whole update runs through the real window against a loopback mirror: the
// automatic run, the full check, a failed file, a close during a run, and a
// run that prepares the program's own update.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWebEngineView>
#include <chrono>

#include "fixtures/access_override.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/file_facts.h"
#include "qt_fixtures/modal_dialogs.h"
#include "updater/engine/files_thread.h"
#include "updater/main_window.h"
#include "updater/updater_window.h"

namespace qy::updater {
namespace {

using test::MirrorFolder;
using test::Sandbox;
using namespace std::chrono_literals;

// Each test gets a mirror folder in the sandbox, served by a loopback server, plus a news page on
// disk. The window fixture's constructor has already made client the current folder.
class UpdateRunTest : public test::UpdaterWindowTest {
 protected:
  UpdateRunTest() : mirror(sandbox.Path("mirror")), server(mirror.Folder()) {
    sandbox.WriteFile("news/today.html", "<html><body><h1>News</h1></body></html>");
  }

  // A settings file with the loopback mirror as its only mirror (chosen at
  // start), a news page on disk (the mirror serves every file as binary
  // data), and "bin\game.sh" as the game.
  void WriteLoopbackSettings(const std::string& newsUrl = "") {
    WriteSettingsFile(TSettingsList{newsUrl.empty() ? "file://" + sandbox.Path("news/today.html") : newsUrl,
                                    "none", "bin\\game.sh",
                                    {server.BaseUrl() + "|Loopback"}});
  }

  // Waits until the automatic run (or the run just started) has ended.
  void WaitForTheRunsEnd(std::chrono::milliseconds limit = 60s) {
    // A run counts as ended only when the start timer is no longer pending and no run is in
    // progress. Checking just the second would pass before an automatic run has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Timer1->isActive() && !window->RunInProgress(); },
                                static_cast<int>(limit.count())))
        << "the run did not end";
  }

  // Not the negation of RunButtonsHidden: with some buttons shown and some hidden, both return
  // false.
  bool RunButtonsShown() const {
    return !window->btnSettings->isHidden() && !window->btnStart->isHidden() && !window->btnFullCheck->isHidden();
  }
  bool RunButtonsHidden() const {
    return window->btnSettings->isHidden() && window->btnStart->isHidden() && window->btnFullCheck->isHidden();
  }
  std::string Status() const { return window->statLabel->text().toStdString(); }

  // Must stay declared before server: members are built in declaration order, and the constructor
  // hands the server mirror.Folder().
  MirrorFolder mirror;
  test::LoopbackMirror server;
};

// The critical file is replaced and the unchanged file kept. The new file's backslash path becomes
// folders in the client, and the game script gets execute bits. After the run, the start button
// runs the game.
TEST_F(UpdateRunTest, AutomaticRunUpdatesTheClientAndThenStartsTheGame) {
  sandbox.WriteFile("client/stale.dat", "old content");
  sandbox.WriteFile("client/same.dat", "same content");
  TFilesList list;
  list.Rev = 1700000000;
  list.CriticalFiles = {mirror.Publish("stale.dat", "new content")};
  list.NormalFiles = {mirror.Publish("same.dat", "same content"), mirror.Publish("data\\maps\\new.dat", "a map"),
                      mirror.Publish("bin\\game.sh", "#!/bin/sh\npwd > started.txt\n")};
  mirror.PublishList(list);
  WriteLoopbackSettings();

  ::testing::internal::CaptureStderr();
  TForm1& form = NewWindow();
  form.ShowCentred();
  // Showing the window only arms the timer; the automatic run waits for it to fire.
  EXPECT_TRUE(form.Timer1->isActive());
  WaitForTheRunsEnd();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(test::ReadFileBytes(ClientFile("stale.dat")), "new content");
  EXPECT_EQ(test::ReadFileBytes(ClientFile("same.dat")), "same content");
  EXPECT_EQ(test::ReadFileBytes(ClientFile("data/maps/new.dat")), "a map");
  EXPECT_EQ(test::ModeOf(ClientFile("bin/game.sh")) & 0111, 0111u) << "a script gets the execute bits";
  // The downloaded list is gone once the run has ended.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst")));
  EXPECT_EQ(Status(), "All the files have been updated");
  EXPECT_TRUE(RunButtonsShown());
  // The full progress bar is back at 0 when the run is over.
  EXPECT_EQ(form.prgFull->Progress(), 0);
  EXPECT_EQ(form.FRevision, 1700000000);
  EXPECT_EQ(Setting(kCurrentRevision), "1700000000");
  // Each search starts where the previous line was found, so these lines must appear in this
  // order, though other lines may come between them.
  std::size_t at = 0;
  for (const char* line : {"Downloading updates list\n", "Checking files\n", "Checking stale.dat\n",
                           "Downloading stale.dat\n", "Extracting bin\\game.sh\n",
                           "All the files have been updated\n"}) {
    at = log.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " in order in:\n" << log;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.wbPanel->isHidden(); }, 20000)) << "the news page loaded";
  // The browser reaches two pixels past each edge of a 568 by 196 area: 572 by 200 placed at (-2,
  // -2).
  EXPECT_EQ(form.WebBrowser1->geometry(), QRect(-2, -2, 568 + 4, 196 + 4));

  // The script writes its working folder into started.txt, so the file lands in bin and holds that
  // folder's path. Starting also hides the window and stores the revision and mirror index 0.
  form.btnStartClick();
  const std::string started = ClientFile("bin/started.txt");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::FileText(started).empty(); }, 5000));
  EXPECT_EQ(test::FileText(started), ClientFile("bin") + "\n");
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Stored().at("CurrentRevision"), "1700000000");
  EXPECT_EQ(Stored().at("SelectedMirrorId"), "0");
}

TEST_F(UpdateRunTest, ButtonsHideAsARunStartsAndAFullCheckVerifiesTheNormalFilesAgain) {
  TFilesList list;
  list.Rev = 500;
  list.CriticalFiles = {mirror.Publish("crit.dat", "critical")};
  list.NormalFiles = {mirror.Publish("norm.dat", "normal")};
  mirror.PublishList(list);
  WriteLoopbackSettings();
  // The stored revision equals the list's Rev, so the automatic run checks only the critical
  // files.
  test::StoreValues("Software\\QeUpdater", {{"SelectedMirrorId", "0"}, {"CurrentRevision", "500"}});
  TForm1& form = NewWindow();

  // Called directly as the timer would call it; the buttons hide and the timer stops before it
  // returns.
  form.Timer1Timer();
  EXPECT_TRUE(RunButtonsHidden()) << "hidden before the engine's own lock";
  EXPECT_FALSE(form.Timer1->isActive());
  WaitForTheRunsEnd();
  EXPECT_EQ(test::ReadFileBytes(ClientFile("crit.dat")), "critical");
  EXPECT_FALSE(Sandbox::Exists(ClientFile("norm.dat"))) << "same revision: normal files not checked";
  EXPECT_EQ(Status(), "All the files have been updated");
  EXPECT_EQ(form.FChanged, 0) << "no newer revision, nothing to save";

  // A full check fetches the normal files too, whatever the stored revision.
  form.btnFullCheckClick();
  EXPECT_TRUE(RunButtonsHidden());
  WaitForTheRunsEnd();
  EXPECT_EQ(test::ReadFileBytes(ClientFile("norm.dat")), "normal");
  EXPECT_TRUE(RunButtonsShown());
  EXPECT_EQ(form.FRevision, 500);

  // Nothing left to fetch: the run ends on a blank status line.
  form.btnFullCheckClick();
  WaitForTheRunsEnd();
  EXPECT_EQ(Status(), "");
}

// gone.dat is listed but never published, so its download fails. The run reports Update Failed and
// keeps the revision at 0, yet still fetches good.dat. The news address refuses connections, so
// exactly one failed load arrives and the panel stays hidden.
TEST_F(UpdateRunTest, RunWithAFailedFileReportsNoNewerRevisionAndAnUnreachablePageStaysHidden) {
  TFilesList list;
  list.Rev = 900;
  list.NormalFiles = {mirror.Publish("good.dat", "good"), "gone.dat|0123456789abcdef0123456789abcdef|10"};
  mirror.PublishList(list);
  WriteLoopbackSettings(test::LoopbackMirror::RefusingUrl() + "news.html");
  TForm1& form = NewWindow();
  std::vector<bool> loads;
  QObject::connect(form.WebBrowser1, &QWebEngineView::loadFinished, [&](bool loaded) { loads.push_back(loaded); });
  form.Timer1Timer();
  WaitForTheRunsEnd();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.empty(); }, 20000));
  EXPECT_EQ(loads, std::vector<bool>{false});
  EXPECT_TRUE(form.wbPanel->isHidden());
  EXPECT_EQ(Status(), "Update Failed");
  EXPECT_EQ(test::ReadFileBytes(ClientFile("good.dat")), "good");
  EXPECT_TRUE(RunButtonsShown());
  EXPECT_EQ(form.FRevision, 0);
  // Closing saves the revision, which is still 0.
  form.close();
  EXPECT_EQ(Stored().at("CurrentRevision"), "0");
}

TEST_F(UpdateRunTest, ErrorThatEscapesTheRunShowsUpdateFailedAndGivesTheButtonsBack) {
  struct TCase {
    const char* name;
    std::function<void()> publish;
    std::string error;  // the error's text on standard error
  };
  // Each case breaks the run from outside the engine's file checks. The error's text must reach
  // standard error and the visible buttons must come back.
  const TCase cases[] = {
      {"a Rev that is not a number",
       [&] {
         TFilesList list;
         list.Rev = 7;
         list.CriticalFiles = {mirror.Publish("a.dat", "a")};
         mirror.PublishList(list);
         const std::string plain = mirror.Folder() + "/files.lst";
         // The list is published compressed, so it is unpacked, its Rev line turned into text, and
         // packed again.
         ASSERT_EQ(test::RunTool({"bunzip2", "-f", plain + ".bz2"}).status, 0);
         std::string text = test::ReadFileBytes(plain);
         const std::size_t at = text.find("Rev|7");
         ASSERT_NE(at, std::string::npos);
         // Five characters, the length of Rev|7.
         text.replace(at, 5, "Rev|seven");
         test::WriteFileBytes(plain, text);
         test::Bzip2(plain);
       },
       "'seven' is not a valid integer value"},
      {"a client sub-folder that cannot be written",
       [&] {
         TFilesList list;
         list.Rev = 7;
         list.CriticalFiles = {mirror.Publish("locked\\a.dat", "a")};
         mirror.PublishList(list);
         std::filesystem::create_directories(ClientFile("locked"));
         // Read and enter only, so the download written as a.dat.bz2 inside the folder cannot be
         // created.
         std::filesystem::permissions(ClientFile("locked"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_exec);
       },
       "Cannot create file \"" + ClientFile("locked/a.dat.bz2") + "\""},
  };
  // The skin's hidden buttons stay hidden when the others come back.
  const std::string skin = test::SampleSkinParamWith("btn_st_visible", "btn_st_visible|false");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    // Written again for each case, with the skin whose start button is hidden.
    WriteSettingsFile(TSettingsList{"about:blank", "none", "game", {server.BaseUrl() + "|Loopback"}}, skin);
    // As any user: the superuser writes into a folder whatever its mode.
    const test::TWithoutAccessOverride asAnyUser;
    ::testing::internal::CaptureStderr();
    TForm1& form = NewWindow();
    form.Timer1Timer();
    WaitForTheRunsEnd();
    // Waits up to five seconds for the status line to show the failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Status() == "Update Failed"; }, 5000)) << Status();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Update Failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
    EXPECT_FALSE(form.btnSettings->isHidden());
    EXPECT_FALSE(form.btnFullCheck->isHidden());
    EXPECT_TRUE(form.btnStart->isHidden()) << "the skin hides it";
    // The player can try again: the full check starts a run of its own.
    const int requests = server.RequestCount();
    form.btnFullCheckClick();
    WaitForTheRunsEnd();
    EXPECT_GT(server.RequestCount(), requests);
    // Gives the folder its write bits back so the sandbox can be removed. In the first case the
    // folder does not exist, so the error is ignored.
    std::error_code ignoredError;
    std::filesystem::permissions(ClientFile("locked"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignoredError);
  }
}

// Only /news.html gets the error status, while the list is served normally. Each pass makes a new
// window, and the panel shows the server's own error page, whose title names the status.
TEST_F(UpdateRunTest, NewsPageThatArrivesWithAnErrorStatusIsShownAsABrowserShowsIt) {
  TFilesList list;
  list.Rev = 1;
  mirror.PublishList(list);
  for (const auto& [mode, title] : {std::pair{test::LoopbackMirror::Mode::NotFound, "404 Not Found"},
                                    std::pair{test::LoopbackMirror::Mode::ServerError, "500 Internal Server Error"}}) {
    SCOPED_TRACE(title);
    server.SetModeFor("/news.html", mode);
    WriteLoopbackSettings(server.BaseUrl() + "news.html");
    TForm1& form = NewWindow();
    form.Timer1Timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.wbPanel->isHidden(); }, 20000)) << "the page is shown";
    EXPECT_EQ(form.WebBrowser1->title().toStdString(), title) << "the server's own page";
    WaitForTheRunsEnd();
  }
}

// With a single mirror, index 3 is past the list: Setting throws and its text appears in one modal
// box. No run starts, no request reaches the server and the timer stays stopped.
TEST_F(UpdateRunTest, MirrorIndexOutsideTheListStartsNoRun) {
  WriteLoopbackSettings();
  TForm1& form = NewWindow();
  Setting(kSelectedMirrorId) = "3";
  // Accepts each modal box and records its text.
  testing::ModalDialogs boxes(testing::AcceptBox());
  form.statLabel->SetCaption("Ready");
  // As the timer calls it: the error reaches the error box.
  QTimer::singleShot(0, &form, [&form] { form.Timer1Timer(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.SeenTexts().empty(); }, 5000));
  EXPECT_EQ(boxes.SeenTexts(), std::vector<std::string>{"List index out of bounds (3)"});
  EXPECT_FALSE(form.RunInProgress());
  EXPECT_TRUE(RunButtonsShown()) << "no run, nothing hidden";
  EXPECT_EQ(Status(), "") << "the status line was cleared first";
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(server.RequestCount(), 0);
}

// With the server set to stall for longer than the engine's limit, the list download is left
// waiting on a silent mirror when the window closes.
TEST_F(UpdateRunTest, CloseInAStalledDownloadEndsTheRunAtOnce) {
  TFilesList list;
  list.Rev = 10;
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);
  WriteLoopbackSettings();
  server.SetMode(test::LoopbackMirror::Mode::Stall);
  server.SetCutBytes(8);
  server.SetStallFor(90s);  // longer than the engine's stall limit
  TForm1& form = NewWindow();
  form.Timer1Timer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Downloading updates list"; }, 10000));
  // A short pause, so the read is already waiting when the close comes.
  QTest::qWait(100);
  ASSERT_TRUE(form.RunInProgress());

  QElapsedTimer clock;
  clock.start();
  form.close();
  // The stop ends the read's wait for the silent mirror.
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.RunInProgress());
  // Closing removes the partial list download, and the revision saved on close stays 0.
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst.bz2"))) << "the broken-off download is deleted";
  EXPECT_FALSE(Sandbox::Exists(ClientFile("files.lst")));
  EXPECT_EQ(Stored().at("CurrentRevision"), "0");
}

TEST_F(UpdateRunTest, CloseDuringTheDownloadsLeavesEveryFileWholeOrAsItWas) {
  // Eight megabytes, 8 << 20 bytes, that vary with their position: large enough that the close can
  // land while this file is downloaded or extracted.
  std::string big(8 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  sandbox.WriteFile("client/big.dat", "old big");
  TFilesList list;
  list.Rev = 10;
  list.CriticalFiles = {mirror.Publish("big.dat", big), mirror.Publish("after.dat", "after")};
  mirror.PublishList(list);
  WriteLoopbackSettings();
  TForm1& form = NewWindow();
  form.Timer1Timer();
  // Closes while big.dat is in either phase.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Status() == "Downloading big.dat" || Status() == "Extracting big.dat"; }, 20000));
  form.close();
  EXPECT_FALSE(form.RunInProgress());
  const std::string now = test::ReadFileBytes(ClientFile("big.dat"));
  // The file must hold the old or the new content whole, never part of the new one.
  EXPECT_TRUE(now == "old big" || now == big) << "big.dat is neither the old nor the new file";
  EXPECT_FALSE(Sandbox::Exists(ClientFile("after.dat"))) << "the run went on past the close";
  EXPECT_EQ(Stored().at("CurrentRevision"), "0");
}

// A settings file from the mirror that would not load (its skin has no
// description: the updater would end at every start) is not put in place:
// the run reports a failed settings update and the working one stays.
TEST_F(UpdateRunTest, ASettingsFileThatWouldNotLoadIsNotPutInPlace) {
  WriteLoopbackSettings();
  const std::string working = test::ReadFileBytes(SettingsFilePath());
  // A settings file without a skin, written as in the settings tests and then published as the
  // mirror's new settings file.
  test::WriteBareSettingsFile(sandbox.Path("unloadable.qys"), TSettingsList{"", "none", "x", {"http://m/|M"}});
  TFilesList list;
  list.Rev = 20;
  // The list names a new program too, yet the run below writes no Update.bat and leaves no batch
  // to start.
  list.SelfEntry = "QeUpdater.exe|" + test::Md5sumOfBytes("any") + "|10";
  list.SettingsEntry = mirror.Publish("QeUpdater.qys", test::ReadFileBytes(sandbox.Path("unloadable.qys")));
  mirror.PublishList(list);

  ::testing::internal::CaptureStderr();
  TForm1& form = NewWindow();
  form.ShowCentred();
  WaitForTheRunsEnd();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(log.find("Settings Update Failed\n"), std::string::npos) << log;
  EXPECT_TRUE(test::ReadFileBytes(SettingsFilePath()) == working);
  EXPECT_FALSE(Sandbox::Exists(ClientFile("Update.bat")));
  EXPECT_EQ(form.BatchToStart(), "");
  EXPECT_TRUE(form.isVisible());
}

// ---- the program's own update ----

class SelfUpdateRunTest : public UpdateRunTest {
 protected:
  // The old program is on disk and a new one is on the mirror. The settings entry carries the
  // current settings file's checksum, so only the program differs.
  void PublishNewProgram() {
    sandbox.WriteFile("client/QeUpdater.exe", "old program");
    TFilesList list;
    list.Rev = 20;
    list.SelfEntry = mirror.Publish("QeUpdater.exe", "new program");
    list.SettingsEntry = "QeUpdater.qys|" + test::Md5sumOfFile(SettingsFilePath()) + "|100";
    mirror.PublishList(list);
  }
};

// The new program is kept beside the old one as QeUpdater.exe.New, and Update.bat renames it into
// place. The window closes itself, and that close saves revision 20.
TEST_F(SelfUpdateRunTest, RunThatWroteTheBatchClosesTheWindowAndLeavesTheBatchToStart) {
  WriteLoopbackSettings();
  PublishNewProgram();
  TForm1& form = NewWindow();
  form.ShowCentred();
  WaitForTheRunsEnd();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000)) << "the window closed itself";
  EXPECT_EQ(form.BatchToStart(), ClientFile("Update.bat"));
  EXPECT_EQ(test::ReadFileBytes(ClientFile("QeUpdater.exe.New")), "new program");
  EXPECT_EQ(test::ReadFileBytes(ClientFile("QeUpdater.exe")), "old program");
  EXPECT_NE(test::ReadFileBytes(ClientFile("Update.bat")).find("rename QeUpdater.exe.New QeUpdater.exe\r\n"),
            std::string::npos);
  EXPECT_EQ(Stored().at("CurrentRevision"), "20") << "closed as any close: saved";
}

// With MayStartBatch false, the run still downloads the new program but leaves no batch to start
// and keeps the window open.
TEST_F(SelfUpdateRunTest, ProgramMarkedNotToStartABatchStaysOpen) {
  WriteLoopbackSettings();
  PublishNewProgram();
  TForm1& form = NewWindow({}, false);
  form.ShowCentred();
  WaitForTheRunsEnd();
  // Leaves time for a late close to happen before checking.
  QTest::qWait(200);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.BatchToStart(), "");
  EXPECT_TRUE(Sandbox::Exists(ClientFile("QeUpdater.exe.New")));
}

// A batch and a .New file from earlier are on disk and SelfUpdated is already 1, but this list has
// no self entry. So no batch is offered and the window stays open.
TEST_F(SelfUpdateRunTest, StaleBatchOfAnEarlierRunIsNeverTakenForThisRuns) {
  WriteLoopbackSettings();
  sandbox.WriteFile("client/Update.bat", "@echo off\r\nstart QeUpdater.exe\r\n");
  sandbox.WriteFile("client/QeUpdater.exe.New", "stale new program");
  TFilesList list;
  list.Rev = 30;
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);
  // An earlier run in this process updated the program.
  SelfUpdated = 1;
  TForm1& form = NewWindow();
  form.ShowCentred();
  WaitForTheRunsEnd();
  QTest::qWait(200);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.BatchToStart(), "");
}

}  // namespace
}  // namespace qy::updater
