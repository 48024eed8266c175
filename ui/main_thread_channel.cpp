/*
 * Connects a channel's wake hook to a private event type posted to this object, so the channel's
 * waiting calls are served inside the event loop of the object's thread.
 */
#include "ui/main_thread_channel.h"

#include <QCoreApplication>
#include <QEvent>

namespace qy::ui {

namespace {

QEvent::Type ServeEvent() {
  // Registered once on first use and shared by every server.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

TChannelServer::TChannelServer(platform::TMainThreadChannel& channel, QObject* parent)
    : QObject(parent), channel_(channel) {
  const QEvent::Type type = ServeEvent();
  channel_.SetWake([this, type] { QCoreApplication::postEvent(this, new QEvent(type), Qt::HighEventPriority); });
}

TChannelServer::~TChannelServer() { channel_.SetWake(nullptr); }

bool TChannelServer::event(QEvent* event) {
  if (event->type() != ServeEvent()) return QObject::event(event);
  channel_.Serve();
  return true;
}

}  // namespace qy::ui
