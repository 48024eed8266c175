/*
 * Tests the text conversions. StrToInt reads 32-bit integers in decimal or in the $, x and 0x hex
 * forms. StrToBool reads numbers and the words true and false. StringToColor and IdentToColor
 * cover the 52 colour names. Every refusal raises EConvertError, with the text quoted in single
 * marks.
 */
#include "ui/conversions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"

namespace qy::ui {
namespace {

// Returns the EConvertError text, or "(no error)" when the conversion succeeds.
std::string ErrorOf(const std::function<void()>& conversion) {
  try {
    conversion();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(StrToInt, ReadsDecimalAndTheThreeHexadecimalForms) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Hex reads as 32 unsigned bits stored into int32, so $FFFFFFFF gives -1 and $80000000 the
  // lowest value. The lowest value is written as -2147483647 - 1 because 2147483648 does not fit
  // an int literal.
  const std::vector<Case> cases = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"   7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$0000FF", 255},
      {"$ff", 255},
      {"x1F", 31},
      {"X1f", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"  -0x10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$1FFFFFFF", 0x1FFFFFFF},
      {"9999", 9999},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToInt, RefusesAnythingElseNamingTheText) {
  // Refused texts include trailing or inner spaces, a tab, fractions, any value past 32 bits,
  // doubled or misplaced signs, and a binary prefix.
  for (const std::string text :
       {"", " ", "+", "-", "$", "x", "0x", "12 ", "1 2", "\t5", "12a", "red", "1.0", "2147483648",
        "-2147483649", "$100000000", "0x1G", "--1", "+-1", "$-1", "0b1", "label2_text"}) {
    EXPECT_EQ(ErrorOf([&] { StrToInt(text); }), "'" + text + "' is not a valid integer value");
  }
}

TEST(StrToBool, ReadsNumbersAndTheTwoWords) {
  struct Case {
    std::string text;
    bool value;
  };
  // Numbers are read as decimals with an optional exponent: zero is false and any other value is
  // true, so "0E5" is false and "0.5" is true. The words true and false match in any letter case.
  const std::vector<Case> cases = {
      {"1", true},       {"0", false},      {"-1", true},   {"2", true},     {"00", false},
      {"0.0", false},    {"0.5", true},     {" 3", true},   {"1e3", true},   {"0E5", false},
      {"true", true},    {"TRUE", true},    {"True", true}, {"tRuE", true},  {"false", false},
      {"FALSE", false},  {"9999", true},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToBool(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToBool, RefusesAnythingElseNamingTheText) {
  // Spaces around a word are refused, though a number may have a leading space. "1e", "." and "$1"
  // are not numbers here.
  for (const std::string text : {"", "yes", "no", "on", " true", "true ", "t", "$1", "1e", ".", "-", "btn_cl_visible"}) {
    EXPECT_EQ(ErrorOf([&] { StrToBool(text); }), "'" + text + "' is not a valid boolean value");
  }
}

// The class library's colour table, every name with its value.
const std::vector<std::pair<std::string, std::uint32_t>> kColourTable = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080},   {"clGreen", 0x008000},
    {"clOlive", 0x008080},     {"clNavy", 0x800000},     {"clPurple", 0x800080},
    {"clTeal", 0x808000},      {"clGray", 0x808080},     {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},       {"clLime", 0x00FF00},     {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF},  {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},     {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},     {"clMedGray", 0xA4A0A0},
    {"clScrollBar", 0xFF000000}, {"clBackground", 0xFF000001}, {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003}, {"clMenu", 0xFF000004}, {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006}, {"clMenuText", 0xFF000007}, {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A}, {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C}, {"clHighlight", 0xFF00000D}, {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F}, {"clBtnShadow", 0xFF000010}, {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012}, {"clInactiveCaptionText", 0xFF000013}, {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015}, {"cl3DLight", 0xFF000016}, {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018}, {"clHotLight", 0xFF00001A}, {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C}, {"clMenuHighlight", 0xFF00001D},
    {"clMenuBar", 0xFF00001E}, {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(StringToColor, KnowsTheFiftyTwoNamesInAnyLetterCase) {
  // The size check keeps the test's title true if the table changes.
  ASSERT_EQ(kColourTable.size(), 52u);
  for (const auto& [name, value] : kColourTable) {
    const auto expected = static_cast<TColor>(value);
    EXPECT_EQ(StringToColor(name), expected) << name;
    EXPECT_EQ(StringToColor(Upper(name)), expected) << name;
    TColor found = 0;
    EXPECT_TRUE(IdentToColor(name, found));
  }
  TColor found = 0;
  // IdentToColor returns false for a name that is not in the table.
  EXPECT_FALSE(IdentToColor("clSystemColor25", found));
}

TEST(StringToColor, TakesIntegersAndRaisesTheIntegerErrorForOtherText) {
  // A name that is not known falls through to integer reading, so $0000FF, 255 and 0xff all give
  // the same value as clRed.
  for (const std::string red : {"clRed", "clred", "$0000FF", "255", "0xff"}) EXPECT_EQ(StringToColor(red), 255) << red;
  EXPECT_EQ(StringToColor("9999"), 9999);
  EXPECT_EQ(StringToColor("$FF00000F"), static_cast<TColor>(0xFF00000Fu));
  // Spaces around a name or inside it stop the name matching. The text then fails as an integer,
  // so the error is the integer one.
  for (const std::string text : {"red", "", "cl Red", " clRed", "clRed "})
    EXPECT_EQ(ErrorOf([&] { StringToColor(text); }), "'" + text + "' is not a valid integer value");
}

}  // namespace
}  // namespace qy::ui
