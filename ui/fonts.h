// Fonts of the windows: the class library's faces and point sizes on this
// desktop. Windows are drawn 1:1 with their bitmaps, so a point is taken at
// 96 dpi and a face missing here falls back through one substitution table.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace qy::ui {

// The faces tried, in this order, after a face that this desktop lacks.
const QStringList& FallbackFaces();

// Pixels of a font size in points at 96 dpi, rounded to the nearest pixel
// (8 points are 11 pixels).
int PointsToPixels(int points);

// The face, followed by the fallback faces.
void SetFontFace(QFont& font, const QString& face);
// The size in points, drawn at 96 dpi; the sign is ignored, and a size of 0
// pixels leaves the font's size as it was.
void SetFontPoints(QFont& font, int points);

// A window font: the face (with its fallbacks) at the size in points.
QFont WindowFont(const QString& face, int points);
// A form's own font when none is chosen: MS Sans Serif at 8 points.
QFont FormFont();

}  // namespace qy::ui
