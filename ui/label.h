// The class library's label as the skinned windows use it: plain text drawn
// transparently over what lies behind it, sized to its caption or of a fixed
// width with the text centred.
#pragma once

#include <QLabel>
#include <string>

#include "ui/conversions.h"

class QEvent;

namespace qy::ui {

class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent = nullptr);

  // The caption, bytes of the system code page.
  void SetCaption(const std::string& caption);

  // Sized to its caption (the default): the label grows and shrinks with its
  // caption and font. Otherwise its width stays as set.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool autoSize);
  // The text's place across the label's width.
  void SetCentred(bool centred);

  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor color);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitCaption();

  bool FAutoSize = true;
  TColor FFontColor = clWindowText;
};

}  // namespace qy::ui
