#include "ui/window_shape.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "qt_fixtures/bitmap_bytes.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

// A picture from rows of characters: '.' the cut-away colour, anything else another.
QImage Picture(const std::vector<const char*>& rows) {
  QImage picture(static_cast<int>(std::strlen(rows[0])), static_cast<int>(rows.size()), QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, rows[y][x] == '.' ? qRgb(255, 0, 255) : qRgb(20, 30 * (rows[y][x] - '0'), 40));
  return picture;
}

// The shape worked out the long way: the whole rectangle less one pixel at a
// time, column by column.
QRegion ShapeByPixels(const QImage& picture) {
  QRegion shape(0, 0, picture.width(), picture.height());
  const QRgb cut = picture.pixel(0, 0) & RGB_MASK;
  for (int x = 0; x < picture.width(); ++x)
    for (int y = 0; y < picture.height(); ++y)
      if ((picture.pixel(x, y) & RGB_MASK) == cut) shape -= QRegion(x, y, 1, 1);
  return shape;
}

std::string Drawing(const QRegion& shape, int width, int height) {
  std::string text;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) text += shape.contains(QPoint(x, y)) ? '#' : '.';
    text += '\n';
  }
  return text;
}

TEST(WindowShape, KeepsEveryPixelThatIsNotTheTopLeftColour) {
  const QImage picture = Picture({
      "..1111..",
      ".122221.",
      "1221.221",  // a hole of the top-left colour inside the picture
      "12211221",
      ".1.11.1.",
  });
  const QRegion shape = WindowShape(picture);
  EXPECT_EQ(Drawing(shape, 10, 6),
            "..####....\n"
            ".######...\n"
            "####.###..\n"
            "########..\n"
            ".#.##.#...\n"
            "..........\n")
      << "nothing outside the bitmap";
  EXPECT_EQ(shape, ShapeByPixels(picture));
}

TEST(WindowShape, OneColourOrNoPixelsGiveAnEmptyShape) {
  EXPECT_TRUE(WindowShape(Picture({"...", "...", "..."})).isEmpty());
  EXPECT_TRUE(WindowShape(QImage()).isEmpty());
  EXPECT_TRUE(WindowShape(QImage(0, 5, QImage::Format_RGB32)).isEmpty());
}

TEST(WindowShape, ComparesColoursWithoutAlphaAndAcrossPixelFormats) {
  QImage picture(3, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, qRgba(10, 20, 30, 255));
  picture.setPixel(1, 0, qRgba(10, 20, 30, 0));  // the same colour, another alpha
  picture.setPixel(2, 0, qRgba(10, 20, 31, 255));
  EXPECT_EQ(Drawing(WindowShape(picture), 3, 1), "..#\n");

  QImage indexed(4, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(9, 9, 9)});
  const int indices[] = {0, 1, 2, 0};  // two palette entries of one colour
  for (int x = 0; x < 4; ++x) indexed.setPixel(x, 0, indices[x]);
  EXPECT_EQ(Drawing(WindowShape(indexed), 4, 1), "..#.\n");
}

TEST(WindowShape, MatchesThePixelByPixelShapeOnNoisyBitmaps) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 20; ++round) {
    QImage picture(37 + round, 23 + round % 5, QImage::Format_RGB32);
    // Mostly kept pixels with runs and holes, and whole rows alike, so that
    // bands of several rows form.
    std::uniform_int_distribution<int> colour(0, 3);
    for (int y = 0; y < picture.height(); ++y) {
      if (y > 0 && random() % 3 == 0) {
        std::memcpy(picture.scanLine(y), picture.scanLine(y - 1), picture.bytesPerLine());
        continue;
      }
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(colour(random) * 60, 0, 0));
    }
    SCOPED_TRACE(round);
    const QRegion fast = WindowShape(picture);
    const QRegion slow = ShapeByPixels(picture);
    EXPECT_EQ(fast, slow);
    EXPECT_EQ(Drawing(fast, picture.width() + 1, picture.height() + 1),
              Drawing(slow, picture.width() + 1, picture.height() + 1));
  }
}

using qy::testing::Checkerboard;

// A checkerboard's exact shape takes one rectangle per kept pixel. A small one
// keeps that shape; a large one (4600 x 4600: 10.6 million rectangles) keeps
// its whole rectangle, found in little time, and a window takes it as its mask.

TEST(WindowShape, AShapeOfTooManyPiecesIsTheWholeRectangle) {
  const QImage small = Checkerboard(120);  // 7200 rectangles
  EXPECT_EQ(WindowShape(small), ShapeByPixels(small));
  EXPECT_LE(static_cast<std::size_t>(WindowShape(small).rectCount()), kMaxShapeRects);

  const QImage large = Checkerboard(4600);
  const auto started = std::chrono::steady_clock::now();
  const QRegion shape = WindowShape(large);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(shape, QRegion(0, 0, 4600, 4600));

  testing::TestApplication();
  QWidget window;
  window.resize(4600, 4600);
  ApplyWindowShape(window, large);
  EXPECT_EQ(window.mask(), QRegion(0, 0, 4600, 4600));
}

TEST(ApplyWindowShape, SetsTheMaskAndHidesAWindowOfOneColourWhole) {
  testing::TestApplication();
  QWidget window;
  window.resize(20, 10);
  const QImage shaped = Picture({"....", ".11.", "...."});
  ApplyWindowShape(window, shaped);
  EXPECT_EQ(window.mask(), QRegion(1, 1, 2, 1));

  ApplyWindowShape(window, Picture({"...", "..."}));
  EXPECT_FALSE(window.mask().isEmpty()) << "an empty mask would show the whole window";
  EXPECT_FALSE(window.mask().intersects(window.rect())) << "no pixel of the window is kept";

  ApplyWindowShape(window, QImage());
  EXPECT_FALSE(window.mask().isEmpty());
  EXPECT_FALSE(window.mask().intersects(QRect(0, 0, 20, 10)));
}

}  // namespace
}  // namespace qy::ui
