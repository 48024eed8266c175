/*
 * A plain-text label with no margin or indent whose text colour is set through its palette. When
 * auto-size is on, it is resized to its size hint after each caption change, each setting of the
 * flag and each font change.
 */
#include "ui/label.h"

#include <QApplication>
#include <QEvent>

#include "ui/code_page.h"
#include "ui/colours.h"

namespace qy::ui {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(false);
  setMargin(0);
  setIndent(0);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoMousePropagation);
  // Applies the default colour once, so the palette holds the resolved window-text colour from the
  // start.
  SetFontColor(FFontColor);
}

void TLabel::SetCaption(const std::string& caption) {
  setText(ToQt(caption));
  FitCaption();
}

void TLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  FitCaption();
}

void TLabel::SetCentred(bool centred) {
  setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

void TLabel::SetFontColor(TColor color) {
  FFontColor = color;
  // System colours and the default come from the desktop's palette, never
  // from a colour this label was given before.
  const QPalette desktop = QApplication::palette(this);
  const QColor windowText = ToQColor(clWindowText, desktop, QColor());
  QPalette colours = palette();
  // The desktop's window-text colour is the fallback handed to ToQColor for this colour.
  colours.setColor(QPalette::WindowText, ToQColor(color, desktop, windowText));
  setPalette(colours);
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitCaption();
}

void TLabel::FitCaption() {
  if (FAutoSize) resize(sizeHint());
}

}  // namespace qy::ui
