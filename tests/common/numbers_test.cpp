/*
 * Checks ParseInt32 and CheckInt32 against two shared tables: texts that must parse, with their
 * values, and texts both functions must reject with the same EConvertError text.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::ExpectErrorText;

// Accepted: one optional sign, leading zeros, and the whole signed 32-bit range. The minimum is
// written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
const std::vector<std::pair<std::string, std::int32_t>> kNumbers = {
    {"0", 0},       {"42", 42},         {"-1", -1},
    {"+7", 7},      {"007", 7},         {"-0", 0},
    {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    {"1700000000", 1700000000},
};

// Rejected: the empty text, a bare sign, whitespace or a carriage return on either side, values
// one past either end of the range, hex, currency signs, doubled signs, decimals and non-ASCII
// bytes.
const std::vector<std::string> kNoNumbers = {
    "", "-", "+", " 1", "1 ", "1\r", "2147483648", "-2147483649", "99999999999999999999",
    "1a", "0x10", "$10", "--1", "+-1", "1.0", "\xD9\xA1"};

TEST(ParseInt32, ReadsSigned32BitDecimals) {
  for (const auto& [text, value] : kNumbers) EXPECT_EQ(ParseInt32(text), value) << text;
}

// The expected message quotes the text in single quotes: "1a" gives "'1a' is not a valid integer
// value".
std::string ConversionText(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

TEST(ParseInt32, RejectsEverythingElseWithTheConversionText) {
  for (const std::string& text : kNoNumbers)
    ExpectErrorText<EConvertError>([&] { ParseInt32(text); }, ConversionText(text));
}

TEST(CheckInt32, PassesNumbersAndRaisesTheSameErrorForTheRest) {
  for (const auto& [text, value] : kNumbers) EXPECT_NO_THROW(CheckInt32(text)) << text;
  for (const std::string& text : kNoNumbers)
    ExpectErrorText<EConvertError>([&] { CheckInt32(text); }, ConversionText(text));
}

}  // namespace
}  // namespace qy
