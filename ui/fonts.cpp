/*
 * Builds window fonts from a face and a point size. The face is put first in a family list, ahead
 * of the fixed fallbacks. The size is turned into pixels at a fixed 96 dpi, so text keeps the same
 * size whatever the screen's own resolution.
 */
#include "ui/fonts.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qy::ui {

namespace {

constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;

}  // namespace

const QStringList& FallbackFaces() {
  static const QStringList faces = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("DejaVu Sans")};
  return faces;
}

int PointsToPixels(int points) {
  // Worked example: 8 points give 8*96=768, and (768+36)/72=11 pixels, since adding half of 72
  // rounds to the nearest pixel; the sign is dropped and long long keeps the product from
  // overflowing.
  const long long scaled = std::llabs(static_cast<long long>(points)) * kScreenDpi;
  const long long pixels = (scaled + kPointsPerInch / 2) / kPointsPerInch;
  return static_cast<int>(std::min<long long>(pixels, std::numeric_limits<int>::max()));
}

void SetFontFace(QFont& font, const QString& face) {
  QStringList families{face};
  families += FallbackFaces();
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
}

void SetFontPoints(QFont& font, int points) {
  const int pixels = PointsToPixels(points);
  // Only 0 points give 0 pixels (1 point already gives (96+36)/72=1), and that case leaves the
  // font's size untouched.
  if (pixels > 0) font.setPixelSize(pixels);
}

QFont WindowFont(const QString& face, int points) {
  QFont font;
  SetFontFace(font, face);
  SetFontPoints(font, points);
  return font;
}

QFont FormFont() { return WindowFont(QStringLiteral("MS Sans Serif"), 8); }

}  // namespace qy::ui
