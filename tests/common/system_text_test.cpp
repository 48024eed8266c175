/*
 * Tests SystemTextToUtf8: text that is already valid UTF-8 is kept, and each byte outside a valid
 * sequence is converted as Windows-1252, including the codes that table leaves free.
 */
#include "common/system_text.h"

#include <gtest/gtest.h>

namespace qy {
namespace {

struct TCase {
  const char* name;
  std::string bytes;
  std::string utf8;
};
// Its case in a test's name and messages.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class SystemText : public ::testing::TestWithParam<TCase> {};

TEST_P(SystemText, ValidUtf8StaysAndOtherBytesAreWindows1252) {
  EXPECT_EQ(SystemTextToUtf8(GetParam().bytes), GetParam().utf8);
}

// A sequence that is cut short, overlong, a surrogate or beyond the last code point is not valid
// UTF-8, so each of its bytes is converted on its own; valid and converted bytes can mix in one
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemText,
    ::testing::Values(
        TCase{"Ascii", "Qe Game 1.0", "Qe Game 1.0"},
        TCase{"Empty", "", ""},
        TCase{"LatinOfWindows", "Caf\xE9", "Caf\xC3\xA9"},
        TCase{"EuroAndQuotesOfWindows", "\x80 \x93hi\x94", "\xE2\x82\xAC \xE2\x80\x9Chi\xE2\x80\x9D"},
        TCase{"FreeCodesAsControls", "\x81\x9D", "\xC2\x81\xC2\x9D"},
        TCase{"Utf8Kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
        TCase{"BothInOneText", "\xC3\xA9t\xE9", "\xC3\xA9t\xC3\xA9"},
        TCase{"SequenceCutShort", "\xC3", "\xC3\x83"},
        TCase{"OverlongIsNoUtf8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        TCase{"SurrogateIsNoUtf8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        TCase{"AboveTheLastCodeIsNoUtf8", "\xF4\x90\x80\x80",
              "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qy
