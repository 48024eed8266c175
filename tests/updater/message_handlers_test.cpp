// The main window's handlers of the engine's five messages, sent through the
// window's message target as the engine sends them.
#include <gtest/gtest.h>

#include <QTest>

#include "qt_fixtures/modal_dialogs.h"
#include "updater/engine/messages.h"
#include "updater/main_window.h"
#include "updater/updater_window.h"

namespace qy::updater {
namespace {

using testing::AcceptBox;
using testing::ModalDialogs;

// Sends messages through window->MessageTarget() just as the engine would, and reads back the two
// gauges and which run buttons are visible.
class MessageHandlersTest : public test::UpdaterWindowTest {
 protected:
  TForm1& SkinnedWindow(const std::string& skinparam = "") {
    // One mirror line and an optional skin description, written before NewWindow so the window
    // starts up from this file.
    WriteSettingsFile(TSettingsList{"", "none", "game", {"http://a.example/|Alpha"}}, skinparam);
    return NewWindow();
  }
  platform::TMessageParam Send(std::uint32_t message, std::uint32_t wParam, platform::TMessageParam lParam) {
    return window->MessageTarget().Send(message, wParam, lParam);
  }
  platform::TMessageParam Status(const char* text) {
    // The text goes by pointer in lParam, so the handler has to copy it before the sender's buffer
    // changes.
    return Send(WM_UPDATESTATUS, 0, reinterpret_cast<platform::TMessageParam>(text));
  }
  struct TGauges {
    int fileMax, filePos, totalMax, totalPos;
    // The defaulted == lets one EXPECT_EQ compare all four gauge values of a step at once.
    bool operator==(const TGauges&) const = default;
  };
  TGauges Gauges() const {
    return {window->prgFile->MaxValue(), window->prgFile->Progress(), window->prgFull->MaxValue(),
            window->prgFull->Progress()};
  }
  std::vector<bool> RunButtonsShown() const {
    // The order is settings, start, full check, close, cancel; the locked state further down keeps
    // only the last two shown.
    return {!window->btnSettings->isHidden(), !window->btnStart->isHidden(), !window->btnFullCheck->isHidden(),
            !window->btnClose->isHidden(), !window->btnCancel->isHidden()};
  }
};

TEST_F(MessageHandlersTest, StatusLineShowsTheTextAndLogsItOnStandardError) {
  SkinnedWindow();
  ::testing::internal::CaptureStderr();
  std::string text = "Checking data\\map.dat";
  EXPECT_EQ(Status(text.c_str()), 1);
  // Overwriting the buffer after the send shows that the label holds its own copy and not the
  // pointer.
  text = "overwritten after the send";
  EXPECT_EQ(window->statLabel->text(), "Checking data\\map.dat") << "the handler copied the text";
  EXPECT_EQ(Status(""), 1);
  EXPECT_EQ(window->statLabel->text(), "");
  Status("Extracting data\\map.dat");
  Status("Update Failed");
  EXPECT_EQ(window->statLabel->text(), "Update Failed");
  // The empty status cleared the label but logged nothing, so only three lines reach standard
  // error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Checking data\\map.dat\nExtracting data\\map.dat\nUpdate Failed\n");
}

TEST_F(MessageHandlersTest, GaugeMessagesSelectTheGaugeByWParam) {
  SkinnedWindow();
  struct TStep {
    std::uint32_t message, wParam;
    platform::TMessageParam lParam;
    TGauges after;
  };
  const TGauges start = Gauges();
  // A new maximum resets the position to 0, a position above the maximum is held at it (1500 gives
  // 1000), and with a total maximum of 0 a position of 1 still shows 0.
  const TStep steps[] = {
      {WM_SETPROGRESSMAX, kFileGauge, 500, {500, 0, start.totalMax, 0}},
      {WM_UPDATEPROGRESS, kFileGauge, 250, {500, 250, start.totalMax, 0}},
      {WM_SETPROGRESSMAX, kFileGauge, 1000, {1000, 0, start.totalMax, 0}},  // the position goes to 0
      {WM_UPDATEPROGRESS, kFileGauge, 1500, {1000, 1000, start.totalMax, 0}},  // held at the maximum
      {WM_SETPROGRESSMAX, kTotalGauge, 0, {1000, 1000, 0, 0}},
      {WM_UPDATEPROGRESS, kTotalGauge, 1, {1000, 1000, 0, 0}},
      {WM_SETPROGRESSMAX, kTotalGauge, 3, {1000, 1000, 3, 0}},
      {WM_UPDATEPROGRESS, kTotalGauge, 2, {1000, 1000, 3, 2}},
      {WM_SETPROGRESSMAX, 2, 9, {1000, 1000, 3, 2}},  // no such gauge
      {WM_UPDATEPROGRESS, 7, 1, {1000, 1000, 3, 2}},
  };
  for (const TStep& step : steps) {
    // Every step is answered with 1, even the wParam values 2 and 7 that select no gauge and
    // change nothing.
    EXPECT_EQ(Send(step.message, step.wParam, step.lParam), 1);
    EXPECT_EQ(Gauges(), step.after) << step.message << " " << step.wParam << " " << step.lParam;
  }
}

TEST_F(MessageHandlersTest, NegativeMaximumIsShownAsAnErrorAndTheOldOneKept) {
  SkinnedWindow();
  Send(WM_SETPROGRESSMAX, kFileGauge, 400);
  Send(WM_UPDATEPROGRESS, kFileGauge, 100);
  // Records the text of each message box and accepts it, so the send returns instead of waiting
  // for a player.
  ModalDialogs boxes(AcceptBox());
  EXPECT_EQ(Send(WM_SETPROGRESSMAX, kFileGauge, -5), 1);
  ASSERT_EQ(boxes.SeenTexts().size(), 1u);
  EXPECT_NE(boxes.SeenTexts()[0].find("Value must be between 0 and"), std::string::npos) << boxes.SeenTexts()[0];
  EXPECT_EQ(window->prgFile->MaxValue(), 400);
  // The handler zeroes the position before it tries the maximum, so the refused -5 still takes the
  // position from 100 to 0.
  EXPECT_EQ(window->prgFile->Progress(), 0) << "the position was set before the maximum";
  // After the error box the window goes on handling messages.
  EXPECT_EQ(Status("goes on"), 1);
  EXPECT_EQ(window->statLabel->text(), "goes on");
}

TEST_F(MessageHandlersTest, LockHidesTheRunButtonsAndAnyOtherValueUnlocks) {
  SkinnedWindow();
  const std::vector<bool> all(5, true);
  const std::vector<bool> locked{false, false, false, true, true};
  EXPECT_EQ(RunButtonsShown(), all);
  // Only kLockButtons locks; 1, -1 and 1000 all unlock, and each round starts locked again.
  for (const platform::TMessageParam unlock : {1, -1, 1000}) {
    EXPECT_EQ(Send(WM_LOCKFORM, 0, kLockButtons), 1);
    EXPECT_EQ(RunButtonsShown(), locked);
    EXPECT_EQ(Send(WM_LOCKFORM, 0, unlock), 1);
    EXPECT_EQ(RunButtonsShown(), all) << unlock;
  }
}

TEST_F(MessageHandlersTest, UnlockNeverShowsAButtonThatTheSkinHid) {
  SkinnedWindow(test::SampleSkinParamWith("btn_st_visible", "btn_st_visible|false"));
  EXPECT_TRUE(window->btnStart->isHidden());
  Send(WM_LOCKFORM, 0, kLockButtons);
  Send(WM_LOCKFORM, 0, kUnlockButtons);
  // Unlocking shows the settings and full-check buttons again but leaves the start button hidden,
  // as the skin asked.
  EXPECT_EQ(RunButtonsShown(), (std::vector<bool>{true, false, true, true, true}));
}

TEST_F(MessageHandlersTest, RevisionReportIsRecordedAndTheLaterOneSaved) {
  SkinnedWindow();
  // Cleared so that the 1 checked below can only come from the handler.
  window->FChanged = 0;
  // The revision report is answered with 0, unlike the other messages, and goes into the setting,
  // FRevision and the changed mark.
  EXPECT_EQ(Send(WM_UPDATESETTINGS, 0, 1700000000), 0);
  EXPECT_EQ(Setting(kCurrentRevision), "1700000000");
  EXPECT_EQ(window->FRevision, 1700000000);
  EXPECT_EQ(window->FChanged, 1);
  EXPECT_EQ(Send(WM_UPDATESETTINGS, 0, 1700000500), 0);
  EXPECT_EQ(window->FRevision, 1700000500);
  window->close();
  // The close saves the later revision, 1700000500, and not the first one reported.
  EXPECT_EQ(Stored().at("CurrentRevision"), "1700000500");
}

TEST_F(MessageHandlersTest, MessagesAfterTheCloseAreAnsweredWithoutTouchingTheWindow) {
  SkinnedWindow();
  window->close();
  Status("late");
  // After the close the messages are still answered with their usual 0 and 1, but the label, the
  // revision and the buttons keep their values.
  EXPECT_EQ(Send(WM_UPDATESETTINGS, 0, 99), 0);
  EXPECT_EQ(Send(WM_LOCKFORM, 0, kLockButtons), 1);
  EXPECT_NE(window->statLabel->text(), "late");
  EXPECT_NE(window->FRevision, 99);
  EXPECT_FALSE(window->btnStart->isHidden());
}

}  // namespace
}  // namespace qy::updater
