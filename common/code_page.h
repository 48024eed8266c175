// Text of the system code page as files made on Windows hold it: bytes that
// form valid UTF-8 are UTF-8, every other byte is a Windows-1252 character.
#pragma once

#include <string>

namespace qy {

// The text as UTF-8: each valid UTF-8 sequence (shortest form, no surrogate,
// at most U+10FFFF) as it is, each other byte as its Windows-1252 character
// (the five bytes that code page leaves free as the control codes U+0081,
// U+008D, U+008F, U+0090 and U+009D).
std::string SystemTextToUtf8(const std::string& text);

}  // namespace qy
