#include "ui/bitmap.h"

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
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()),
                          "BMP"))
    throw InvalidBitmap();
  return image;
}

QImage LoadBitmapEntry(const std::string& packFile, const std::string& entry) {
  return LoadBitmap(ReadPackEntry(packFile, entry));
}

}  // namespace qy::ui
