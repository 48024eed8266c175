// MD5 digests of whole files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qy {

using TMD5Digest = std::array<std::uint8_t, 16>;

// The MD5 of the file's bytes; a file that cannot be opened digests as empty input.
TMD5Digest DigestFile(const std::string& path);
// 32 lower-case hexadecimal characters.
std::string DigestToHex(const TMD5Digest& digest);

}  // namespace qy
