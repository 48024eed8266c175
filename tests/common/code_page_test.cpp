// Text of the system code page from files made on Windows: valid UTF-8 as it
// is, every other byte as Windows-1252.
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qy {
namespace {

TEST(CodePage, ValidUtf8StaysAndOtherBytesAreWindows1252) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"caf\xe9", "caf\xc3\xa9"},                                   // Latin-1 é
      {"caf\xc3\xa9", "caf\xc3\xa9"},                               // already UTF-8
      {"\x80 \x85 \x99 \x9f", "\xe2\x82\xac \xe2\x80\xa6 \xe2\x84\xa2 \xc5\xb8"},  // € … ™ Ÿ
      {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},       // the free bytes
      {"\xa0\xff", "\xc2\xa0\xc3\xbf"},
      {"\xe2\x82\xac and \x80", "\xe2\x82\xac and \xe2\x82\xac"},    // mixed in one text
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                     // four-byte UTF-8
      {"\xc3", "\xc3\x83"},                                         // a lead byte at the end
      {"\xc3(", "\xc3\x83("},                                       // a lead without its follower
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                             // an overlong form
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},             // a surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},  // above U+10FFFF
  };
  for (const auto& [bytes, utf8] : cases) EXPECT_EQ(SystemTextToUtf8(bytes), utf8) << bytes;
}

}  // namespace
}  // namespace qy
