// The one way from a worker to a window: a message sent synchronously.
#pragma once

#include <cstdint>

namespace qy::platform {

using TMessageParam = std::intptr_t;  // wide enough for the address of a text

class TMessageTarget {
 public:
  virtual ~TMessageTarget() = default;
  // Has the window's handler run the message and returns the handler's result.
  // It returns only after the handler ran (on the window's own thread), so a
  // text behind lParam only has to live until the call returns; the handler
  // copies what it keeps. Messages of one sender are handled in sending order.
  // Once the window has asked its run to stop, every message (one waiting to
  // be handled included) is answered at once with the result its handler
  // would give, and no handler runs: the window may be half gone. The target
  // outlives the runs that send to it.
  virtual TMessageParam Send(std::uint32_t message, std::uint32_t wParam, TMessageParam lParam) = 0;
};

}  // namespace qy::platform
