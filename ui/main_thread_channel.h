// The Qt main loop's side of a main-thread channel: a worker's call that finds
// the channel idle posts a high-priority event to this object, and its
// handling serves the calls waiting then. Made on the main thread; one for a
// window's message channel, one for MainThreadCalls (TThread::Synchronize).
#pragma once

#include <QObject>

#include "platform/main_thread_calls.h"

class QEvent;

namespace qy::ui {

class TChannelServer : public QObject {
 public:
  // Hooks itself to the channel's wake; the destructor unhooks it. The channel
  // outlives the server, and the server outlives the runs that call it.
  explicit TChannelServer(platform::TMainThreadChannel& channel, QObject* parent = nullptr);
  ~TChannelServer() override;

 protected:
  bool event(QEvent* event) override;

 private:
  platform::TMainThreadChannel& channel_;
};

}  // namespace qy::ui
