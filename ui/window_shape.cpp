#include "ui/window_shape.h"

#include <QWidget>
#include <vector>

namespace qy::ui {

namespace {

struct TRun {
  int Left;
  int Right;  // excluded
  bool operator==(const TRun&) const = default;
};

// The runs of pixels of a row whose colour is not the cut-away colour.
std::vector<TRun> KeptRuns(const QRgb* line, int width, QRgb cut) {
  std::vector<TRun> runs;
  int x = 0;
  while (x < width) {
    while (x < width && (line[x] & RGB_MASK) == cut) ++x;
    if (x == width) break;
    const int left = x;
    while (x < width && (line[x] & RGB_MASK) != cut) ++x;
    runs.push_back({left, x});
  }
  return runs;
}

}  // namespace

QRegion WindowShape(const QImage& background) {
  if (background.isNull() || background.width() == 0 || background.height() == 0) return QRegion();
  const QRect whole(0, 0, background.width(), background.height());
  const QImage image = background.convertToFormat(QImage::Format_RGB32);
  const QRgb cut = image.pixel(0, 0) & RGB_MASK;

  // Rows with the same runs follow each other as one band of rectangles of one
  // top and one height: the form QRegion takes whole, sorted by top, then left.
  std::vector<QRect> rects;
  std::vector<TRun> bandRuns;
  int bandTop = 0;
  auto closeBand = [&](int bottom) {
    for (const TRun& run : bandRuns) rects.emplace_back(run.Left, bandTop, run.Right - run.Left, bottom - bandTop);
  };
  for (int y = 0; y < image.height(); ++y) {
    std::vector<TRun> runs =
        KeptRuns(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width(), cut);
    if (y > 0 && runs == bandRuns) continue;
    closeBand(y);
    // A shape of too many pieces is no outline the window system can take:
    // the window keeps its plain rectangle.
    if (rects.size() + runs.size() > kMaxShapeRects) return QRegion(whole);
    bandRuns = std::move(runs);
    bandTop = y;
  }
  closeBand(image.height());

  QRegion shape;
  if (!rects.empty()) shape.setRects(rects.data(), static_cast<int>(rects.size()));
  return shape;
}

void ApplyWindowShape(QWidget& window, const QImage& background) {
  QRegion shape = WindowShape(background);
  if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
  window.setMask(shape);
}

}  // namespace qy::ui
