/*
 * A progress gauge widget whose setters clamp the position into 0..maximum, store colours and
 * schedule a repaint. Painting fills the whole rect with the back colour, then a left-aligned
 * strip whose width is the whole-percent share of the width.
 */
#include "ui/gauge.h"

#include <QPainter>
#include <limits>
#include <string>

#include "common/errors.h"
#include "ui/colours.h"

namespace qy::ui {

namespace {

constexpr int kMinValue = 0;
constexpr int kDefaultSide = 100;

}  // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  resize(kDefaultSide, kDefaultSide);
  setAttribute(Qt::WA_NoMousePropagation);
}

void TGauge::SetProgress(int value) {
  if (value < kMinValue) value = kMinValue;
  if (value > FMaxValue) value = FMaxValue;
  if (value == FCurValue) return;
  FCurValue = value;
  update();
}

void TGauge::SetMaxValue(int value) {
  if (value == FMaxValue) return;
  if (value < kMinValue)
    throw EInvalidOperation("Value must be between " + std::to_string(kMinValue) + " and " +
                            std::to_string(std::numeric_limits<int>::max()));
  FMaxValue = value;
  if (FCurValue > value) FCurValue = value;
  update();
}

int TGauge::PercentDone() const {
  if (FMaxValue == kMinValue) return 0;
  // long long keeps position*100 from overflowing int for large maximums; integer division
  // truncates, so 1 of 3 gives 33.
  return static_cast<int>(static_cast<long long>(FCurValue - kMinValue) * 100 / (FMaxValue - kMinValue));
}

void TGauge::SetBackColor(TColor color) {
  FBackColor = color;
  update();
}

void TGauge::SetForeColor(TColor color) {
  FForeColor = color;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), ToQColor(FBackColor, colours, Qt::white));
  // The strip follows the truncated percent rather than the exact ratio, so a width of 250 at 33%
  // fills 82 pixels; 0% paints no strip at all.
  const int filled = static_cast<int>(static_cast<long long>(width()) * PercentDone() / 100);
  if (filled > 0) painter.fillRect(QRect(0, 0, filled, height()), ToQColor(FForeColor, colours, Qt::black));
}

}  // namespace qy::ui
