// The class library's text conversions as the skin description uses them:
// integers (decimal or hexadecimal), Booleans and colours.
#pragma once

#include <cstdint>
#include <string>

namespace qy::ui {

// A colour value: $00BBGGRR (red in the low byte), a system colour
// ($FF000000 + its index), clNone or clDefault.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// Optional leading blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "$", "x" or "0x"; nothing may follow. Hexadecimal
// takes the full 32 bits ($FFFFFFFF is -1). Anything else raises
// "'%s' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// A number (true when it is not zero) or "true"/"false" in any letter case;
// anything else raises "'%s' is not a valid boolean value".
bool StrToBool(const std::string& text);

// A colour name of the class library's table in any letter case, else an
// integer as StrToInt reads it (whose error a text that is neither raises).
TColor StringToColor(const std::string& text);

// The colour of a name of the table, compared in any letter case; false when
// the table has no such name.
bool IdentToColor(const std::string& name, TColor& color);

}  // namespace qy::ui
