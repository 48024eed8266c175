/*
 * Tests the settings dialog TForm3. It edits its own copies of the mirror index and the backup
 * flag, and only Ok writes them back into the main form's TForm1State, together with setting
 * FChanged. Cancel and the close box return mrCancel and leave the form untouched. Each showing
 * starts again from the values that Show puts into the dialog.
 */
#include "updater/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include "qt_fixtures/modal_dialogs.h"
#include "updater/updater_window.h"

namespace qy::updater {
namespace {

using testing::ModalDialogs;

// Holds one form state and one dialog per test, with three mirror titles, two of which are the
// same.
class SettingsDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::UpdaterApplication(); }

  // The form is declared before the dialog, so it exists when the dialog is built, but its titles
  // are only set afterwards; the combo box is therefore filled here by the test itself.
  SettingsDialogTest() : dialog(nullptr, form) {
    form.FMirrorTitles = {"Alpha", "Beta", "Alpha"};
    for (const char* title : {"Alpha", "Beta", "Alpha"}) dialog.ComboBox1->addItem(title);
  }

  // Shows the dialog modally with the main window's values, as the settings
  // button does; act plays the player's part. Returns the modal result.
  int Show(std::int32_t mirrorIndex, std::int32_t backup, const std::function<void(TForm3&)>& act) {
    // Loads the dialog's own copies before exec, as the settings button does, so a showing never
    // carries over the values from the one before.
    dialog.FMirrorIndex = mirrorIndex;
    dialog.FBackup = backup;
    ModalDialogs watcher([&](QWidget&) { act(dialog); });
    return dialog.exec();
  }

  TForm1State form;
  TForm3 dialog;
};

TEST_F(SettingsDialogTest, LaidOutAsTheDialogBorderAndFontSay) {
  EXPECT_EQ(dialog.windowTitle(), "Settings");
  EXPECT_EQ(dialog.size(), QSize(356, 109));
  // Equal minimum and maximum sizes mean the player cannot resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed size";
  EXPECT_EQ(dialog.Label1->text(), "Updates Mirror : ");
  EXPECT_EQ(dialog.Label1->geometry(), QRect(4, 6, 78, 13));
  EXPECT_EQ(dialog.ComboBox1->geometry(), QRect(4, 24, 347, 21));
  EXPECT_FALSE(dialog.ComboBox1->isEditable());
  EXPECT_EQ(dialog.CheckBox1->text(), "Create Backup Before Update");
  EXPECT_EQ(dialog.CheckBox1->geometry(), QRect(6, 54, 339, 17));
  EXPECT_EQ(dialog.Button1->text(), "Ok");
  EXPECT_EQ(dialog.Button1->geometry(), QRect(276, 80, 75, 25));
  EXPECT_EQ(dialog.Button2->text(), "Cancel");
  EXPECT_EQ(dialog.Button2->geometry(), QRect(196, 80, 75, 25));
  EXPECT_EQ(dialog.font().pixelSize(), 11) << "8 points at 96 dpi";
  EXPECT_EQ(dialog.font().families().front(), "MS Sans Serif");
  EXPECT_EQ(test::TabOrder(dialog),
            (std::vector<QWidget*>{dialog.ComboBox1, dialog.CheckBox1, dialog.Button1, dialog.Button2}));
}

TEST_F(SettingsDialogTest, OkWritesTheChoiceBackAndMarksItChanged) {
  form.FMirrorIndex = 0;
  form.FBackup = 0;
  const int result = Show(2, 0, [](TForm3& d) {
    // Index 2 is the second "Alpha", so the combo box is positioned by the index and not by the
    // title.
    EXPECT_EQ(d.ComboBox1->currentIndex(), 2) << "the duplicate title's own position";
    d.ComboBox1->setCurrentIndex(1);
    d.CheckBox1->click();
    // Clicking the box changes the dialog's copy at once; form.FBackup only changes on Ok.
    EXPECT_EQ(d.FBackup, 1);
    d.Button1->click();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(form.FMirrorIndex, 1);
  EXPECT_EQ(form.FBackup, 1);
  // Ok copied combo row 1 and the toggled flag into the form and marked the settings changed.
  EXPECT_EQ(form.FChanged, 1);
}

TEST_F(SettingsDialogTest, OkWithoutAChangeStillMarksTheSettingsChanged) {
  form.FMirrorIndex = 1;
  form.FBackup = 1;
  EXPECT_EQ(Show(1, 1, [](TForm3& d) { d.Button1->click(); }), mrOk);
  EXPECT_EQ(form.FMirrorIndex, 1);
  EXPECT_EQ(form.FBackup, 1);
  // FChanged is set by Ok itself, even when nothing was altered.
  EXPECT_EQ(form.FChanged, 1);
}

TEST_F(SettingsDialogTest, IndexOutsideTheListShowsNoSelectionAndOkWritesMinusOne) {
  Show(5, 0, [](TForm3& d) {
    // Index 5 is outside the three items, so nothing is selected and the text is empty; Ok then
    // writes -1 into the form.
    EXPECT_EQ(d.ComboBox1->currentIndex(), -1);
    EXPECT_TRUE(d.ComboBox1->currentText().isEmpty());
    d.Button1->click();
  });
  EXPECT_EQ(form.FMirrorIndex, -1);
}

TEST_F(SettingsDialogTest, CancelAndTheCloseBoxChangeNothingAndTheNextShowingStartsAgain) {
  form.FMirrorIndex = 0;
  form.FBackup = 0;
  const std::function<void(TForm3&)> toggleThenLeave[] = {
      [](TForm3& d) {
        d.CheckBox1->click();
        d.ComboBox1->setCurrentIndex(2);
        d.Button2->click();
      },
      [](TForm3& d) {
        d.CheckBox1->click();
        d.close();
      },
  };
  for (const auto& act : toggleThenLeave) {
    EXPECT_EQ(Show(0, 0, act), mrCancel);
    // Each leaving toggled the dialog's copy from 0 to 1, and neither path copied it into the form
    // or set FChanged.
    EXPECT_EQ(dialog.FBackup, 1) << "the dialog's own copy was toggled";
    EXPECT_EQ(form.FMirrorIndex, 0);
    EXPECT_EQ(form.FBackup, 0);
    EXPECT_EQ(form.FChanged, 0);
  }
  // Shown again with the main window's flag: the box is cleared, and its
  // handler brings the dialog's copy back to 0.
  Show(0, 0, [](TForm3& d) {
    // The box was cleared again from the 0 that Show passed in, which also shows its handler reset
    // the dialog's copy.
    EXPECT_FALSE(d.CheckBox1->isChecked());
    EXPECT_EQ(d.FBackup, 0);
    d.Button2->click();
  });
}

TEST_F(SettingsDialogTest, BackupFlagOtherThanOneShowsTheBoxCleared) {
  // Any flag other than 1 shows the box cleared; with no click the handler never runs, so Ok
  // writes 2 back unchanged.
  Show(0, 2, [](TForm3& d) {
    EXPECT_FALSE(d.CheckBox1->isChecked());
    d.Button1->click();
  });
  // The box never changed, so its handler never ran: the flag goes back as it came.
  EXPECT_EQ(form.FBackup, 2);
}

}  // namespace
}  // namespace qy::updater
