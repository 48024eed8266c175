/*
 * Parses the class library's textual values: 32-bit integers in decimal or hexadecimal, booleans
 * written as numbers or as the words true and false, and colours given by table name or by number.
 * Blank skipping, sign handling and ASCII case folding are shared by the parsers. StringToColor
 * tries IdentToColor first and falls back on StrToInt, whose errors reach its caller. Failures
 * raise errors built from the offending text.
 */
#include "ui/conversions.h"

#include <array>
#include <limits>
#include <string_view>

#include "common/errors.h"
#include "platform/ascii.h"

namespace qy::ui {

namespace {

using platform::HexDigitValue;
using platform::SameTextAscii;
using platform::IsDecimalDigit;
using platform::LowerAscii;

// Only the space character counts as a blank; a tab stops the skip.
std::size_t SkipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// Whether the text is a decimal number in the float conversion's form: blanks,
// a sign, digits with an optional fraction, an optional exponent, blanks.
// nonZero tells whether any digit before the exponent is other than 0.
bool ReadDecimalNumber(const std::string& text, bool& nonZero) {
  std::size_t at = SkipBlanks(text, 0);
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool anyDigit = false;
  nonZero = false;
  auto digits = [&] {
    for (; at < text.size() && IsDecimalDigit(text[at]); ++at) {
      anyDigit = true;
      nonZero = nonZero || text[at] != '0';
    }
  };
  digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits();
  }
  // A lone sign or dot has no digit and fails here, while ".5" and "5." both pass.
  if (!anyDigit) return false;
  if (at < text.size() && LowerAscii(text[at]) == 'e') {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent needs at least one digit, so "1e" and "1e+" fail.
    if (at == text.size() || !IsDecimalDigit(text[at])) return false;
    while (at < text.size() && IsDecimalDigit(text[at])) ++at;
  }
  return SkipBlanks(text, at) == text.size();
}

struct TColorName {
  std::string_view Name;
  TColor Value;
};

// Setting the top byte makes the value negative as a TColor; for example, System(5) is 0xFF000005.
constexpr TColor System(int index) { return static_cast<TColor>(0xFF000000u | static_cast<unsigned>(index)); }

// The class library's colour table: fixed colours, system colours by their
// index (25 has no name), and the two special values.
constexpr std::array<TColorName, 52> kColorNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", System(0)},
    {"clBackground", System(1)},
    {"clActiveCaption", System(2)},
    {"clInactiveCaption", System(3)},
    {"clMenu", System(4)},
    {"clWindow", System(5)},
    {"clWindowFrame", System(6)},
    {"clMenuText", System(7)},
    {"clWindowText", System(8)},
    {"clCaptionText", System(9)},
    {"clActiveBorder", System(10)},
    {"clInactiveBorder", System(11)},
    {"clAppWorkSpace", System(12)},
    {"clHighlight", System(13)},
    {"clHighlightText", System(14)},
    {"clBtnFace", System(15)},
    {"clBtnShadow", System(16)},
    {"clGrayText", System(17)},
    {"clBtnText", System(18)},
    {"clInactiveCaptionText", System(19)},
    {"clBtnHighlight", System(20)},
    {"cl3DDkShadow", System(21)},
    {"cl3DLight", System(22)},
    {"clInfoText", System(23)},
    {"clInfoBk", System(24)},
    {"clHotLight", System(26)},
    {"clGradientActiveCaption", System(27)},
    {"clGradientInactiveCaption", System(28)},
    {"clMenuHighlight", System(29)},
    {"clMenuBar", System(30)},
    {"clNone", clNone},
    {"clDefault", clDefault},
}};

}  // namespace

std::int32_t StrToInt(const std::string& text) {
  std::size_t at = SkipBlanks(text, 0);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  bool hex = false;
  // A "$", a bare "x" or "0x" starts hexadecimal, after any sign; for example, "-$10" gives -16.
  if (at < text.size() && (text[at] == '$' || LowerAscii(text[at]) == 'x')) {
    hex = true;
    at += 1;
  } else if (at + 1 < text.size() && text[at] == '0' && LowerAscii(text[at + 1]) == 'x') {
    hex = true;
    at += 2;
  }
  // Nothing may be missing after the blanks, sign or prefix, so empty text, "-" and "$" all throw.
  if (at == text.size()) throw InvalidIntegerError(text);

  // Hexadecimal fills all 32 bits; decimal stays within the signed range.
  const unsigned long long limit =
      hex ? 0xFFFFFFFFull
          : static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  const unsigned base = hex ? 16 : 10;
  unsigned long long value = 0;
  // The loop accepts digits only, so trailing blanks throw: "12 " is an error.
  for (; at < text.size(); ++at) {
    const int digit = hex ? HexDigitValue(text[at]) : (IsDecimalDigit(text[at]) ? text[at] - '0' : -1);
    if (digit < 0) throw InvalidIntegerError(text);
    value = value * base + static_cast<unsigned>(digit);
    // The check runs after each digit, so the value never exceeds limit*16+15 and cannot wrap.
    // "-2147483648" passes because of the extra 1 in the limit; "2147483648" throws.
    if (value > limit) throw InvalidIntegerError(text);
  }
  // Negation wraps modulo 2^64 and is then cut to 32 bits: "-5" gives 0xFFFFFFFB, which is -5, and
  // "-$FFFFFFFF" gives 1. "$FFFFFFFF" gives -1.
  const auto bits = static_cast<std::uint32_t>(negative ? 0ull - value : value);
  return static_cast<std::int32_t>(bits);
}

bool StrToBool(const std::string& text) {
  bool nonZero = false;
  // A number counts only by the digits of its mantissa: "0.0" and "0e1" are false, "0.1" and " -2
  // " true.
  if (ReadDecimalNumber(text, nonZero)) return nonZero;
  if (SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "false")) return false;
  // Any other text, including "yes" or an empty string, is an error.
  throw InvalidBooleanError(text);
}

// The search is linear, ignores ASCII case and stops at the first match. The output is left
// untouched when no name matches.
bool IdentToColor(const std::string& name, TColor& color) {
  for (const TColorName& entry : kColorNames) {
    if (SameTextAscii(name, entry.Name)) {
      color = entry.Value;
      return true;
    }
  }
  return false;
}

TColor StringToColor(const std::string& text) {
  TColor color = 0;
  if (IdentToColor(text, color)) return color;
  // Text that is not a name is read as a number: "$0000FF" and "255" both give the same value as
  // clRed.
  return StrToInt(text);
}

}  // namespace qy::ui
