/*
 * Turns QImages into the bytes of a BMP file for tests, and draws the one-colour and checkerboard
 * pictures that are fed to it.
 */
#include "qt_fixtures/bitmap_bytes.h"

#include <QBuffer>
#include <QByteArray>

namespace qy::testing {

std::string BitmapBytes(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Converting to RGB888 first makes the saved BMP 24-bit whatever the source format. save writes
  // through buffer into bytes.
  picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return bytes.toStdString();
}

QImage SolidPicture(int width, int height, QColor colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

QImage Checkerboard(int side) {
  QImage picture(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y) {
    // In Format_RGB32 each pixel of a scan line is one QRgb, so x indexes pixels. An even x+y is
    // magenta: (0,0) is magenta and (1,0) is black.
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < side; ++x) line[x] = (x + y) % 2 == 0 ? qRgb(255, 0, 255) : qRgb(0, 0, 0);
  }
  return picture;
}

}  // namespace qy::testing
