// Text of the system code page outside Qt: the programs keep text as bytes,
// and where it has to be UTF-8 (a launcher's text) it is read as the settings
// files were written: bytes that form valid UTF-8 as UTF-8, any other byte as
// Windows-1252 (files made on Windows).
#pragma once

#include <string>

namespace qy {

// The text as UTF-8: each valid UTF-8 sequence kept, each other byte taken as
// the Windows-1252 character of that code (0x81, 0x8D, 0x8F, 0x90 and 0x9D, which
// Windows-1252 leaves free, as the control characters of the same number).
std::string SystemTextToUtf8(const std::string& text);

}  // namespace qy
