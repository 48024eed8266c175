/*
 * Tests LoadBitmap, which decodes BMP bytes into a QImage. It must keep every pixel's colour and
 * give a null, 0 x 0 picture for empty data. Data that is not a valid bitmap raises
 * EInvalidGraphic with "Bitmap image is not valid". A width or height over kMaxBitmapSide is
 * refused from the header alone, while a picture exactly at that side still loads. LoadBitmapEntry
 * reads a named entry from a skin pack, matching names exactly, and gives a null picture when none
 * matches.
 */
#include "ui/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "fixtures/skin_pack.h"
#include "qt_fixtures/bitmap_bytes.h"
#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

using testing::BitmapBytes;

// Returns the text of an EInvalidGraphic, or "(no error)" when loading succeeds. Exceptions of any
// other type pass through and fail the test.
std::string LoadError(const std::string& data) {
  try {
    LoadBitmap(data);
  } catch (const EInvalidGraphic& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(LoadBitmap, ReadsTheBitmapFilesPixels) {
  testing::TestApplication();
  QImage picture(3, 2, QImage::Format_RGB32);
  const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                              {qRgb(1, 2, 3), qRgb(250, 251, 252), qRgb(128, 64, 32)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.setPixel(x, y, colours[y][x]);
  const std::string bytes = BitmapBytes(picture);
  ASSERT_EQ(bytes.substr(0, 2), "BM");

  const QImage loaded = LoadBitmap(bytes);
  ASSERT_EQ(loaded.size(), QSize(3, 2));
  // Only the red, green and blue bits are compared, through RGB_MASK, so the alpha byte of the
  // loaded format does not matter.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(loaded.pixel(x, y) & RGB_MASK, colours[y][x] & RGB_MASK) << x << "," << y;
}

TEST(LoadBitmap, EmptyDataIsAnEmptyPicture) {
  const QImage picture = LoadBitmap("");
  EXPECT_TRUE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(0, 0));
}

TEST(LoadBitmap, DataThatIsNoBitmapRaisesTheGraphicError) {
  testing::TestApplication();
  const std::string good = BitmapBytes(testing::SolidPicture(4, 4, Qt::red));
  // The bad inputs are foreign signatures, a lone "B", a lower-case "bm" on a good body, a bare
  // "BM", the first 14 bytes of a good file, and "BM" followed by 60 bytes of 0xff.
  for (const std::string& data :
       {std::string("GIF89a"), std::string("B"), std::string("bm") + good.substr(2), std::string("\x89PNG\r\n"),
        std::string("BM"), good.substr(0, 14), std::string("BM") + std::string(60, '\xff')}) {
    EXPECT_EQ(LoadError(data), "Bitmap image is not valid") << data.size() << " bytes";
  }
}

// A picture larger than a screen shows is refused from its header, before
// its pixels take any memory: one of 60000 x 60000 pixels (14 GB decoded)
// claims it in a few bytes. One at the bounds' edge still loads.
TEST(LoadBitmap, PicturesLargerThanAScreenShowsAreRefused) {
  testing::TestApplication();
  std::string header = BitmapBytes(testing::SolidPicture(4, 4, Qt::red));
  const auto claim = [&](std::int32_t width, std::int32_t height) {
    std::string bytes = header;
    // In the BMP info header the width is stored at byte 18 and the height at byte 22. Only those
    // fields are overwritten, so the rest of the small file stays valid.
    std::memcpy(&bytes[18], &width, 4);
    std::memcpy(&bytes[22], &height, 4);
    return bytes;
  };
  for (const auto& [width, height] : {std::pair{60000, 60000}, std::pair{kMaxBitmapSide + 1, 1},
                                      std::pair{1, kMaxBitmapSide + 1}, std::pair{8000, 8000}}) {
    EXPECT_EQ(LoadError(claim(width, height)), "Bitmap image is not valid") << width << " x " << height;
  }
  const QImage edge = LoadBitmap(BitmapBytes(testing::SolidPicture(kMaxBitmapSide, 2, Qt::blue)));
  EXPECT_EQ(edge.size(), QSize(kMaxBitmapSide, 2));
}

TEST(LoadBitmapEntry, ReadsAnEntryAndGivesAnEmptyPictureForAMissingOne) {
  testing::TestApplication();
  test::Sandbox sandbox;
  const std::string pack = test::WriteSkinPack(
      sandbox, "skin.skn", {{"cl_normal.bmp", BitmapBytes(testing::SolidPicture(5, 3, Qt::blue))}});
  const QImage picture = LoadBitmapEntry(pack, "cl_normal.bmp");
  EXPECT_EQ(picture.size(), QSize(5, 3));
  EXPECT_EQ(QColor(picture.pixel(2, 1)), QColor(Qt::blue));
  // Matching is case-sensitive, so a name that differs only in letter case gives a null picture,
  // not an error.
  EXPECT_TRUE(LoadBitmapEntry(pack, "CL_Normal.bmp").isNull()) << "entry names match exactly";
}

}  // namespace
}  // namespace qy::ui
