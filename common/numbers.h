// Signed 32-bit decimal numbers as the formats write them.
#pragma once

#include <cstdint>
#include <string>

namespace qy {

// An optional "+" or "-" followed by decimal digits, within the signed 32-bit
// range; anything else (blanks, hexadecimal, an empty text) raises
// "'%s' is not a valid integer value".
std::int32_t ParseInt32(const std::string& text);
// Raises the same error as ParseInt32 for a text that is no such number; the
// number itself is not wanted.
void CheckInt32(const std::string& text);

}  // namespace qy
