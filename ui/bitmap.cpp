/*
 * Turns bitmap file bytes, given directly or read from a pack file entry, into a QImage. The bytes
 * are wrapped in a read-only buffer without a copy, checked for the BM signature, sized from the
 * header and only then decoded by Qt's BMP reader. Every rejection raises the same
 * EInvalidGraphic.
 */
#include "ui/bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <limits>

#include "common/errors.h"
#include "common/pack_file.h"
#include "common/stream.h"

namespace qy::ui {

namespace {

EInvalidGraphic InvalidBitmap() { return EInvalidGraphic("Bitmap image is not valid"); }

}  // namespace

QImage LoadBitmap(const std::string& data) {
  if (data.empty()) return QImage();
  if (data.compare(0, 2, "BM") != 0) throw InvalidBitmap();
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw InvalidBitmap();
  // fromRawData does not copy, so the string must outlive bytes, buffer and reader; all of them
  // are locals here.
  QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  reader.setAllocationLimit(kMaxBitmapMegabytes);
  // The header's size is looked at before any pixel is decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxBitmapSide || size.height() > kMaxBitmapSide) throw InvalidBitmap();
  QImage image = reader.read();
  if (image.isNull()) throw InvalidBitmap();
  return image;
}

QImage LoadBitmapEntry(const std::string& packFile, const std::string& entry) {
  return LoadBitmap(ReadPackEntry(packFile, entry));
}

}  // namespace qy::ui
