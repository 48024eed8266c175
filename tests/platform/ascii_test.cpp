#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace qy::platform {
namespace {

TEST(Ascii, DigitsAndCaseFollowAsciiWhateverTheLocale) {
  // A locale whose case rules differ for some letters must change nothing.
  std::setlocale(LC_ALL, "tr_TR.UTF-8");
  for (char c = '0'; c <= '9'; ++c) {
    EXPECT_TRUE(IsDecimalDigit(c));
    EXPECT_EQ(HexDigitValue(c), c - '0');
  }
  for (const char c : {'a', 'A', 'f', 'F'}) EXPECT_EQ(HexDigitValue(c), 10 + (LowerAscii(c) - 'a'));
  for (const char c : {'g', 'G', ' ', '/', ':', '@', '`', '\xB2', '\0'}) {
    EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
    EXPECT_FALSE(IsDecimalDigit(c)) << static_cast<int>(c);
  }
  EXPECT_EQ(LowerAscii('I'), 'i');
  EXPECT_EQ(LowerAscii('\xC9'), '\xC9');  // no letter of a code page
  EXPECT_TRUE(SameTextAscii("Location:", "LOCATION:"));
  EXPECT_TRUE(SameTextAscii("", ""));
  EXPECT_FALSE(SameTextAscii("Caf\xC9", "caf\xE9"));
  EXPECT_FALSE(SameTextAscii("key", "key "));
  EXPECT_TRUE(StartsWithAscii("HTTP/1.1 200 OK", "http/"));
  EXPECT_FALSE(StartsWithAscii("HTT", "HTTP/"));
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace qy::platform
