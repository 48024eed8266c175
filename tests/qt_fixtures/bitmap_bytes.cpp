#include "qt_fixtures/bitmap_bytes.h"

#include <QBuffer>
#include <QByteArray>

namespace qy::testing {

std::string BitmapBytes(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return bytes.toStdString();
}

QImage SolidPicture(int width, int height, QColor colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

}  // namespace qy::testing
