// The shape of a skinned window: the pixels of its background bitmap that do
// not have the colour of the bitmap's top-left pixel.
#pragma once

#include <QImage>
#include <QRegion>

class QWidget;

namespace qy::ui {

// The region, in window coordinates, of the bitmap's pixels whose 24-bit
// colour differs from that of pixel (0, 0); built from the runs of kept
// pixels of each row. Empty for a bitmap of one colour or of no pixels.
QRegion WindowShape(const QImage& background);

// Gives the window the shape of its background. An empty shape hides the
// whole window: it becomes a region that lies outside the window, since an
// empty mask would show all of it.
void ApplyWindowShape(QWidget& window, const QImage& background);

}  // namespace qy::ui
