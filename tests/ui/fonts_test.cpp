/*
 * Checks the point-to-pixel conversion at 96 dots per inch and the window fonts built on it: a
 * face list that falls back through a fixed table, and a point setter that ignores zero.
 */
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

TEST(PointsToPixels, TakesAPointAt96Dpi) {
  const struct {
    int points, pixels;
  } cases[] = {{8, 11}, {9, 12}, {10, 13}, {11, 15}, {12, 16}, {14, 19}, {72, 96}, {-8, 11}, {0, 0}, {1, 1}};
  // The conversion rounds to the nearest pixel from the magnitude: 8 points is 8 × 96 / 72 =
  // 10.67, which gives 11, and -8 gives 11 too.
  for (const auto& c : cases) EXPECT_EQ(PointsToPixels(c.points), c.pixels) << c.points;
}

TEST(WindowFont, AMissingFaceFallsBackThroughTheTable) {
  testing::TestApplication();
  const QFont font = WindowFont("MS Sans Serif", 8);
  EXPECT_EQ(font.families(),
            (QStringList{"MS Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"}));
  EXPECT_EQ(font.pixelSize(), 11);
  // This machine has none of the Windows faces: the face drawn is one of the table's.
  const QString drawn = QFontInfo(font).family();
  EXPECT_TRUE(FallbackFaces().contains(drawn)) << drawn.toStdString();
  EXPECT_EQ(QFontInfo(font).pixelSize(), 11);
}

TEST(SetFontPoints, ASizeOfNoPixelsLeavesTheFont) {
  QFont font = WindowFont("Tahoma", 10);
  SetFontPoints(font, 0);
  EXPECT_EQ(font.pixelSize(), 13);
}

}  // namespace
}  // namespace qy::ui
