// Mouse and key events sent to a widget as the window system would deliver
// them, for the window tests.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace qy::testing {

inline void SendMouse(QWidget& target, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

inline void Click(QWidget& target, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  SendMouse(target, QEvent::MouseButtonPress, at, button);
  SendMouse(target, QEvent::MouseButtonRelease, at, button);
}

// A press, a release, then the double-click press and its release.
inline void DoubleClick(QWidget& target, QPoint at) {
  Click(target, at);
  SendMouse(target, QEvent::MouseButtonDblClick, at);
  SendMouse(target, QEvent::MouseButtonRelease, at);
}

inline void PressKey(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&target, &release);
}

// Runs the event loop for a while: timers due meanwhile fire.
inline void Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Closes an in-place editor with Return: the view takes the typed text on its
// next turn, which this serves.
inline void CommitEditor(QWidget& editor) {
  PressKey(editor, Qt::Key_Return);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qy::testing
