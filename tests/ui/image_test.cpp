/*
 * Checks how the image control draws its picture inside a blue window: from the top-left and
 * clipped, stretched, or with its bottom-left pixel's colour left out. It also checks that mouse
 * presses on this control and on the other picture and text controls never reach the window
 * beneath. Each reading grabs the whole window anew, so it shows what the last setter caused to be
 * drawn.
 */
#include "ui/image.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "qt_fixtures/bitmap_bytes.h"
#include "qt_fixtures/qt_application.h"
#include "ui/gauge.h"
#include "ui/img_btn.h"
#include "ui/label.h"

namespace qy::ui {
namespace {

using testing::SolidPicture;

class ImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
};

// A window of one colour with an image control at (10, 10).
struct TImageWindow {
  TImageWindow() {
    window.resize(60, 60);
    window.setStyleSheet("QWidget { background: rgb(0, 0, 255) }");
    image = new TImage(&window);
    // The control covers window pixels 10 to 29 in both directions, and every position below is
    // read against that.
    image->setGeometry(10, 10, 20, 20);
  }
  QColor At(int x, int y) { return window.grab().toImage().pixelColor(x, y); }
  QWidget window;
  TImage* image;
};

TEST_F(ImageTest, DrawsThePictureAtItsSizeFromTheTopLeftClipped) {
  TImageWindow small;
  small.image->SetPicture(SolidPicture(5, 4, Qt::red));
  EXPECT_EQ(small.At(10, 10), QColor(Qt::red));
  // A 5 × 4 picture covers x 10 to 14 and y 10 to 13, so (15, 13) and (14, 14) lie just outside
  // it.
  EXPECT_EQ(small.At(14, 13), QColor(Qt::red));
  EXPECT_EQ(small.At(15, 13), QColor(Qt::blue)) << "no stretching";
  EXPECT_EQ(small.At(14, 14), QColor(Qt::blue));

  TImageWindow large;
  large.image->SetPicture(SolidPicture(40, 40, Qt::red));
  EXPECT_EQ(large.At(29, 29), QColor(Qt::red));
  EXPECT_EQ(large.At(30, 29), QColor(Qt::blue)) << "clipped to the bounds";
  EXPECT_EQ(large.At(29, 30), QColor(Qt::blue));
}

TEST_F(ImageTest, TransparentLeavesOutTheBottomLeftPixelsColour) {
  QImage picture = SolidPicture(4, 4, Qt::green);
  picture.setPixelColor(0, 3, Qt::yellow);  // bottom-left
  picture.setPixelColor(2, 1, Qt::yellow);
  TImageWindow w;
  w.image->SetPicture(picture);
  EXPECT_EQ(w.At(12, 11), QColor(Qt::yellow)) << "opaque until told";
  w.image->SetTransparent(true);
  // Window (12, 11) is picture pixel (2, 1): every pixel of the bottom-left colour goes clear, not
  // just the corner.
  EXPECT_EQ(w.At(12, 11), QColor(Qt::blue));
  EXPECT_EQ(w.At(10, 13), QColor(Qt::blue));
  EXPECT_EQ(w.At(11, 11), QColor(Qt::green));
  EXPECT_EQ(w.image->Picture().pixelColor(2, 1), QColor(Qt::yellow)) << "the picture itself is unchanged";
}

TEST_F(ImageTest, StretchScalesThePictureToTheBoundsTransparencyIncluded) {
  QImage picture = SolidPicture(2, 2, Qt::green);
  picture.setPixelColor(0, 1, Qt::yellow);  // bottom-left
  TImageWindow w;
  w.image->SetPicture(picture);
  w.image->SetStretch(true);
  // A 2 × 2 picture over 20 × 20 bounds makes each pixel a 10 × 10 block, so (29, 10) is picture
  // (1, 0) and (12, 28) is picture (0, 1).
  EXPECT_EQ(w.At(10, 10), QColor(Qt::green));
  EXPECT_EQ(w.At(29, 10), QColor(Qt::green)) << "the picture's right column fills the right half";
  EXPECT_EQ(w.At(12, 28), QColor(Qt::yellow));
  w.image->SetTransparent(true);
  EXPECT_EQ(w.At(12, 28), QColor(Qt::blue)) << "the bottom-left colour, stretched, stays clear";
  EXPECT_EQ(w.At(28, 28), QColor(Qt::green));
}

// A window that counts the presses on its own surface, as a dragging window does.
class TPressCountingWindow : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(ImageTest, PressesOnTheControlsNeverReachTheWindow) {
  const std::pair<const char*, std::function<QWidget*(QWidget*)>> controls[] = {
      {"image", [](QWidget* p) { return new TImage(p); }},
      {"image button", [](QWidget* p) { return new TImgBtn(p); }},
      {"gauge", [](QWidget* p) { return new TGauge(p); }},
      {"label", [](QWidget* p) {
         auto* label = new TLabel(p);
         // Without this, a label with no caption would size itself to the empty text and leave
         // nothing at (30, 30) to press.
         label->SetAutoSize(false);
         return label;
       }},
  };
  for (const auto& [name, make] : controls) {
    SCOPED_TRACE(name);
    TPressCountingWindow window;
    window.resize(100, 100);
    QWidget* control = make(&window);
    control->setGeometry(20, 20, 30, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      // Both buttons, with single and double clicks, land at (30, 30), inside the control's 20 to
      // 49.
      QTest::mouseClick(window.windowHandle(), button, {}, QPoint(30, 30));
      QTest::mouseDClick(window.windowHandle(), button, {}, QPoint(30, 30));
    }
    EXPECT_EQ(window.presses, 0);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(80, 80));
    EXPECT_EQ(window.presses, 1) << "the window's own surface still takes presses";
  }
}

}  // namespace
}  // namespace qy::ui
