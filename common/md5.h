// MD5 digests of whole files and streams.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/stream.h"

namespace qy {

using TMD5Digest = std::array<std::uint8_t, 16>;

// The MD5 of the file's bytes; a file that cannot be opened, and anything at
// the name that is no regular file (a folder, a pipe, a device), digests as
// empty input. A read that fails raises "I/O error %d".
TMD5Digest DigestFile(const std::string& path);
// The MD5 of the stream's bytes from its first to its last; the same errors.
TMD5Digest DigestStream(TStream& stream);
// 32 lower-case hexadecimal characters.
std::string DigestToHex(const TMD5Digest& digest);

}  // namespace qy
