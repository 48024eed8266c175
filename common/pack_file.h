// Pack files (named bzip2 entries behind a directory) and trailer blocks.
#pragma once

#include <string>

#include "common/stream.h"

namespace qy {

// Each character XOR the low byte of a counter that starts at the seed and
// goes down, up, down, ... before each position.
std::string ScrambleName(const std::string& name, const std::string& seedText);
// Decompresses the bzip2 stream at source's position into dest at its position;
// leaves dest's position at 0.
void UnpackStream(TStream& source, TStream& dest);
// The decompressed data of the named entry, or an empty stream when absent.
void ReadPackEntry(const std::string& packFile, const std::string& name, TMemoryStream& stream);
// The decompressed trailer block at the file's end.
void ReadTrailerBlock(const std::string& fileName, TMemoryStream& stream);

}  // namespace qy
