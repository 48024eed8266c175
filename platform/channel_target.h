// A window's message target that has its handler run on the main thread
// through a main-thread channel, and answers without it once the channel is
// stopped (message_target.h).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/main_thread_calls.h"
#include "platform/message_target.h"

namespace qy::platform {

class TChannelTarget : public TMessageTarget {
 public:
  using THandler = std::function<TMessageParam(std::uint32_t message, std::uint32_t wParam, TMessageParam lParam)>;
  // The result a handler gives for message, without running it.
  using TAnswer = TMessageParam (*)(std::uint32_t message);

  TChannelTarget(TMainThreadChannel& channel, THandler handler, TAnswer stoppedAnswer)
      : channel_(channel), handler_(std::move(handler)), stoppedAnswer_(stoppedAnswer) {}

  TMessageParam Send(std::uint32_t message, std::uint32_t wParam, TMessageParam lParam) override {
    TMessageParam result = 0;
    auto handle = [&] { result = handler_(message, wParam, lParam); };
    return channel_.Call(handle) ? result : stoppedAnswer_(message);
  }

 private:
  TMainThreadChannel& channel_;
  THandler handler_;
  TAnswer stoppedAnswer_;
};

}  // namespace qy::platform
