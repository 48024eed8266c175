/*
 * A picture button built on the image control. Enter, leave, press and release are turned into
 * platform-style mouse records, and each one swaps among the normal, pressed and hover pictures
 * and fires the matching callback. Crossings are deduplicated through over_. Press and release
 * pass through the base, so clicking still works. Each handler re-checks Supported, and the press
 * and release paths guard against the widget being destroyed by a callback.
 */
#include "ui/img_btn.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>

namespace qy::ui {

namespace {

std::uint32_t KeyFlags(const QMouseEvent& event) {
  std::uint32_t keys = 0;
  const Qt::MouseButtons buttons = event.buttons();
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (event.modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (event.modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

TWMMouse MouseMessage(std::uint32_t number, const QMouseEvent& event) {
  const QPoint at = ClientPosition(event);
  TWMMouse message;
  message.Msg = number;
  message.Keys = KeyFlags(event);
  // The coordinate keeps only its low 16 bits, read as signed, so -1 stays -1 while values above
  // 32767 wrap to negative.
  message.XPos = static_cast<std::int16_t>(static_cast<std::uint16_t>(at.x()));
  message.YPos = static_cast<std::int16_t>(static_cast<std::uint16_t>(at.y()));
  return message;
}

TWMMouse Notification(std::uint32_t number) {
  TWMMouse message;
  message.Msg = number;
  return message;
}

}  // namespace

TImgBtn::TImgBtn(QWidget* parent) : TImage(parent) {}

void TImgBtn::SetPic(const QImage& picture) {
  Show(picture);
  FPic = picture;
}

void TImgBtn::enterEvent(QEnterEvent* event) {
  TImage::enterEvent(event);
  NoticeMouseOver(true);
}

void TImgBtn::leaveEvent(QEvent* event) {
  TImage::leaveEvent(event);
  NoticeMouseOver(false);
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    TImage::mousePressEvent(event);
    return;
  }
  // QPointer detects deletion during the press handling (for example by OnMouseDown), after which
  // no member may be touched.
  QPointer<TImgBtn> alive(this);
  HandleLButtonDown(event);
  // The crossing onto the button, when the window system had not told it
  // yet, arrives after the press.
  if (alive) NoticeMouseOver(rect().contains(ClientPosition(*event)));
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    TImage::mouseReleaseEvent(event);
    return;
  }
  HandleLButtonUp(event);
}

void TImgBtn::mouseMoveEvent(QMouseEvent* event) {
  TImage::mouseMoveEvent(event);
  if (event->buttons() != Qt::NoButton) NoticeMouseOver(rect().contains(ClientPosition(*event)));
}

void TImgBtn::NoticeMouseOver(bool over) {
  // Repeated reports of the same side are dropped, so enter and leave notifications always
  // alternate.
  if (over == over_) return;
  over_ = over;
  if (over)
    HandleMouseEnter(Notification(CM_MOUSEENTER));
  else
    HandleMouseLeave(Notification(CM_MOUSELEAVE));
}

void TImgBtn::HandleMouseEnter(const TWMMouse& message) {
  if (!FSupported) return;
  FMouseIn = true;
  // When the button is still held from a press made on the control, re-entering shows the pressed
  // picture instead of the hover one.
  Show(FPressed ? FPicDown : FPicUp);
  if (OnMouseEnter) OnMouseEnter(message);
}

void TImgBtn::HandleMouseLeave(const TWMMouse& message) {
  if (!FSupported) return;
  FMouseIn = false;
  Show(FPic);
  if (OnMouseLeave) OnMouseLeave(message);
}

void TImgBtn::HandleLButtonDown(QMouseEvent* event) {
  // The base runs first, so the click is armed even when Supported is off.
  TImage::mousePressEvent(event);
  if (!FSupported) return;
  FPressed = true;
  if (FMouseIn) Show(FPicDown);
  if (OnMouseDown) OnMouseDown(MouseMessage(WM_LBUTTONDOWN, *event));
}

void TImgBtn::HandleLButtonUp(QMouseEvent* event) {
  QPointer<TImgBtn> alive(this);
  TImage::mouseReleaseEvent(event);  // fires OnClick, which may close or free the window
  if (!alive || !FSupported) return;
  FPressed = false;
  if (FMouseIn) Show(FPicUp);
  if (OnMouseUp) OnMouseUp(MouseMessage(WM_LBUTTONUP, *event));
}

}  // namespace qy::ui
