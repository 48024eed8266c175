// Bit-level reading and writing of byte buffers, most significant bit first
// (the order bzip2 streams use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/stream.h"

namespace qy {

// The count bits (at most 56) that start at bit position bit of data. The
// bytes they lie in must exist.
std::uint64_t ReadBitsAt(const std::uint8_t* data, std::uint64_t bit, unsigned count);

// Writes bits one after another onto a stream, in large writes.
class TBitWriter {
 public:
  explicit TBitWriter(TStream& out) : out_(out) {}

  // The low count bits (at most 56) of value.
  void Put(std::uint64_t value, unsigned count);
  void PutBytes(const void* data, std::size_t size);
  // count bits of data from bit position firstBit on; every byte they touch must exist.
  void PutBits(const std::uint8_t* data, std::uint64_t firstBit, std::uint64_t count);
  // Fills the last byte with zero bits and writes out everything held.
  void Finish();

 private:
  void PutAlignedBits(const std::uint8_t* data, std::uint64_t firstBit, std::uint64_t count);
  void WriteOutWhenFull();

  TStream& out_;
  std::vector<std::uint8_t> bytes_;  // whole bytes not yet written
  std::uint32_t pending_ = 0;        // bits of the byte being filled, in its low bits
  unsigned pendingCount_ = 0;        // 0..7
};

}  // namespace qy
