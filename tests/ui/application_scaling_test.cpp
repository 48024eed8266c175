// The programs' windows are drawn 1:1 with their bitmaps whatever the
// environment asks of Qt's scaling; the programs that they start still get
// the environment as it was. The application object is made once, with the
// scaling variables of a large screen's desktop set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <string>

#include "ui/application.h"

namespace qy::ui {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

class ApplicationScalingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    ::setenv("QT_SCREEN_SCALE_FACTORS", "2", 1);
    ::unsetenv("QT_ENABLE_HIGHDPI_SCALING");
    static int argc = 1;
    static char name[] = "QyUpdater";
    static char* argv[] = {name, nullptr};
    application = new TApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }
  static TApplication* application;
};

TApplication* ApplicationScalingTest::application = nullptr;

TEST_F(ApplicationScalingTest, WindowsAreNotScaledAndStartedProgramsKeepTheVariables) {
  EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
  QWidget window;
  window.resize(600, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.devicePixelRatio(), 1.0);
  EXPECT_EQ(window.windowHandle()->devicePixelRatio(), 1.0);
  EXPECT_EQ(window.size(), QSize(600, 400));

  EXPECT_EQ(Variable("QT_SCALE_FACTOR"), "2");
  EXPECT_EQ(Variable("QT_SCREEN_SCALE_FACTORS"), "2");
  EXPECT_EQ(Variable("QT_ENABLE_HIGHDPI_SCALING"), "(unset)");
}

}  // namespace
}  // namespace qy::ui
