// Colour values of the class library as Qt draws them.
#pragma once

#include <QColor>
#include <QPalette>

#include "ui/conversions.h"

namespace qy::ui {

// $00BBGGRR becomes the RGB colour; a system colour ($FF0000xx and any other
// negative value, by its low byte) the matching role of the palette; clNone
// draws nothing (transparent); clDefault is the control's own default colour.
// Any other value counts by its low 24 bits, as the screen takes it.
QColor ToQColor(TColor color, const QPalette& palette, const QColor& defaultColour);

}  // namespace qy::ui
