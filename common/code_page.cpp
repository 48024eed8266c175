/*
 * Converts text whose bytes mix UTF-8 and Windows-1252 into pure UTF-8. Bytes below 0x80 are
 * copied as they are, and valid multi-byte UTF-8 sequences are copied whole. Every other byte is
 * decoded one at a time into a code point and re-encoded by AppendUtf8.
 */
#include "common/code_page.h"

#include <cstdint>

namespace qy {

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point in 1 to 4 bytes. For example, 0xE9 falls below 0x800 and becomes 0xC3
// (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the valid UTF-8 sequence of more than one byte at text[at],
// or 0 when none begins there.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t code;
  // Leads 0xC0 and 0xC1 are left out because they only begin overlong two-byte forms. Leads from
  // 0xF5 up are left out because they would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text gives 0, so its bytes fall back to the single-byte
  // mapping.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects overlong three-byte forms and surrogates. For example, E0 80 80 decodes to 0, which is
  // below 0x800.
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

std::string SystemTextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out += text[at++];
      continue;
    }
    if (const std::size_t length = Utf8SequenceAt(text, at)) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    // A zero table entry keeps the byte itself as a control code point. Bytes 0xA0 to 0xFF keep
    // their own value, so a lone 0xE9 becomes U+00E9.
    const char32_t code = lead < 0xA0 && kHighControls[lead - 0x80] ? kHighControls[lead - 0x80] : lead;
    AppendUtf8(out, code);
    ++at;
  }
  return out;
}

}  // namespace qy
