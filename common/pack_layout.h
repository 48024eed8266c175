// The bytes of a pack file's directory, for its reader and its writer alike:
// 32-bit little-endian integers, the 25-byte TPackEntry record and the
// scrambled entry names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/stream.h"

namespace qy {

constexpr std::size_t kPackNameField = 16;
constexpr std::size_t kPackEntrySize = 1 + kPackNameField + 4 + 4;

// One directory record.
struct TPackEntry {
  std::string Name;        // the stored (scrambled) bytes of the name
  bool NameValid = true;   // false for a record whose length byte is above 16
  std::int32_t Size = 0;
  std::int32_t Offset = 0;
};

// Each character XOR the low byte of a counter that starts at the seed and
// goes down, up, down, ... before each position. A seed text that is not a
// signed 32-bit decimal raises the conversion error.
std::string ScrambleName(const std::string& name, const std::string& seedText);
// The whole name scrambled as a pack stores it: the seed is the code of its
// first character. An empty name has an empty stored form.
std::string StoredName(const std::string& name);

// Reads or writes one 32-bit little-endian integer; a stream that ends first
// raises "Stream read error".
std::int32_t ReadInt32(TStream& stream);
void WriteInt32(TStream& stream, std::int32_t value);

// Reads one 25-byte record at the stream's position.
TPackEntry ReadPackRecord(TStream& stream);
// Writes one 25-byte record; a name longer than 16 bytes is cut to 16, the
// rest of the name field is zeros.
void WritePackRecord(TStream& stream, const TPackEntry& entry);

}  // namespace qy
