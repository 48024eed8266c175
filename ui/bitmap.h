// Bitmap pictures from Windows bitmap file data.
#pragma once

#include <QImage>
#include <string>

namespace qy::ui {

// What a skin's picture may be: no side longer than a screen shows, and the
// decoded picture within a memory budget.
inline constexpr int kMaxBitmapSide = 8192;
inline constexpr int kMaxBitmapMegabytes = 128;

// Empty data gives an empty picture (0 x 0, null); data that does not begin
// with "BM", that holds no picture Qt can read, or one larger than the bounds
// above, raises EInvalidGraphic "Bitmap image is not valid".
QImage LoadBitmap(const std::string& data);

// The named entry of a pack file loaded as a bitmap: a missing entry gives an
// empty picture; the pack reader's errors and the bitmap's reach the caller.
QImage LoadBitmapEntry(const std::string& packFile, const std::string& entry);

}  // namespace qy::ui
