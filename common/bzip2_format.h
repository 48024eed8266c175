// The bit-level layout of a bzip2 stream, for working on its blocks one by one:
// "BZh" and a block-size digit, blocks that each begin with a 48-bit marker and
// their CRC, and a 48-bit end marker with the combined CRC, padded to a byte.
// Blocks follow each other bit by bit, without padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stream.h"

namespace qy {

constexpr std::uint64_t kBzBlockMarker = 0x314159265359;
constexpr std::uint64_t kBzEndMarker = 0x177245385090;
constexpr unsigned kBzMarkerBits = 48;
constexpr unsigned kBzCrcBits = 32;
// Where the first block begins: after "BZh" and the digit.
constexpr std::uint64_t kBzFirstBlockBit = 32;

using TBzHeader = std::array<std::uint8_t, 4>;

// The CRC that bzip2 keeps for a block's data.
std::uint32_t BzBlockCrc(const void* data, std::size_t size);
// The stream's CRC after one more block.
constexpr std::uint32_t BzCombineCrc(std::uint32_t combined, std::uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// True for "BZh1".."BZh9".
bool IsBzHeader(const std::uint8_t* bytes, std::size_t size);

enum class TBzMarkerKind { Block, End };
struct TBzMarker {
  std::uint64_t bit;
  TBzMarkerKind kind;
};

// Appends, in order, every block or end marker that starts at a bit position in
// [fromBit, toBit) and lies wholly inside data[0, size). Compressed data can
// hold the same bit patterns by chance: a marker found is only a candidate.
void FindBzMarkers(const std::uint8_t* data, std::size_t size, std::uint64_t fromBit,
                   std::uint64_t toBit, std::vector<TBzMarker>& found);

// A block cut out of a stream that holds nothing else: its bits begin at bit
// kBzFirstBlockBit of stream.
struct TBzOnlyBlock {
  std::string stream;
  std::uint64_t bitCount = 0;
  std::uint32_t crc = 0;
};
// Finds the one block of a stream that libbz2 wrote for one block's data.
TBzOnlyBlock ExtractOnlyBzBlock(std::string stream);
// Compresses size bytes of data with libbz2 (work factor 0) as a stream of its
// own and cuts out its one block; the data must fit one block of blockSize.
TBzOnlyBlock CompressOnlyBzBlock(const std::uint8_t* data, std::size_t size, int blockSize);

// Writes header, the block whose bitCount bits start at firstBit of data, and
// an end marker whose combined CRC is the block's own: a stream of that one
// block, which decodes exactly when the bits are one whole block.
void WrapBzBlock(const TBzHeader& header, const std::uint8_t* data, std::uint64_t firstBit,
                 std::uint64_t bitCount, TStream& out);

// The start of a stream that resumes decoding at a block boundary of another:
// the header and one small block of its own, after which a decoder holds
// combinedCrc as the stream's CRC so far. Its bit length leaves phase (0..7)
// bits in its last byte, so that the other stream's bytes follow unshifted once
// the byte at the boundary is merged in. Decoding it delivers outputBytes of its
// own data first.
struct TBzResumeHead {
  std::vector<std::uint8_t> bytes;  // the last one holds phase bits when phase > 0
  std::size_t outputBytes = 0;
};
TBzResumeHead MakeBzResumeHead(const TBzHeader& header, std::uint32_t combinedCrc, unsigned phase);

}  // namespace qy
