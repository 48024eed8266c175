// A stream that shows every block written to it to a meter before it passes
// the block on: the meter raises to refuse data that would go too far (an
// unpacked entry or an update list that outgrows its limit).
#pragma once

#include <cstddef>
#include <functional>

#include "common/stream.h"

namespace qy {

class TMeteredSink : public TStream {
 public:
  using TMeter = std::function<void(const char* data, std::size_t size)>;
  TMeteredSink(TStream& target, TMeter meter);

  // Metered, then written whole to the target; a block the meter refuses is
  // not written at all.
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Reading, seeking and the size are the target's own.
  std::size_t Read(void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;

 private:
  TStream& target_;
  TMeter meter_;
};

}  // namespace qy
