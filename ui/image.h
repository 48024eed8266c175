// The class library's image control: a control without a window of its own
// that draws its picture at the picture's natural size from its top-left
// corner, clipped to its bounds, or stretched to its bounds.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class QMouseEvent;
class QPaintEvent;

namespace qy::ui {

// The client pixel under the mouse event, as the platform's mouse messages give it.
QPoint ClientPosition(const QMouseEvent& event);

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent = nullptr);

  // The picture on screen. Setting it copies it (the caller keeps its own).
  const QImage& Picture() const { return FPicture; }
  void SetPicture(const QImage& picture);

  // When set, the pixels of the colour of the picture's bottom-left pixel are
  // not drawn, so what lies behind the control shows through them.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);

  // When set, the picture is drawn scaled to the control's bounds instead of
  // at its natural size.
  bool Stretch() const { return FStretch; }
  void SetStretch(bool stretch);

  // Fired by a left-button release inside the bounds when the press began on
  // this control.
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The base's handling of the left button: a press marks a possible click;
  // the second press of a double-click arrives as a double-click of its own
  // and does not; a release inside the bounds after a marked press fires
  // OnClick. The mouse stays captured while the button is held. Presses on
  // the control never reach the window behind it.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void PrepareDrawing();

  QImage FPicture;
  bool FTransparent = false;
  bool FStretch = false;
  QImage drawn_;  // the picture as painted, its transparent pixels cleared
  bool clickArmed_ = false;
};

}  // namespace qy::ui
