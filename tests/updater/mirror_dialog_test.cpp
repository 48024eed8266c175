/*
 * AskForMirror shows the TForm2 mirror dialog modally with the given titles, returns its modal
 * result and writes the chosen row into the index only on Ok. While the dialog is up, the global
 * Form2 points at it. It is null again once AskForMirror returns. Each test lets a ModalDialogs
 * watcher act as the player once the dialog appears.
 */
#include "updater/mirror_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "qt_fixtures/modal_dialogs.h"
#include "ui/application.h"
#include "updater/updater_window.h"

namespace qy::updater {
namespace {

using testing::ModalDialogs;

// Starts the updater's application once for the suite, since every test builds widgets.
class MirrorDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::UpdaterApplication(); }

  // AskForMirror with act playing the player's part; the result and the index.
  std::pair<int, int> Ask(const TStringList& titles, const std::function<void(TForm2&)>& act) {
    // -99 is no valid row, so an index still at -99 afterwards shows that AskForMirror never wrote
    // it.
    int index = -99;
    ModalDialogs watcher([&](QWidget& modal) {
      // The modal the watcher sees must be the one the global Form2 points at while it is shown.
      EXPECT_EQ(&modal, Form2);
      act(*Form2);
    });
    const int result = AskForMirror(nullptr, titles, index);
    EXPECT_EQ(Form2, nullptr) << "released after it was shown";
    return {result, index};
  }
};

TEST_F(MirrorDialogTest, LaidOutAsTheDialogBorderAndFontSay) {
  TForm2 dialog(nullptr, {"Alpha", "Beta"});
  EXPECT_EQ(dialog.windowTitle(), "Select mirror");
  EXPECT_EQ(dialog.size(), QSize(392, 137));
  EXPECT_EQ(dialog.ListBox1->geometry(), QRect(4, 4, 383, 97));
  EXPECT_EQ(dialog.Button1->geometry(), QRect(310, 108, 75, 25));
  EXPECT_EQ(dialog.Button1->text(), "Ok");
  EXPECT_EQ(dialog.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(dialog.font().pixelSize(), 11);
  EXPECT_EQ(test::TabOrder(dialog), (std::vector<QWidget*>{dialog.Button1, dialog.ListBox1}));
}

TEST_F(MirrorDialogTest, OkWithoutAClickChoosesTheFirstMirror) {
  // The first row is selected when the dialog opens, so Ok alone gives row 0.
  EXPECT_EQ(Ask({"Alpha", "Beta"}, [](TForm2& d) { d.Button1->click(); }), std::make_pair(mrOk, 0));
}

// With "Same" at rows 0 and 2, the index must come from the selected row and not from looking up
// its title, or row 2 would come back as 0.
TEST_F(MirrorDialogTest, ThePositionDecidesForATitleListedTwice) {
  const auto [result, index] = Ask({"Same", "Other", "Same"}, [](TForm2& d) {
    ASSERT_EQ(d.ListBox1->count(), 3);
    EXPECT_EQ(d.ListBox1->item(2)->text(), "Same");
    d.ListBox1->setCurrentRow(2);
    d.Button1->click();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(index, 2);
}

// With the selection cleared, Ok still returns mrOk but the index becomes -1.
TEST_F(MirrorDialogTest, OkWithNothingSelectedGivesMinusOne) {
  EXPECT_EQ(Ask({"Alpha", "Beta"},
                [](TForm2& d) {
                  d.ListBox1->clearSelection();
                  d.Button1->click();
                }),
            std::make_pair(mrOk, -1));
}

TEST_F(MirrorDialogTest, TheCloseBoxGivesCancelAndNoIndex) {
  // Closing by the window's close box returns mrCancel and leaves the index at its -99 sentinel.
  EXPECT_EQ(Ask({"Alpha", "Beta"}, [](TForm2& d) { d.close(); }), std::make_pair(mrCancel, -99));
}

// Last in this file: the request stays for the rest of the process.
TEST_F(MirrorDialogTest, AfterATerminateRequestTheDialogClosesAtOnce) {
  // With termination already requested, the dialog closes as soon as it is shown, so mrCancel
  // comes back and the index is not written.
  ui::Terminate();
  int index = -99;
  EXPECT_EQ(AskForMirror(nullptr, {"Alpha", "Beta"}, index), mrCancel);
  EXPECT_EQ(index, -99);
}

}  // namespace
}  // namespace qy::updater
