// The folder browser as a user answers it.
#include "ui/folder_browser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/sandbox.h"
#include "qt_fixtures/modal_dialogs.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

// Each test queues its scripted answers in dialogs, and later checks which dialogs appeared and
// whether any appeared with no answer waiting.
class FolderBrowserTest : public test::SandboxTest {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
  testing::ModalDialogs dialogs;
};

// The dialog answers with a trailing slash, and BrowseForFolder must drop it. The title passed in
// must reach the one dialog shown.
TEST_F(FolderBrowserTest, GivesTheChosenFolderWithoutAFinalSlash) {
  std::filesystem::create_directories(sandbox.Path("out/client"));
  dialogs.Then(testing::ChooseFolder(QString::fromStdString(sandbox.Path("out/client") + "/")));
  EXPECT_EQ(BrowseForFolder(nullptr, "Select Client Out Dir"), sandbox.Path("out/client"));
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_EQ(dialogs.SeenDialogs()[0].title, "Select Client Out Dir");
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// Cancelling the dialog gives std::nullopt rather than an empty path.
TEST_F(FolderBrowserTest, ACancelGivesNothing) {
  dialogs.Then(testing::Cancel());
  EXPECT_EQ(BrowseForFolder(nullptr, "Select Updates Out Dir"), std::nullopt);
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

}  // namespace
}  // namespace qy::ui
