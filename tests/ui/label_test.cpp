/*
 * Checks the text label. It sizes itself to its caption in the current font unless auto size is
 * off, and shows the caption as plain text. It can centre the text in a fixed width, and paints
 * only its text, in a colour given as $00BBGGRR or the default window text colour.
 */
#include "ui/label.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "qt_fixtures/qt_application.h"
#include "ui/fonts.h"

namespace qy::ui {
namespace {

class LabelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
};

TEST_F(LabelTest, SizesItselfToItsCaptionAndFont) {
  QWidget window;
  // The label takes its font from the window, an 8-point face that is 11 pixels tall.
  window.setFont(WindowFont("MS Sans Serif", 8));
  TLabel label(&window);
  label.move(7, 9);
  label.SetCaption("Hello");
  const QFontMetrics small(label.font());
  EXPECT_NEAR(label.width(), small.horizontalAdvance("Hello"), 1);
  // Width and height come from the font metrics, allowing a pixel either way.
  EXPECT_NEAR(label.height(), small.height(), 1);
  const QSize before = label.size();

  QFont large = label.font();
  SetFontPoints(large, 20);
  label.setFont(large);
  const QFontMetrics big(label.font());
  EXPECT_NEAR(label.width(), big.horizontalAdvance("Hello"), 1) << "a new font resizes";
  EXPECT_NEAR(label.height(), big.height(), 1);
  EXPECT_GT(label.width(), before.width());
  // Resizing for the larger font keeps the top-left at (7, 9).
  EXPECT_EQ(label.pos(), QPoint(7, 9));

  label.SetCaption("");
  EXPECT_EQ(label.width(), 0);
}

TEST_F(LabelTest, ShowsTheCaptionAsPlainText) {
  TLabel label;
  label.SetCaption("<b>1 & 2</b>");
  EXPECT_EQ(label.text(), "<b>1 & 2</b>");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  // Its width is the advance of the raw markup characters, so nothing was parsed or dropped.
  EXPECT_EQ(label.width(), label.fontMetrics().horizontalAdvance("<b>1 & 2</b>"));
}

TEST_F(LabelTest, AFixedWidthLabelCentresItsText) {
  QWidget window;
  window.resize(300, 50);
  window.setStyleSheet("QWidget { background: white }");
  auto* label = new TLabel(&window);
  label->SetAutoSize(false);
  label->SetCentred(true);
  label->setGeometry(0, 0, 300, 20);
  label->SetFontColor(0x000000);
  label->SetCaption("centre");
  EXPECT_EQ(label->width(), 300) << "the caption does not size it";
  const QImage image = window.grab().toImage();
  int left = 300, right = -1;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 300; ++x)
      if (image.pixelColor(x, y).lightness() < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_LE(left, right) << "the text is drawn";
  // Centred ink makes the leftmost and rightmost dark columns sum to about the 300-pixel width,
  // within 6.
  EXPECT_NEAR(left + right, 300, 6) << "ink from " << left << " to " << right;
}

TEST_F(LabelTest, FontColourAndTransparentBackground) {
  QWidget window;
  window.resize(100, 30);
  window.setStyleSheet("QWidget { background: rgb(0, 0, 255) }");
  auto* label = new TLabel(&window);
  label->SetFontColor(0x0000FF);  // red
  label->SetCaption("MMMM");
  EXPECT_EQ(label->FontColor(), 0x0000FF);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
  const QImage image = window.grab().toImage();
  bool red = false;
  for (int y = 0; y < label->height(); ++y)
    for (int x = 0; x < label->width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Blue plus red equals 255 for the blue window, the red text and blends of the two, so any
      // other painted background would fail.
      EXPECT_EQ(c.blue() + c.red(), 255) << "only text over the window's own colour, at " << x << "," << y;
      red = red || c == QColor(Qt::red);
    }
  EXPECT_TRUE(red);

  label->SetFontColor(clDefault);
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            QApplication::palette(label).color(QPalette::Active, QPalette::Text))
      << "the default is the window text colour, not the colour given before";
}

}  // namespace
}  // namespace qy::ui
