#include "common/pack_file.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/bzip2_stream.h"
#include "common/errors.h"

namespace qy {

namespace {

constexpr std::size_t kNameField = 16;
constexpr std::size_t kRecordSize = 1 + kNameField + 4 + 4;
constexpr std::size_t kUnpackBlock = 65536;

std::int32_t DecimalInteger(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') throw InvalidIntegerError(text);
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || end != last) throw InvalidIntegerError(text);
  return value;
}

std::int32_t LittleEndian32(const unsigned char* bytes) {
  const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(value);
}

std::int32_t ReadInt32(TStream& stream) {
  unsigned char bytes[4];
  stream.ReadBuffer(bytes, sizeof bytes);
  return LittleEndian32(bytes);
}

// The scrambled form under which a pack stores the name.
std::string StoredName(const std::string& name) {
  if (name.empty()) return {};
  return ScrambleName(name, std::to_string(static_cast<unsigned char>(name[0])));
}

struct PackRecord {
  std::string name;  // the scrambled bytes; empty when the length byte is out of range
  bool nameValid = false;
  std::int32_t size = 0;
  std::int32_t offset = 0;
};

PackRecord ReadRecord(TStream& pack) {
  unsigned char raw[kRecordSize];
  pack.ReadBuffer(raw, sizeof raw);
  PackRecord record;
  const std::size_t length = raw[0];
  if (length <= kNameField) {
    record.nameValid = true;
    record.name.assign(reinterpret_cast<const char*>(raw + 1), length);
  }
  record.size = LittleEndian32(raw + 1 + kNameField);
  record.offset = LittleEndian32(raw + 1 + kNameField + 4);
  return record;
}

// Reads size bytes at offset into buffer; raises a stream error when they are
// not all inside the file.
void ReadSpan(TStream& file, std::int64_t offset, std::int64_t size, TMemoryStream& buffer) {
  if (size < 0 || offset < 0 || offset + size > file.Size()) throw StreamReadError();
  if (size == 0) return;
  file.SetPosition(offset);
  buffer.SetSize(size);
  file.ReadBuffer(const_cast<char*>(buffer.Memory()), static_cast<std::size_t>(size));
  buffer.SetPosition(0);
}

}  // namespace

std::string ScrambleName(const std::string& name, const std::string& seedText) {
  std::int64_t k = DecimalInteger(seedText);
  std::string out(name.size(), '\0');
  for (std::size_t i = 1; i <= name.size(); ++i) {
    k += (i % 2 == 1) ? -1 : 1;
    out[i - 1] = static_cast<char>(static_cast<unsigned char>(name[i - 1]) ^
                                   static_cast<unsigned char>(k & 0xff));
  }
  return out;
}

void UnpackStream(TStream& source, TStream& dest) {
  std::vector<char> block(kUnpackBlock);
  try {
    TBZDecompressionStream decompressor(source, /*endEarlyIsError=*/false);
    for (;;) {
      const std::size_t got = decompressor.Read(block.data(), block.size());
      if (got == 0) break;
      dest.WriteBuffer(block.data(), got);
    }
  } catch (...) {
    dest.SetPosition(0);
    throw;
  }
  dest.SetPosition(0);
}

void ReadPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream) {
  TMemoryStream entry;
  {
    TFileStream pack(packFile, TFileStream::Mode::OpenRead);
    stream.Clear();
    const std::int32_t count = ReadInt32(pack);
    // An empty name has no stored form: it matches no record.
    const std::string wanted = StoredName(name);
    const bool canMatch = !name.empty() && wanted.size() <= kNameField;
    for (std::int32_t i = 0; i < count; ++i) {
      const PackRecord record = ReadRecord(pack);
      if (canMatch && record.nameValid && record.name == wanted) {
        ReadSpan(pack, record.offset, record.size, entry);
        break;
      }
    }
  }
  UnpackStream(entry, stream);
}

void ReadTrailerBlock(const std::string& fileName, TMemoryStream& stream) {
  TMemoryStream block;
  {
    TFileStream file(fileName, TFileStream::Mode::OpenRead);
    stream.Clear();
    const std::int64_t fileSize = file.Size();
    if (fileSize < 4) throw StreamReadError();
    file.SetPosition(fileSize - 4);
    const std::int32_t length = ReadInt32(file);
    ReadSpan(file, fileSize - 4 - std::int64_t{length}, length, block);
  }
  UnpackStream(block, stream);
}

}  // namespace qy
