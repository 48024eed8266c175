// The input box as a user answers it.
#include "ui/input_box.h"

#include <gtest/gtest.h>

#include <QInputDialog>

#include "qt_fixtures/modal_dialogs.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

class InputBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
  // Answers each modal dialog with the handler queued by Then, and records the title and text of
  // the dialogs it sees.
  testing::ModalDialogs dialogs;
};

TEST_F(InputBoxTest, GivesTheTypedTextWithItsBlanks) {
  // The blanks at both ends show that the typed text comes back untrimmed.
  dialogs.Then(testing::TypeAndAccept("  data files "));
  EXPECT_EQ(InputBox("Add Folder", "Input Folder Name", ""), "  data files ");
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_EQ(dialogs.SeenDialogs()[0].title, "Add Folder");
  EXPECT_EQ(dialogs.SeenDialogs()[0].text, "Input Folder Name");
}

TEST_F(InputBoxTest, ACancelledBoxGivesTheDefaultText) {
  dialogs.Then([](QWidget& dialog) {
    auto* input = qobject_cast<QInputDialog*>(&dialog);
    ASSERT_NE(input, nullptr);
    input->setTextValue("typed, then cancelled");
    // Rejecting after typing makes InputBox return the default it was given, not the typed text.
    input->reject();
  });
  EXPECT_EQ(InputBox("Add Folder", "Input Folder Name", "default"), "default");
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

}  // namespace
}  // namespace qy::ui
