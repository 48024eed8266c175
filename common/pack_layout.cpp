/*
 * Encodes and decodes the pack directory. Integers are four little-endian bytes, and each record
 * is a length byte, a 16-byte name field, a size and an offset. Names are scrambled by a counter
 * seeded from their first character. ReadPackRecord and WritePackRecord share the same field
 * offsets, so reader and writer agree byte for byte.
 */
#include "common/pack_layout.h"

#include <algorithm>

#include "common/numbers.h"

namespace qy {

namespace {

std::int32_t LittleEndian32(const unsigned char* bytes) {
  // The value is assembled unsigned so the top-byte shift cannot overflow, then cast, so bytes FF
  // FF FF FF give -1.
  const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(value);
}

void PutLittleEndian32(unsigned char* out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

// The size follows the length byte and name field at byte 17, and the offset at 21, filling the
// 25-byte record.
constexpr std::size_t kSizeAt = 1 + kPackNameField;
constexpr std::size_t kOffsetAt = kSizeAt + 4;

}  // namespace

std::string ScrambleName(const std::string& name, const std::string& seedText) {
  std::int64_t k = ParseInt32(seedText);
  std::string out(name.size(), '\0');
  for (std::size_t i = 1; i <= name.size(); ++i) {
    // With seed 65 the counter runs 64, 65, 64, ..., so "A" (65) becomes 65 XOR 64 = 1.
    k += (i % 2 == 1) ? -1 : 1;
    out[i - 1] = static_cast<char>(static_cast<unsigned char>(name[i - 1]) ^
                                   static_cast<unsigned char>(k & 0xff));
  }
  return out;
}

std::string StoredName(const std::string& name) {
  // An empty name returns early because name[0] does not exist.
  if (name.empty()) return {};
  return ScrambleName(name, std::to_string(static_cast<unsigned char>(name[0])));
}

std::int32_t ReadInt32(TStream& stream) {
  unsigned char bytes[4];
  stream.ReadBuffer(bytes, sizeof bytes);
  return LittleEndian32(bytes);
}

void WriteInt32(TStream& stream, std::int32_t value) {
  unsigned char bytes[4];
  PutLittleEndian32(bytes, value);
  stream.WriteBuffer(bytes, sizeof bytes);
}

TPackEntry ReadPackRecord(TStream& stream) {
  unsigned char raw[kPackEntrySize];
  stream.ReadBuffer(raw, sizeof raw);
  TPackEntry entry;
  const std::size_t length = raw[0];
  // A length above 16 would overrun the name field, so the name stays empty, though size and
  // offset are still read.
  entry.NameValid = length <= kPackNameField;
  if (entry.NameValid) entry.Name.assign(reinterpret_cast<const char*>(raw + 1), length);
  entry.Size = LittleEndian32(raw + kSizeAt);
  entry.Offset = LittleEndian32(raw + kOffsetAt);
  return entry;
}

void WritePackRecord(TStream& stream, const TPackEntry& entry) {
  // Zero-filled so unused name bytes are written as zeros.
  unsigned char raw[kPackEntrySize] = {};
  const std::size_t length = std::min(entry.Name.size(), kPackNameField);
  raw[0] = static_cast<unsigned char>(length);
  std::copy_n(entry.Name.begin(), length, raw + 1);
  PutLittleEndian32(raw + kSizeAt, entry.Size);
  PutLittleEndian32(raw + kOffsetAt, entry.Offset);
  stream.WriteBuffer(raw, sizeof raw);
}

}  // namespace qy
