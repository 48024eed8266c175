/*
 * Forwards reading, seeking and size straight to the target stream; only Write goes through the
 * meter, which sees each block before the target does, so a block the meter throws on is never
 * written.
 */
#include "common/metered_sink.h"

#include <utility>

namespace qy {

TMeteredSink::TMeteredSink(TStream& target, TMeter meter)
    : target_(target), meter_(std::move(meter)) {}

std::size_t TMeteredSink::Write(const void* buffer, std::size_t count) {
  meter_(static_cast<const char*>(buffer), count);
  target_.WriteBuffer(buffer, count);
  return count;
}

std::size_t TMeteredSink::Read(void* buffer, std::size_t count) { return target_.Read(buffer, count); }

std::int64_t TMeteredSink::Seek(std::int64_t offset, SeekOrigin origin) {
  return target_.Seek(offset, origin);
}

std::int64_t TMeteredSink::Size() { return target_.Size(); }

}  // namespace qy
