// The window's shape on a real X server (Xvfb), which the offscreen platform
// cannot show: where the background has its top-left colour, the screen
// shows what lies behind the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "fixtures/loopback_mirror.h"
#include "fixtures/x_server.h"
#include "updater/updater_window.h"

namespace qy::updater {
namespace {

using test::TXServer;

// Runs the shell builtin `command -v`, which exits with 0 only when an `Xvfb` executable is on the
// PATH.
bool HaveXvfb() { return std::system("command -v Xvfb > /dev/null 2>&1") == 0; }

class WindowShapeX11Test : public test::UpdaterWindowTest {
 protected:
  // When Xvfb is missing, `server` stays null, and `SetUp` then fails each test with the install
  // hint. `DISPLAY` and `QT_QPA_PLATFORM` are set before `test::UpdaterApplication` runs, so that
  // the application it creates uses the xcb platform on this server.
  static void SetUpTestSuite() {
    if (!HaveXvfb()) return;
    server = new TXServer;
    setenv("DISPLAY", server->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    test::UpdaterApplication();
  }
  // Runs once after the suite's last test. Deleting a null `server` (when there was no Xvfb) does
  // nothing.
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Stops a test before it touches a window when there is no server, the server gave no display
  // name, or Qt picked a platform other than xcb.
  void SetUp() override {
    ASSERT_NE(server, nullptr) << "Xvfb is not installed: run scripts/setup.sh";
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }

  static TXServer* server;
};

TXServer* WindowShapeX11Test::server = nullptr;

// Grabs the whole screen, since window 0 is the root, and reads each sampled background pixel at
// that spot offset by the form's top-left. Where the background holds the cut-away colour, the
// screen must be black, as the bare root shows. Elsewhere it must show the background itself.
TEST_F(WindowShapeX11Test, ScreenShowsTheRootWhereTheBackgroundHasItsTopLeftColour) {
  WriteSettingsFile(TSettingsList{"", "none", "game", {}});
  TForm1& form = NewWindow();
  form.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Gives the shape and the first paint time to reach the server before the grab.
  QTest::qWait(500);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QImage& background = form.Image1->Picture();
  const QPoint origin = form.geometry().topLeft();
  const QColor cut = background.pixelColor(0, 0);
  ASSERT_EQ(cut, QColor(255, 0, 255));

  int cutPixels = 0, keptPixels = 0;
  // Samples every third pixel in each direction, which is enough to find the cut-out edges without
  // comparing every pixel.
  for (int y = 0; y < background.height(); y += 3) {
    for (int x = 0; x < background.width(); x += 3) {
      // Masks away the alpha byte, so that only the RGB values are compared.
      const QRgb shown = screen.pixel(origin + QPoint(x, y)) & 0xFFFFFF;
      if (background.pixelColor(x, y) == cut) {
        EXPECT_EQ(shown, 0u) << "the root shows through at " << x << "," << y;
        ++cutPixels;
      } else if (!form.childAt(x, y)) {
        EXPECT_EQ(shown, background.pixel(x, y) & 0xFFFFFF) << "the background at " << x << "," << y;
        ++keptPixels;
      }
      // Stops at the first mismatch, so that one misplaced window gives one message instead of
      // thousands.
      if (HasFailure()) return;
    }
  }
  // The minimum counts prove that both branches really ran, and not just that nothing was
  // compared.
  EXPECT_GT(cutPixels, 100);
  EXPECT_GT(keptPixels, 1000);
}

// Counts the changes of a window's native window.
class TWinIdChanges : public QObject {
 public:
  // Filters the window's own events. The window must stay alive as long as this object does.
  explicit TWinIdChanges(QWidget& window) { window.installEventFilter(this); }
  int Count() const { return count_; }

 protected:
  // Returns false, so every event still reaches the window unchanged.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WinIdChange) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

// Records the native window id only after exposure, then starts counting. `Timer1Timer` starts the
// run and the news load. The test waits up to 20 s for `wbPanel` to appear. After that, the id
// must be unchanged, with no `WinIdChange` event and the window still visible.
TEST_F(WindowShapeX11Test, NativeWindowStaysTheSameThroughTheFirstLoadOfTheNews) {
  sandbox.WriteFile("news/today.html", "<html><body><h1>News</h1></body></html>");
  // The run, against a mirror that refuses, fails at once; the news page loads.
  WriteSettingsFile(TSettingsList{"file://" + sandbox.Path("news/today.html"), "none", "game",
                                  {test::LoopbackMirror::RefusingUrl() + "|Nobody"}});
  TForm1& form = NewWindow();
  form.ShowCentred();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const WId shown = form.winId();
  const TWinIdChanges changes(form);
  form.Timer1Timer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.wbPanel->isHidden(); }, 20000)) << "the news page loaded";
  QTest::qWait(500);
  EXPECT_EQ(form.winId(), shown);
  EXPECT_EQ(changes.Count(), 0);
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace qy::updater
