// The class library's progress gauge as the windows use it: a horizontal bar
// with minimum 0, no border and no percentage text.
#pragma once

#include <QWidget>

#include "ui/conversions.h"

class QPaintEvent;

namespace qy::ui {

class TGauge : public QWidget {
 public:
  explicit TGauge(QWidget* parent = nullptr);

  // The position is held within 0 and the maximum.
  int Progress() const { return FCurValue; }
  void SetProgress(int value);
  // A new maximum below the position pulls the position down to it; a
  // maximum below 0 raises EInvalidOperation and the old one stays.
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int value);
  // Whole per cent of the maximum that the position reaches; 0 for a maximum of 0.
  int PercentDone() const;

  // The unfilled part's colour and the fill colour.
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor color);
  TColor ForeColor() const { return FForeColor; }
  void SetForeColor(TColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FMaxValue = 100;
  int FCurValue = 0;
  TColor FBackColor = clWhite;
  TColor FForeColor = clBlack;
};

}  // namespace qy::ui
