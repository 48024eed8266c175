// Windows bitmap files made from pictures drawn in a test.
#pragma once

#include <QColor>
#include <QImage>
#include <string>

namespace qy::testing {

// The picture as the bytes of a 24-bit BMP file.
std::string BitmapBytes(const QImage& picture);
// A picture of one colour.
QImage SolidPicture(int width, int height, QColor colour);
// A checkerboard of single pixels, magenta (a skin's transparent colour) and
// black: each row has runs of its own, so its exact shape takes one rectangle
// per magenta pixel.
QImage Checkerboard(int side);

}  // namespace qy::testing
