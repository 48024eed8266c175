// The shape of a skinned window: the pixels of its background bitmap that do
// not have the colour of the bitmap's top-left pixel.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstddef>

class QWidget;

namespace qy::ui {

// The most rectangles a shape is made of: one request to the window system
// carries them all, and its length is bounded.
inline constexpr std::size_t kMaxShapeRects = 16384;

// The region, in window coordinates, of the bitmap's pixels whose 24-bit
// colour differs from that of pixel (0, 0); built from the runs of kept
// pixels of each row, rows with the same runs merged into one band. Empty for
// a bitmap of one colour or of no pixels; the bitmap's whole rectangle when
// the region would take more than kMaxShapeRects rectangles.
QRegion WindowShape(const QImage& background);

// Gives the window the shape of its background. An empty shape hides the
// whole window: it becomes a region that lies outside the window, since an
// empty mask would show all of it.
void ApplyWindowShape(QWidget& window, const QImage& background);

}  // namespace qy::ui
