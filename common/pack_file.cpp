#include "common/pack_file.h"

#include <cstdint>

#include "common/bzip2_stream.h"
#include "common/errors.h"
#include "common/metered_sink.h"
#include "common/pack_layout.h"

namespace qy {

namespace {

constexpr std::size_t kUnpackBlock = 65536;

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

// Unpacks data into stream, which is left empty when the result would grow
// beyond what a pack entry or trailer block may hold; what raises names them.
void UnpackLimited(TMemoryStream& data, TMemoryStream& stream, const std::string& what) {
  std::int64_t unpacked = 0;
  TMeteredSink sink(stream, [&unpacked, &what](const char*, std::size_t size) {
    unpacked += static_cast<std::int64_t>(size);
    if (unpacked > kPackEntryMaxBytes)
      throw EReadError(what + " unpacks to more than " + std::to_string(kPackEntryMaxBytes) + " bytes");
  });
  try {
    UnpackStream(data, sink);
  } catch (const EReadError&) {
    stream.Clear();
    throw;
  }
}

}  // namespace

void UnpackStream(TStream& source, TStream& dest) {
  try {
    TBZDecompressionStream decompressor(source, /*endEarlyIsError=*/false);
    dest.CopyUntilEnd(decompressor, kUnpackBlock);
  } catch (...) {
    dest.SetPosition(0);
    throw;
  }
  dest.SetPosition(0);
}

namespace {

// The stored bytes of the first entry of that name, into entry (empty when
// there is none). stream, the caller's, is emptied first.
void FindPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream,
                   TMemoryStream& entry) {
  TFileStream pack(packFile, TFileStream::Mode::OpenRead);
  stream.Clear();
  const std::int32_t count = ReadInt32(pack);
  // An empty name has no stored form: it matches no record.
  const std::string wanted = StoredName(name);
  const bool canMatch = !name.empty() && wanted.size() <= kPackNameField;
  for (std::int32_t i = 0; i < count; ++i) {
    const TPackEntry record = ReadPackRecord(pack);
    if (canMatch && record.NameValid && record.Name == wanted) {
      ReadSpan(pack, record.Offset, record.Size, entry);
      break;
    }
  }
}

}  // namespace

void ReadPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream) {
  TMemoryStream entry;
  FindPackEntry(packFile, name, stream, entry);
  UnpackLimited(entry, stream, "The pack entry \"" + name + "\" of \"" + packFile + "\"");
}

std::string ReadPackEntry(const std::string& packFile, const std::string& name) {
  TMemoryStream stream;
  ReadPackEntry(packFile, name, stream);
  return stream.DataString();
}

void ReadPlainPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream) {
  TMemoryStream entry;
  FindPackEntry(packFile, name, stream, entry);
  stream.CopyFrom(entry, 0);
  stream.SetPosition(0);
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
  UnpackLimited(block, stream, "The trailer block of \"" + fileName + "\"");
}

}  // namespace qy
