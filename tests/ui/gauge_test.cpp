/*
 * Drives the gauge through its maximum and position setters and checks the clamped position and
 * whole percentage after each step. It also grabs the gauge's drawing and counts fill, background
 * and window pixels in each row. One test application is set up for the whole suite.
 */
#include "ui/gauge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fixtures/test_helpers.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

class GaugeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
};

TEST_F(GaugeTest, HoldsThePositionWithinZeroAndTheMaximum) {
  // One setter call, with the maximum, position and percentage expected once it returns.
  struct Step {
    char what;  // 'm' maximum, 'p' position
    int value;
    int maximum, position, percent;  // afterwards
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Percent is position × 100 / maximum, cut down: 2 of 3 gives 66, and 2147483646 of 2147483647
  // gives 99 without the product overflowing. A maximum of 40 pulls position 80 down to 40, and a
  // later maximum of 200 leaves it at 40, which is 20 per cent.
  const std::vector<Case> cases = {
      {"starts at 0 of 100", {{'p', 0, 100, 0, 0}}},
      {"a position within", {{'p', 37, 100, 37, 37}}},
      {"above the maximum shows full", {{'m', 10, 10, 0, 0}, {'p', 11, 10, 10, 100}}},
      {"below 0 shows empty", {{'p', 50, 100, 50, 50}, {'p', -5, 100, 0, 0}}},
      {"a new maximum below the position pulls it down",
       {{'p', 80, 100, 80, 80}, {'m', 40, 40, 40, 100}, {'m', 200, 200, 40, 20}}},
      {"a maximum of 0 shows empty", {{'p', 50, 100, 50, 50}, {'m', 0, 0, 0, 0}, {'p', 3, 0, 0, 0}}},
      {"whole per cent, cut down", {{'m', 3, 3, 0, 0}, {'p', 2, 3, 2, 66}}},
      {"large values do not overflow", {{'m', 2147483647, 2147483647, 0, 0}, {'p', 2147483646, 2147483647, 2147483646, 99}}},
  };
  // Each case starts from a new gauge, so a case's steps see only its own earlier steps.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGauge gauge;
    for (const Step& step : c.steps) {
      if (step.what == 'm')
        gauge.SetMaxValue(step.value);
      else
        gauge.SetProgress(step.value);
      EXPECT_EQ(gauge.MaxValue(), step.maximum);
      EXPECT_EQ(gauge.Progress(), step.position);
      EXPECT_EQ(gauge.PercentDone(), step.percent);
    }
  }
}

TEST_F(GaugeTest, ANegativeMaximumIsRefusedAndTheOldOneKept) {
  TGauge gauge;
  gauge.SetMaxValue(500);
  gauge.SetProgress(200);
  // The refused call throws with the range text and changes neither the maximum nor the position.
  test::ExpectErrorText<EInvalidOperation>([&] { gauge.SetMaxValue(-1); }, "Value must be between 0 and 2147483647");
  EXPECT_EQ(gauge.MaxValue(), 500);
  EXPECT_EQ(gauge.Progress(), 200);
}

// Counts the pixels of each colour in a row of the drawn gauge.
std::string Row(const QImage& image, int y) {
  std::string text;
  for (int x = 0; x < image.width(); ++x) {
    const QColor c = image.pixelColor(x, y);
    // F is the fill colour red, B the background blue, W the window's green showing through, and ?
    // anything else.
    text += c == QColor(Qt::red) ? 'F' : c == QColor(Qt::blue) ? 'B' : c == QColor(Qt::green) ? 'W' : '?';
  }
  return text;
}

TEST_F(GaugeTest, DrawsTheFillOverTheBackgroundWithoutBorderOrText) {
  TGauge gauge;
  gauge.resize(20, 6);
  gauge.SetBackColor(0xFF0000);  // blue, $00BBGGRR
  gauge.SetForeColor(0x0000FF);  // red
  gauge.SetMaxValue(100);
  gauge.SetProgress(37);
  QImage image = gauge.grab().toImage();
  for (int y = 0; y < 6; ++y) EXPECT_EQ(Row(image, y), "FFFFFFFBBBBBBBBBBBBB") << y;  // 20 * 37 % = 7.4

  gauge.SetProgress(100);
  image = gauge.grab().toImage();
  EXPECT_EQ(Row(image, 0), std::string(20, 'F'));
  EXPECT_EQ(Row(image, 5), std::string(20, 'F'));

  gauge.SetMaxValue(0);
  image = gauge.grab().toImage();
  EXPECT_EQ(Row(image, 3), std::string(20, 'B')) << "a maximum of 0 shows empty";
}

TEST_F(GaugeTest, ClNoneLetsTheWindowShowThrough) {
  QWidget window;
  window.resize(30, 10);
  window.setStyleSheet("background: rgb(0, 255, 0)");
  auto* gauge = new TGauge(&window);
  gauge->setGeometry(0, 0, 10, 4);
  gauge->SetBackColor(clNone);
  gauge->SetForeColor(0x0000FF);
  gauge->SetProgress(50);
  const QImage image = window.grab().toImage();
  // The 10-pixel gauge at 50 per cent fills 5 pixels. The other 5 show the window's green because
  // no background is painted.
  EXPECT_EQ(Row(image, 1).substr(0, 10), "FFFFFWWWWW");
}

}  // namespace
}  // namespace qy::ui
