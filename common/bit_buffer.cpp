/*
 * Packs bits most significant first into a byte buffer. TBitWriter gathers a partial byte in
 * pending_, appends full bytes to bytes_, and writes bytes_ to out_ once it reaches kWriteOutSize.
 * Finish pads the partial byte with zeros and writes what is left, so output is complete only
 * after it.
 */
#include "common/bit_buffer.h"

#include <algorithm>
#include <cstring>

namespace qy {

namespace {
constexpr std::size_t kWriteOutSize = 1 << 20;
}  // namespace

// Example: bit 5, count 6 loads 2 bytes (16 bits), shifts right by 16 - 5 - 6 = 5 and keeps the
// low 6 bits. skip + count must fit in 64 bits, and count must stay below 64.
std::uint64_t ReadBitsAt(const std::uint8_t* data, std::uint64_t bit, unsigned count) {
  if (count == 0) return 0;
  const std::uint8_t* byte = data + bit / 8;
  const unsigned skip = static_cast<unsigned>(bit % 8);
  const unsigned bytes = (skip + count + 7) / 8;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = (value << 8) | byte[i];
  value >>= bytes * 8 - skip - count;
  return value & ((std::uint64_t{1} << count) - 1);
}

void TBitWriter::Put(std::uint64_t value, unsigned count) {
  while (count > 0) {
    // take is at most the room left in the pending byte, so pending_ never holds more than 8 bits.
    const unsigned take = std::min(count, 8 - pendingCount_);
    const auto bits = static_cast<std::uint32_t>((value >> (count - take)) & ((1u << take) - 1));
    pending_ = (pending_ << take) | bits;
    pendingCount_ += take;
    count -= take;
    if (pendingCount_ == 8) {
      bytes_.push_back(static_cast<std::uint8_t>(pending_));
      pending_ = 0;
      pendingCount_ = 0;
    }
  }
  WriteOutWhenFull();
}

void TBitWriter::PutBytes(const void* data, std::size_t size) {
  PutBits(static_cast<const std::uint8_t*>(data), 0, std::uint64_t{size} * 8);
}

void TBitWriter::PutBits(const std::uint8_t* data, std::uint64_t firstBit, std::uint64_t count) {
  // Complete the byte being filled; the rest then goes in whole bytes.
  if (pendingCount_ != 0) {
    const unsigned head = static_cast<unsigned>(std::min<std::uint64_t>(count, 8 - pendingCount_));
    Put(ReadBitsAt(data, firstBit, head), head);
    firstBit += head;
    count -= head;
  }
  if (count > 0) PutAlignedBits(data, firstBit, count);
  WriteOutWhenFull();
}

// Called only with no pending bits, so whole bytes are appended straight to bytes_.
void TBitWriter::PutAlignedBits(const std::uint8_t* data, std::uint64_t firstBit,
                                std::uint64_t count) {
  const std::uint8_t* from = data + firstBit / 8;
  const unsigned shift = static_cast<unsigned>(firstBit % 8);
  const std::size_t whole = static_cast<std::size_t>(count / 8);
  const unsigned tail = static_cast<unsigned>(count % 8);
  if (whole == 0) {
    Put(ReadBitsAt(from, shift, tail), tail);
    return;
  }
  const std::size_t at = bytes_.size();
  bytes_.resize(at + whole);
  std::uint8_t* to = bytes_.data() + at;
  // Example with shift 3: to[0] = from[0] << 3 | from[1] >> 5.
  if (shift == 0) {
    std::memcpy(to, from, whole);
  } else {
    // The last whole byte ends inside from[whole], which the bits reach into.
    for (std::size_t i = 0; i < whole; ++i)
      to[i] = static_cast<std::uint8_t>((from[i] << shift) | (from[i + 1] >> (8 - shift)));
  }
  if (tail > 0) Put(ReadBitsAt(from, std::uint64_t{whole} * 8 + shift, tail), tail);
}

void TBitWriter::Finish() {
  // Zero bits fill the last byte, and Put then pushes it to bytes_.
  if (pendingCount_ != 0) Put(0, 8 - pendingCount_);
  if (!bytes_.empty()) out_.WriteBuffer(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void TBitWriter::WriteOutWhenFull() {
  if (bytes_.size() < kWriteOutSize) return;
  out_.WriteBuffer(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace qy
