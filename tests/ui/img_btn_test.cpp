// The image button under real mouse events delivered through its window.
#include "ui/img_btn.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "qt_fixtures/bitmap_bytes.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

// A window with one button at (50, 50), 40 x 30, whose handlers write what
// they saw into a log: the event and the picture on screen at that moment
// (N normal, U hover, D pressed, - none).
class TButtonWindow {
 public:
  // Builds and shows the window, then moves the mouse off the button and clears both records, so
  // each case's log starts with its own script.
  TButtonWindow() {
    form.resize(200, 200);
    button = new TImgBtn(&form);
    button->setGeometry(50, 50, 40, 30);
    button->SetPic(normal);
    button->SetPicUp(hover);
    button->SetPicDown(pressed);
    // Each handler records its event with the picture shown at that moment, so the log tells
    // whether the picture changed before or after the handler ran.
    button->OnMouseEnter = [this](TWMMouse m) { Note("enter", m); };
    button->OnMouseLeave = [this](TWMMouse m) { Note("leave", m); };
    button->OnMouseDown = [this](TWMMouse m) { Note("down", m); };
    button->OnMouseUp = [this](TWMMouse m) { Note("up", m); };
    button->OnClick = [this] { log.push_back("click:" + Shown()); };
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The mouse starts on the window, away from the button.
    QTest::mouseMove(Window(), kOff);
    log.clear();
    messages.clear();
  }

  QWindow* Window() { return form.windowHandle(); }

  // Names the shown picture by comparing its pixels with the three loaded ones; a null picture
  // means none is shown.
  std::string Shown() const {
    const QImage& picture = button->Picture();
    if (picture.isNull()) return "-";
    if (picture == normal) return "N";
    if (picture == hover) return "U";
    if (picture == pressed) return "D";
    return "?";
  }

  void Note(const std::string& event, TWMMouse message) {
    log.push_back(event + ":" + Shown());
    messages.push_back(message);
  }

  // A mouse script of steps separated by blanks: m = move, p = press,
  // r = release, d = a double-click (press, release, then the second press
  // and its release), P/R = right button press/release; i = on the button,
  // o = off it.
  void Run(const std::string& script) {
    // Each step is two letters and a blank, so steps start every third character. A lone letter
    // left at the end is not read.
    for (std::size_t at = 0; at + 1 < script.size(); at += 3) {
      const QPoint where = script[at + 1] == 'i' ? kIn : kOff;
      switch (script[at]) {
        case 'm': QTest::mouseMove(Window(), where); break;
        case 'p': QTest::mousePress(Window(), Qt::LeftButton, {}, where); break;
        case 'r': QTest::mouseRelease(Window(), Qt::LeftButton, {}, where); break;
        case 'd': QTest::mouseDClick(Window(), Qt::LeftButton, {}, where); break;
        case 'P': QTest::mousePress(Window(), Qt::RightButton, {}, where); break;
        case 'R': QTest::mouseRelease(Window(), Qt::RightButton, {}, where); break;
        default: ADD_FAILURE() << "bad script " << script;
      }
    }
  }

  std::string Log() const {
    std::string text;
    for (const std::string& entry : log) text += (text.empty() ? "" : " ") + entry;
    return text;
  }

  // kIn lies inside the button's 50 to 89 by 50 to 79 bounds, as window (60, 60) is button (10,
  // 10); kOff lies outside it.
  static constexpr QPoint kIn{60, 60};
  static constexpr QPoint kOff{10, 10};
  const QImage normal = testing::SolidPicture(40, 30, Qt::red);
  const QImage hover = testing::SolidPicture(40, 30, Qt::green);
  const QImage pressed = testing::SolidPicture(40, 30, Qt::blue);
  QWidget form;
  TImgBtn* button = nullptr;
  std::vector<std::string> log;
  std::vector<TWMMouse> messages;
};

class ImgBtnTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
};

TEST_F(ImgBtnTest, FollowsTheStateTable) {
  struct Case {
    const char* name;
    const char* script;
    const char* log;  // the events with what was shown as each ran
    const char* shown;
    bool mouseIn;
    bool pressed;
  };
  // In the double-click case the base handles the second press, so only one down is logged. Both
  // releases still give up, and only the first one clicks.
  const Case cases[] = {
      {"enter", "mi", "enter:U", "U", true, false},
      {"leave", "mi mo", "enter:U leave:N", "N", false, false},
      {"press with the mouse in", "mi pi", "enter:U down:D", "D", true, true},
      {"release with the mouse in: click first, then picture and OnMouseUp", "mi pi ri",
       "enter:U down:D click:D up:U", "U", true, false},
      {"leave while held shows Pic", "mi pi mo", "enter:U down:D leave:N", "N", false, true},
      {"back in while held shows PicDown; the release clicks", "mi pi mo mi ri",
       "enter:U down:D leave:N enter:D click:D up:U", "U", true, false},
      {"released off the button: no click, picture unchanged, OnMouseUp", "mi pi mo ro",
       "enter:U down:D leave:N up:N", "N", false, false},
      {"double-click: the second press is the base's", "mi di",
       "enter:U down:D click:D up:U up:U", "U", true, false},
      {"the right button changes nothing", "mi Pi Ri", "enter:U", "U", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TButtonWindow window;
    window.Run(c.script);
    EXPECT_EQ(window.Log(), c.log);
    EXPECT_EQ(window.Shown(), c.shown);
    // MouseIn and Pressed are tracked apart from the picture: a press held while off the button
    // leaves Pressed true with MouseIn false.
    EXPECT_EQ(window.button->MouseIn(), c.mouseIn);
    EXPECT_EQ(window.button->Pressed(), c.pressed);
    if (c.pressed) window.Run("ro");  // the next case starts with the button up
  }
}

TEST_F(ImgBtnTest, UnsupportedButtonKeepsItsPictureAndStillClicks) {
  TButtonWindow w;
  // With support turned off, none of the enter, leave, down or up handlers ran in this script. The
  // release back on the button still clicked, and the picture stayed Pic.
  w.button->SetSupported(false);
  w.Run("mi pi mo mi ri mo");
  EXPECT_EQ(w.Log(), "click:N");
  EXPECT_EQ(w.Shown(), "N");
  EXPECT_FALSE(w.button->MouseIn());
  EXPECT_FALSE(w.button->Pressed());
}

// A press that reaches the button before the crossing onto it was reported
// marks it pressed and leaves the picture; the crossing that follows shows
// PicDown.
TEST_F(ImgBtnTest, PressBeforeTheEnterNotificationShowsPicDownOnlyWithIt) {
  TButtonWindow w;
  // Pressing the button widget directly skips the window move that would report the crossing
  // first. So down runs with Pic shown, and the enter that follows shows PicDown.
  QTest::mousePress(w.button, Qt::LeftButton, {}, QPoint(5, 5));  // straight to the button
  EXPECT_EQ(w.Log(), "down:N enter:D");
  EXPECT_TRUE(w.button->Pressed());
  EXPECT_EQ(w.Shown(), "D");
}

TEST_F(ImgBtnTest, MessagesCarryTheMouseRecord) {
  TButtonWindow w;
  QTest::mouseMove(w.Window(), TButtonWindow::kIn);
  // The press at window (52, 53) is button (2, 3), with the left button and shift in the key
  // state.
  QTest::mousePress(w.Window(), Qt::LeftButton, Qt::ShiftModifier, QPoint(52, 53));
  QTest::mouseMove(w.Window(), QPoint(20, 25));
  // On release the left button is no longer held, so only the control key is reported, at button
  // (-30, -25).
  QTest::mouseRelease(w.Window(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 25));
  ASSERT_EQ(w.messages.size(), 4u) << w.Log();
  const struct {
    // Enter and leave carry no keys or position, and every record's result stays 0.
    std::uint32_t msg, keys;
    int x, y;
  } expected[] = {
      {CM_MOUSEENTER, 0, 0, 0},
      {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 2, 3},
      {CM_MOUSELEAVE, 0, 0, 0},
      {WM_LBUTTONUP, MK_CONTROL, -30, -25},  // outside, to the left and above
  };
  for (std::size_t i = 0; i < w.messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.messages[i].Msg, expected[i].msg);
    EXPECT_EQ(w.messages[i].Keys, expected[i].keys);
    EXPECT_EQ(w.messages[i].XPos, expected[i].x);
    EXPECT_EQ(w.messages[i].YPos, expected[i].y);
    EXPECT_EQ(w.messages[i].Result, 0);
  }
}

TEST_F(ImgBtnTest, PicturesAreCopiedAndOnlyPicShowsAtOnce) {
  TButtonWindow w;
  w.Run("mi");  // hovering
  QImage other = testing::SolidPicture(40, 30, Qt::yellow);
  // Pic replaces the shown picture at once, even while hovering. The button keeps a copy, so
  // filling the caller's image afterwards changes nothing.
  w.button->SetPic(other);
  EXPECT_EQ(w.button->Picture(), testing::SolidPicture(40, 30, Qt::yellow)) << "Pic shows at once, also while hovered";
  other.fill(Qt::black);
  EXPECT_EQ(w.button->Pic(), testing::SolidPicture(40, 30, Qt::yellow)) << "the button keeps its own copy";
  EXPECT_EQ(w.button->Picture(), testing::SolidPicture(40, 30, Qt::yellow));

  QImage hover = testing::SolidPicture(40, 30, Qt::cyan);
  w.button->SetPicUp(hover);
  hover.fill(Qt::black);
  EXPECT_EQ(w.button->Picture(), testing::SolidPicture(40, 30, Qt::yellow)) << "a new PicUp waits for the next change";
  // PicDown gives the owned picture itself, so assigning to it changes what the press below shows.
  w.button->PicDown() = testing::SolidPicture(40, 30, Qt::magenta);  // loaded straight into the owned picture
  EXPECT_EQ(w.button->Picture(), testing::SolidPicture(40, 30, Qt::yellow));
  w.Run("pi");
  EXPECT_EQ(w.button->Picture(), testing::SolidPicture(40, 30, Qt::magenta));
  w.Run("ri");
  // The release with the mouse still in shows the cyan PicUp set earlier, copied before the
  // caller's image was filled black.
  EXPECT_EQ(w.button->Picture(), testing::SolidPicture(40, 30, Qt::cyan));
}

TEST_F(ImgBtnTest, EmptyPicturesDrawNothingButTheWholeBoundsClick) {
  QWidget form;
  form.resize(200, 200);
  form.setStyleSheet("background: rgb(0, 128, 0)");
  auto* button = new TImgBtn(&form);
  EXPECT_EQ(button->size(), QSize(105, 105)) << "the image control's size after construction";
  button->setGeometry(50, 50, 40, 30);
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // (50, 50) and (89, 79) are the button's first and last pixels, so the click area is the whole
  // 40 × 30 bounds even with nothing drawn.
  for (const QPoint corner : {QPoint(50, 50), QPoint(89, 79)}) {
    QTest::mouseMove(form.windowHandle(), corner);
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, corner);
  }
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(button->Picture().isNull());
  const QImage screen = form.grab().toImage();
  // Window (60, 60) lies on the button, yet keeps the form's green.
  EXPECT_EQ(QColor(screen.pixel(60, 60)), QColor(0, 128, 0)) << "nothing drawn over the window";
}

TEST_F(ImgBtnTest, AClickThatFreesTheButtonEndsTheRelease) {
  TButtonWindow w;
  w.button->OnClick = [&w] {
    w.log.push_back("click");
    // Deleting the button removes it from the form's children, so the form does not delete it
    // again. The log shows the release ends at the click, with no up entry after it.
    delete w.button;
    w.button = nullptr;
  };
  w.Run("mi pi ri");
  EXPECT_EQ(w.Log(), "enter:U down:D click");
}

}  // namespace
}  // namespace qy::ui
