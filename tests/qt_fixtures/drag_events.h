// Drag-and-drop events sent to a drop target as the window system delivers
// them during a drag, for the window tests: a test needs no real drag.
#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace qy::testing {

// Each returns whether the target accepted the event.
inline bool SendDragEnter(QWidget& target, QPoint at, const QMimeData& data) {
  QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
  return event.isAccepted();
}

inline bool SendDragMove(QWidget& target, QPoint at, const QMimeData& data) {
  QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
  return event.isAccepted();
}

inline void SendDragLeave(QWidget& target) {
  QDragLeaveEvent event;
  QApplication::sendEvent(&target, &event);
}

inline bool SendDrop(QWidget& target, QPoint at, const QMimeData& data) {
  QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
  return event.isAccepted();
}

}  // namespace qy::testing
