#include "common/bzip2_format.h"

#include <stdexcept>

#include "common/bit_buffer.h"
#include "common/bzip2_stream.h"

namespace qy {

namespace {

constexpr std::uint64_t kMarkerMask = (std::uint64_t{1} << kBzMarkerBits) - 1;
// A resume head is found within a few tries; the bound only keeps the search finite.
constexpr unsigned kResumeHeadTries = 4096;

struct TCrcTable {
  std::array<std::uint32_t, 256> entries{};
  constexpr TCrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t crc = i << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
      entries[i] = crc;
    }
  }
};
constexpr TCrcTable kCrcTable;

// For each value of the two bytes after a byte where a marker could start: the
// shifts (bit s: a block marker at shift s; bit 8 + s: an end marker) for which
// those bytes are the marker's own. Most values fit none, so most bytes cost
// one look-up.
struct TMarkerFilter {
  std::array<std::uint16_t, 65536> shifts{};
  TMarkerFilter() {
    for (unsigned s = 0; s < 8; ++s) {
      shifts[(kBzBlockMarker >> (24 + s)) & 0xffff] |= static_cast<std::uint16_t>(1u << s);
      shifts[(kBzEndMarker >> (24 + s)) & 0xffff] |= static_cast<std::uint16_t>(1u << (8 + s));
    }
  }
};

const TMarkerFilter& MarkerFilter() {
  static const TMarkerFilter filter;
  return filter;
}

// Eight bytes from at on, big-endian; bytes past size count as zero.
std::uint64_t WindowAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint64_t window = 0;
  for (std::size_t i = at; i < at + 8; ++i) window = (window << 8) | (i < size ? data[i] : 0);
  return window;
}

std::vector<std::uint8_t> WithTail(const std::vector<std::uint8_t>& data, std::uint32_t tail) {
  std::vector<std::uint8_t> bytes = data;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(tail >> shift));
  return bytes;
}

// Four bytes that give data the block CRC target when appended. The CRC is an
// affine function of those 32 bits, and an invertible one: solved over GF(2).
std::uint32_t CrcForgingTail(const std::vector<std::uint8_t>& data, std::uint32_t target) {
  auto crcWith = [&](std::uint32_t tail) {
    const std::vector<std::uint8_t> bytes = WithTail(data, tail);
    return BzBlockCrc(bytes.data(), bytes.size());
  };
  const std::uint32_t base = crcWith(0);
  struct TPivot {
    std::uint32_t effect = 0;
    std::uint32_t tail = 0;
  };
  std::array<TPivot, 32> pivots{};
  for (unsigned bit = 0; bit < 32; ++bit) {
    TPivot row{crcWith(1u << bit) ^ base, 1u << bit};
    for (int top = 31; top >= 0 && row.effect != 0; --top) {
      if (!((row.effect >> top) & 1)) continue;
      if (pivots[top].effect == 0) {
        pivots[top] = row;
        break;
      }
      row.effect ^= pivots[top].effect;
      row.tail ^= pivots[top].tail;
    }
  }
  std::uint32_t wanted = target ^ base;
  std::uint32_t tail = 0;
  for (int top = 31; top >= 0; --top) {
    if (!((wanted >> top) & 1)) continue;
    wanted ^= pivots[top].effect;
    tail ^= pivots[top].tail;
  }
  return tail;
}

}  // namespace

std::uint32_t BzBlockCrc(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kCrcTable.entries[(crc >> 24) ^ bytes[i]];
  return ~crc;
}

bool IsBzHeader(const std::uint8_t* bytes, std::size_t size) {
  return size >= 4 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' &&
         bytes[3] <= '9';
}

void FindBzMarkers(const std::uint8_t* data, std::size_t size, std::uint64_t fromBit,
                   std::uint64_t toBit, std::vector<TBzMarker>& found) {
  const std::uint64_t lastStart = std::uint64_t{size} * 8;
  if (lastStart < kBzMarkerBits) return;
  const std::uint64_t endBit = std::min(toBit, lastStart - kBzMarkerBits + 1);
  const auto& filter = MarkerFilter().shifts;
  for (std::size_t i = static_cast<std::size_t>(fromBit / 8); std::uint64_t{i} * 8 < endBit; ++i) {
    // A marker that starts in byte i fills bytes i + 1 and i + 2, which exist.
    const unsigned shifts = filter[(unsigned{data[i + 1]} << 8) | data[i + 2]];
    if (shifts == 0) continue;
    const std::uint64_t window = WindowAt(data, size, i);
    for (unsigned s = 0; s < 8; ++s) {
      const std::uint64_t bit = std::uint64_t{i} * 8 + s;
      if (bit < fromBit || bit >= endBit) continue;
      const std::uint64_t bits = (window >> (16 - s)) & kMarkerMask;
      if ((shifts >> s) & 1 && bits == kBzBlockMarker) found.push_back({bit, TBzMarkerKind::Block});
      if ((shifts >> (8 + s)) & 1 && bits == kBzEndMarker) found.push_back({bit, TBzMarkerKind::End});
    }
  }
}

TBzOnlyBlock ExtractOnlyBzBlock(std::string stream) {
  constexpr std::uint64_t kMarkerAndCrc = kBzMarkerBits + kBzCrcBits;
  const std::uint64_t total = std::uint64_t{stream.size()} * 8;
  const auto* bits = reinterpret_cast<const std::uint8_t*>(stream.data());
  if (!IsBzHeader(bits, stream.size()) || total < kBzFirstBlockBit + 2 * kMarkerAndCrc ||
      ReadBitsAt(bits, kBzFirstBlockBit, kBzMarkerBits) != kBzBlockMarker)
    throw std::logic_error("bzip2 stream without a block");
  const auto crc = static_cast<std::uint32_t>(ReadBitsAt(bits, kBzFirstBlockBit + kBzMarkerBits, kBzCrcBits));
  // The end marker and its CRC (the block's own) stand before 0..7 zero bits of
  // padding; the marker repeats no part of itself within 8 bits, so one padding fits.
  for (unsigned padding = 0; padding < 8; ++padding) {
    const std::uint64_t end = total - padding - kMarkerAndCrc;
    if (end < kBzFirstBlockBit + kMarkerAndCrc) break;
    if (ReadBitsAt(bits, end, kBzMarkerBits) == kBzEndMarker &&
        ReadBitsAt(bits, end + kBzMarkerBits, kBzCrcBits) == crc &&
        ReadBitsAt(bits, total - padding, padding) == 0) {
      return TBzOnlyBlock{std::move(stream), end - kBzFirstBlockBit, crc};
    }
  }
  throw std::logic_error("bzip2 stream of more than one block");
}

TBzOnlyBlock CompressOnlyBzBlock(const std::uint8_t* data, std::size_t size, int blockSize) {
  TMemoryStream packed;
  {
    TBZCompressionStream compressor(packed, blockSize, 0);
    compressor.WriteBuffer(data, size);
    compressor.Finish();
  }
  return ExtractOnlyBzBlock(packed.DataString());
}

void WrapBzBlock(const TBzHeader& header, const std::uint8_t* data, std::uint64_t firstBit,
                 std::uint64_t bitCount, TStream& out) {
  TBitWriter writer(out);
  writer.PutBytes(header.data(), header.size());
  writer.PutBits(data, firstBit, bitCount);
  writer.Put(kBzEndMarker, kBzMarkerBits);
  writer.Put(ReadBitsAt(data, firstBit + kBzMarkerBits, kBzCrcBits), kBzCrcBits);
  writer.Finish();
}

TBzResumeHead MakeBzResumeHead(const TBzHeader& header, std::uint32_t combinedCrc, unsigned phase) {
  const int blockSize = header[3] - '0';
  // A fresh stream's CRC after its first block is that block's CRC: a block
  // whose data has combinedCrc as its CRC. Data of other lengths give blocks of
  // other lengths, until one leaves the wanted phase.
  for (unsigned filler = 0; filler < kResumeHeadTries; ++filler) {
    std::vector<std::uint8_t> data;
    for (unsigned i = 0; i < filler; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + filler));
    data = WithTail(data, CrcForgingTail(data, combinedCrc));
    const TBzOnlyBlock block = CompressOnlyBzBlock(data.data(), data.size(), blockSize);
    if ((kBzFirstBlockBit + block.bitCount) % 8 != phase) continue;
    TMemoryStream head;
    TBitWriter writer(head);
    writer.PutBytes(header.data(), header.size());
    writer.PutBits(reinterpret_cast<const std::uint8_t*>(block.stream.data()), kBzFirstBlockBit, block.bitCount);
    writer.Finish();
    const std::string bytes = head.DataString();
    return TBzResumeHead{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), data.size()};
  }
  throw std::logic_error("no bzip2 resume head for this phase");
}

}  // namespace qy
