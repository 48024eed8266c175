// The picture button: an image control that shows one of three pictures
// according to whether the mouse is over it and whether the left button is
// held down on it, and that clicks as the image control does.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>

#include "ui/image.h"

class QEnterEvent;

namespace qy::ui {

// The platform's mouse message record: number, key flags, the cursor position
// in the control's client coordinates (signed 16-bit), result.
struct TWMMouse {
  std::uint32_t Msg = 0;
  std::uint32_t Keys = 0;
  std::int16_t XPos = 0;
  std::int16_t YPos = 0;
  std::intptr_t Result = 0;
};

using TOnMouseEvent = std::function<void(TWMMouse Msg)>;

inline constexpr std::uint32_t CM_MOUSEENTER = 0xB013;
inline constexpr std::uint32_t CM_MOUSELEAVE = 0xB014;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;

inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;

class TImgBtn : public TImage {
 public:
  explicit TImgBtn(QWidget* parent = nullptr);

  // The normal picture. Writing it shows it at once, in every state, and keeps
  // a copy.
  const QImage& Pic() const { return FPic; }
  void SetPic(const QImage& picture);
  // The pressed and the hover picture. Writing them, or loading into the
  // owned pictures, changes what the next state change shows, not the screen.
  QImage& PicDown() { return FPicDown; }
  const QImage& PicDown() const { return FPicDown; }
  void SetPicDown(const QImage& picture) { FPicDown = picture; }
  QImage& PicUp() { return FPicUp; }
  const QImage& PicUp() const { return FPicUp; }
  void SetPicUp(const QImage& picture) { FPicUp = picture; }

  // When false the button behaves as a plain image that still clicks.
  bool Supported() const { return FSupported; }
  void SetSupported(bool supported) { FSupported = supported; }

  bool MouseIn() const { return FMouseIn; }
  bool Pressed() const { return FPressed; }

  TOnMouseEvent OnMouseEnter;
  TOnMouseEvent OnMouseLeave;
  TOnMouseEvent OnMouseDown;
  TOnMouseEvent OnMouseUp;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  // The second press of a double-click is left to the base: no PicDown and no
  // OnMouseDown for it.

 private:
  void HandleMouseEnter(const TWMMouse& message);
  void HandleMouseLeave(const TWMMouse& message);
  void HandleLButtonDown(QMouseEvent* event);
  void HandleLButtonUp(QMouseEvent* event);

  // Turns where the mouse is into the enter and leave notifications, once per
  // change: the window system reports crossings only while no button is held,
  // so during a press the moves tell them.
  void NoticeMouseOver(bool over);
  void Show(const QImage& picture) { SetPicture(picture); }

  bool FMouseIn = false;
  bool FPressed = false;
  QImage FPic;
  QImage FPicDown;
  QImage FPicUp;
  bool FSupported = true;
  bool over_ = false;
};

}  // namespace qy::ui
