#include "platform/batch_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace qy::platform {
namespace {

// A command as a short text: "del x", "rename a b"...
std::string Shown(const TBatchCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using Kind = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Kind, TEchoOff>) return "echo off";
        if constexpr (std::is_same_v<Kind, TTaskKill>) return "taskkill " + c.imageName;
        if constexpr (std::is_same_v<Kind, TPingWait>) return "ping " + std::to_string(c.count);
        if constexpr (std::is_same_v<Kind, TDelete>) return "del " + c.name;
        if constexpr (std::is_same_v<Kind, TRename>) return "rename " + c.from + " " + c.to;
        if constexpr (std::is_same_v<Kind, TStart>) return "start " + c.name;
        if constexpr (std::is_same_v<Kind, TUnknownLine>) return "unknown " + c.text;
      },
      command);
}

// A step as its line number, its command, and what the plan made of it:
// "[folded]" for a del that a swap does, "[swap a -> b]" for a rename that
// puts a in place of b at once.
std::string Shown(const TBatchStep& step) {
  std::string text = std::to_string(step.lineNumber) + " " + Shown(step.command);
  if (step.foldedIntoSwap) text += " [folded]";
  if (step.swap) text += " [swap " + step.swap->from + " -> " + step.swap->to + "]";
  return text;
}

struct PlanCase {
  const char* name;
  std::vector<TBatchCommand> commands;
  std::vector<std::string> steps;  // as Shown() gives them
};
// Its case in a test's name and messages.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class BatchPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BatchPlan, PlansEveryLineInOrder) {
  std::vector<std::string> steps;
  for (const TBatchStep& step : PlanBatch(GetParam().commands)) steps.push_back(Shown(step));
  EXPECT_EQ(steps, GetParam().steps);
}

const TBatchCommand kEchoOff = TEchoOff{};
TBatchCommand Del(const std::string& name) { return TDelete{name}; }
TBatchCommand Ren(const std::string& from, const std::string& to) { return TRename{from, to}; }

INSTANTIATE_TEST_SUITE_P(
    Table, BatchPlan,
    ::testing::Values(
        PlanCase{"NoLines", {}, {}},
        // What the writer writes when a new program waits beside the old one.
        PlanCase{"SelfUpdate",
                 {kEchoOff, TTaskKill{"QeUpdater.exe"}, TPingWait{3}, Del("files.lst"),
                  Del("QeUpdater.exe"), Ren("QeUpdater.exe.New", "QeUpdater.exe"),
                  TStart{"QeUpdater.exe"}, Del("Update.bat")},
                 {"1 echo off", "2 taskkill QeUpdater.exe", "3 ping 3", "4 del files.lst",
                  "5 del QeUpdater.exe [folded]",
                  "6 rename QeUpdater.exe.New QeUpdater.exe [swap QeUpdater.exe.New -> QeUpdater.exe]",
                  "7 start QeUpdater.exe", "8 del Update.bat"}},
        // ... and when only the settings file is new: nothing to fold.
        PlanCase{"Restart",
                 {kEchoOff, TTaskKill{"QeUpdater.exe"}, TPingWait{3}, TStart{"QeUpdater.exe"},
                  Del("Update.bat")},
                 {"1 echo off", "2 taskkill QeUpdater.exe", "3 ping 3", "4 start QeUpdater.exe",
                  "5 del Update.bat"}},
        PlanCase{"DeleteWithoutRename", {Del("a")}, {"1 del a"}},
        PlanCase{"RenameWithoutDelete", {Ren("a.New", "a")}, {"1 rename a.New a"}},
        PlanCase{"RenameToAnotherName", {Del("a"), Ren("b.New", "b")}, {"1 del a", "2 rename b.New b"}},
        // A rename from the deleted name does not put a file in its place.
        PlanCase{"RenameFromTheDeletedName", {Del("a"), Ren("a", "b")}, {"1 del a", "2 rename a b"}},
        // Only a later rename takes the place of what a del removes.
        PlanCase{"RenameBeforeTheDelete", {Ren("a.New", "a"), Del("a")}, {"1 rename a.New a", "2 del a"}},
        // Names are compared byte for byte: no letter case, no blank ignored.
        PlanCase{"OtherLetterCase", {Del("A"), Ren("a.New", "a")}, {"1 del A", "2 rename a.New a"}},
        PlanCase{"TrailingBlank", {Del("a "), Ren("a.New", "a")}, {"1 del a ", "2 rename a.New a"}},
        PlanCase{"FarApart",
                 {Del("a"), TPingWait{3}, TStart{"x"}, Ren("a.New", "a")},
                 {"1 del a [folded]", "2 ping 3", "3 start x", "4 rename a.New a [swap a.New -> a]"}},
        // One del makes one swap: the first later rename to its name.
        PlanCase{"TwoRenamesToTheName",
                 {Del("a"), Ren("a.1", "a"), Ren("a.2", "a")},
                 {"1 del a [folded]", "2 rename a.1 a [swap a.1 -> a]", "3 rename a.2 a"}},
        // A rename is one swap: a second del of the name is carried out.
        PlanCase{"TwoDeletesOfTheName",
                 {Del("a"), Del("a"), Ren("a.New", "a")},
                 {"1 del a [folded]", "2 del a", "3 rename a.New a [swap a.New -> a]"}},
        PlanCase{"PairsOneAfterTheOther",
                 {Del("a"), Ren("a.1", "a"), Del("a"), Ren("a.2", "a")},
                 {"1 del a [folded]", "2 rename a.1 a [swap a.1 -> a]", "3 del a [folded]",
                  "4 rename a.2 a [swap a.2 -> a]"}},
        PlanCase{"CrossedPairs",
                 {Del("a"), Del("b"), Ren("b.New", "b"), Ren("a.New", "a")},
                 {"1 del a [folded]", "2 del b [folded]", "3 rename b.New b [swap b.New -> b]",
                  "4 rename a.New a [swap a.New -> a]"}},
        // Lines that are no commands keep their place and their number.
        PlanCase{"UnknownLines",
                 {TUnknownLine{"echo hi"}, Del("a"), TUnknownLine{""}, Ren("a.New", "a")},
                 {"1 unknown echo hi", "2 del a [folded]", "3 unknown ", "4 rename a.New a [swap a.New -> a]"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qy::platform
