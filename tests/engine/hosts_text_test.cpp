/*
 * Table-driven tests for the two hosts-text functions: ParseHostsText, which turns raw hosts bytes
 * into trimmed lines, and MergeHostsEntries, which takes those lines and "address|host" entries
 * and returns the lines with clashing ones commented out plus the new lines to add. Each row of a
 * table is one named case that runs through a single parameterized test, so a new case is just a
 * new row. A separate test covers entries too short to hold an address and a host.
 */
#include "updater/engine/hosts_text.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace qy {
namespace {

// One parse case: the raw bytes and the whole list expected back. The name becomes the test's
// suffix through the instantiation's name lambda, so it must be unique and usable in a test name.
struct ParseCase {
  const char* name;
  std::string bytes;
  TStringList lines;
};
// Cases show up by their name in the test list.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }


class ParseHosts : public ::testing::TestWithParam<ParseCase> {};

// The whole list is compared, count included: "a\n" yields one line, while "\n\r\n" yields two
// empty ones.
TEST_P(ParseHosts, GivesTrimmedLines) { EXPECT_EQ(ParseHostsText(GetParam().bytes), GetParam().lines); }

// Literals such as "\x1a" "b" are split in two so that the hex escape cannot swallow the following
// hex digit; "\x1ab" would be read as a single escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHosts,
    ::testing::Values(
        ParseCase{"LineEnds", "a\r\nb\nc", {"a", "b", "c"}},
        ParseCase{"Trimmed", "  a \t\r\n\tb  ", {"a", "b"}},
        ParseCase{"LoneCrIsDropped", "a\rb\n", {"ab"}},
        ParseCase{"CtrlZAtLineStartEndsTheText", "a\n\x1a" "b\nc", {"a"}},
        ParseCase{"CtrlZInsideEndsTheLine", "ab\x1a" "cd\nef", {"ab", "ef"}},
        ParseCase{"Empty", "", {}},
        ParseCase{"OnlyLineEnds", "\n\r\n", {"", ""}},
        ParseCase{"FinalLineEnd", "a\n", {"a"}},
        ParseCase{"BlankLastLine", "a\n  ", {"a", ""}},
        ParseCase{"HighBytesStay", "\xe9t\xe9 \xa0\n", {"\xe9t\xe9 \xa0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One merge case: the hosts lines before, the entries, the lines after the merge, and the
// tab-joined lines the merge reports as Added.
struct MergeCase {
  const char* name;
  TStringList lines;
  TStringList entries;
  TStringList mergedLines;
  TStringList added;
};
// Cases show up by their name in the test list.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }


class MergeHosts : public ::testing::TestWithParam<MergeCase> {};

// Lines and Added are checked separately: a case can comment out a line and still add nothing, or
// add without touching any line.
TEST_P(MergeHosts, CommentsOutAndAdds) {
  const THostsMerge merge = MergeHostsEntries(GetParam().lines, GetParam().entries);
  EXPECT_EQ(merge.Lines, GetParam().mergedLines);
  EXPECT_EQ(merge.Added, GetParam().added);
}

// Fields are split on "|", and only the last two count, as address and host.
const TStringList kLogin = {"1.2.3.4|loginhost"};

// When several lines name the same host, the last one decides whether the entry is already
// present. Earlier clashing lines are commented out either way, and a line that already begins
// with "#" is never touched.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeHosts,
    ::testing::Values(
        MergeCase{"NoLineForTheHost", {"127.0.0.1 localhost"}, kLogin, {"127.0.0.1 localhost"}, {"1.2.3.4\tloginhost"}},
        MergeCase{"PresentWithSpace", {"1.2.3.4 loginhost"}, kLogin, {"1.2.3.4 loginhost"}, {}},
        MergeCase{"PresentWithTab", {"1.2.3.4\tloginhost"}, kLogin, {"1.2.3.4\tloginhost"}, {}},
        MergeCase{"OtherAddress", {"5.6.7.8 loginhost"}, kLogin, {"#5.6.7.8 loginhost"}, {"1.2.3.4\tloginhost"}},
        MergeCase{"CommentLineIsLeftAlone", {"# 5.6.7.8 loginhost", "#1.2.3.4 loginhost"}, kLogin,
                  {"# 5.6.7.8 loginhost", "#1.2.3.4 loginhost"}, {"1.2.3.4\tloginhost"}},
        MergeCase{"LastLineDecidesAdded", {"1.2.3.4 loginhost", "5.6.7.8 loginhost"}, kLogin,
                  {"1.2.3.4 loginhost", "#5.6.7.8 loginhost"}, {"1.2.3.4\tloginhost"}},
        MergeCase{"LastLineDecidesPresent", {"5.6.7.8 loginhost", "1.2.3.4 loginhost"}, kLogin,
                  {"#5.6.7.8 loginhost", "1.2.3.4 loginhost"}, {}},
        MergeCase{"LongerHostNameMatches", {"5.6.7.8 loginhost2"}, kLogin, {"#5.6.7.8 loginhost2"},
                  {"1.2.3.4\tloginhost"}},
        MergeCase{"LongerAddressMatches", {"11.2.3.4 loginhost"}, kLogin, {"11.2.3.4 loginhost"}, {}},
        MergeCase{"AddressWithoutBlankAfterItDoesNotCount", {"1.2.3.4loginhost"}, kLogin, {"#1.2.3.4loginhost"},
                  {"1.2.3.4\tloginhost"}},
        MergeCase{"HostCaseDiffers", {"5.6.7.8 LoginHost"}, kLogin, {"5.6.7.8 LoginHost"}, {"1.2.3.4\tloginhost"}},
        MergeCase{"EarlierBlockCounts",
                  {"#-------- Added by QeUpdater --------", "1.2.3.4\tloginhost", "#-----------------"}, kLogin,
                  {"#-------- Added by QeUpdater --------", "1.2.3.4\tloginhost", "#-----------------"}, {}},
        MergeCase{"TwoAddressesForOneHost", {}, {"1.2.3.4|loginhost", "9.9.9.9|loginhost"}, {},
                  {"1.2.3.4\tloginhost", "9.9.9.9\tloginhost"}},
        MergeCase{"FieldsBeforeTheLastTwoAreIgnored", {}, {"x|1.2.3.4|loginhost"}, {}, {"1.2.3.4\tloginhost"}},
        MergeCase{"LaterEntrySkipsLinesAnEarlierOneCommentedOut", {"5.6.7.8 loginhost"},
                  {"1.2.3.4|loginhost", "1.2.3.4|login"}, {"#5.6.7.8 loginhost"},
                  {"1.2.3.4\tloginhost", "1.2.3.4\tlogin"}},
        MergeCase{"NoEntries", {"a b"}, {}, {"a b"}, {}},
        // The line " 1.2.3.4<TAB>loginhost" would read back as "1.2.3.4<TAB>loginhost".
        MergeCase{"AddressBeginningWithASpaceIsPassedOver", {"5.6.7.8 loginhost"}, {"x| 1.2.3.4|loginhost"},
                  {"5.6.7.8 loginhost"}, {}},
        MergeCase{"HostEndingWithASpaceIsPassedOver", {"5.6.7.8 loginhost x"}, {"1.2.3.4|loginhost |"},
                  {"5.6.7.8 loginhost x"}, {}},
        MergeCase{"SpacesInsideTheLineStay", {}, {"1.2.3.4 | loginhost"}, {}, {"1.2.3.4 \t loginhost"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "FAIL" has no "|" at all, and "|" splits into empty fields, so neither yields an address and a
// host. Both raise EListError instead of adding anything.
TEST(MergeHostsEntries, EntryWithOneFieldRaisesTheListIndexError) {
  EXPECT_THROW(MergeHostsEntries({"1.2.3.4 a"}, {"FAIL"}), EListError);
  EXPECT_THROW(MergeHostsEntries({"1.2.3.4 a"}, {"|"}), EListError);
}

}  // namespace
}  // namespace qy
