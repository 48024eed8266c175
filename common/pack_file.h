// Reading pack files (named bzip2 entries behind a directory, laid out as
// pack_layout.h says) and trailer blocks.
#pragma once

#include <cstdint>
#include <string>

#include "common/stream.h"

namespace qy {

// The most that one entry or trailer block may unpack to: its readers hold it
// whole in memory. A skin's pictures and settings stay far below.
constexpr std::int64_t kPackEntryMaxBytes = std::int64_t{64} << 20;

// Decompresses the bzip2 stream at source's position into dest at its position;
// leaves dest's position at 0.
void UnpackStream(TStream& source, TStream& dest);
// The decompressed data of the named entry, or an empty stream when absent.
// Data that unpacks to more than kPackEntryMaxBytes raises EReadError ("The
// pack entry "%s" of "%s" unpacks to more than %d bytes") and leaves the
// stream empty.
void ReadPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream);
// The same, as bytes.
std::string ReadPackEntry(const std::string& packFile, const std::string& name);
// The raw bytes of the named entry, found as ReadPackEntry finds it, not
// decompressed (project packs store their entries plain); an empty stream when
// absent. The stream is left at position 0, and empty when reading fails.
void ReadPlainPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream);
// The decompressed trailer block at the file's end; the same limit ("The
// trailer block of "%s" unpacks to more than %d bytes").
void ReadTrailerBlock(const std::string& fileName, TMemoryStream& stream);

}  // namespace qy
