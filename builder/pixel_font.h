// A window font given in pixels, as the builder's forms name some of theirs.
#pragma once

#include <QFont>
#include <QString>

#include "ui/fonts.h"

namespace qy::builder {

// The face (with the fallback faces) at a size in pixels.
inline QFont PixelFont(const QString& face, int pixels) {
  QFont font;
  ui::SetFontFace(font, face);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace qy::builder
