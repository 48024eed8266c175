/*
 * An image control that keeps the assigned picture and a prepared copy for painting. The copy has
 * the bottom-left colour cleared when transparency is on, and it is rebuilt whenever the picture
 * or that flag changes. Painting draws the copy at the origin or scaled to the rect. The mouse
 * handlers accept every event and turn a left press followed by a release inside the bounds into
 * OnClick.
 */
#include "ui/image.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace qy::ui {

namespace {

constexpr int kDefaultSide = 105;

// The picture with every pixel of the bottom-left pixel's colour made clear.
QImage WithoutBottomLeftColour(const QImage& picture) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  // The key is compared without alpha, so a pixel that matches only in red, green and blue is
  // cleared as well, whatever its alpha.
  const QRgb key = image.pixel(0, image.height() - 1) & RGB_MASK;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & RGB_MASK) == key) line[x] = 0;
  }
  return image;
}

}  // namespace

QPoint ClientPosition(const QMouseEvent& event) {
  const QPointF at = event.position();
  // Flooring rather than truncating puts a fractional position just left of or above the control
  // at -1, outside rect(), instead of at 0.
  return QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  resize(kDefaultSide, kDefaultSide);
  setAttribute(Qt::WA_NoMousePropagation);
}

void TImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  PrepareDrawing();
}

void TImage::SetTransparent(bool transparent) {
  FTransparent = transparent;
  PrepareDrawing();
}

void TImage::SetStretch(bool stretch) {
  FStretch = stretch;
  update();
}

void TImage::PrepareDrawing() {
  drawn_ = FTransparent && !FPicture.isNull() ? WithoutBottomLeftColour(FPicture) : FPicture;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (drawn_.isNull()) return;
  QPainter painter(this);
  if (FStretch) painter.drawImage(rect(), drawn_);
  else painter.drawImage(0, 0, drawn_);
}

void TImage::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) clickArmed_ = true;
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) clickArmed_ = false;
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !clickArmed_) return;
  clickArmed_ = false;
  if (rect().contains(ClientPosition(*event)) && OnClick) OnClick();
}

void TImage::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

}  // namespace qy::ui
