/*
 * Checks that RunningProgramFile gives the absolute path of the running test binary, the same file
 * as /proc/self/exe, and that WithoutDeletedMark strips a trailing " (deleted)" and nothing else.
 */
#include "platform/running_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qy::platform {
namespace {

TEST(RunningProgramTest, NamesThisTestsOwnFile) {
  const std::string file = RunningProgramFile();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.front(), '/');
  EXPECT_EQ(std::filesystem::path(file).filename(), "running_program_test");
  // equivalent compares the files themselves, so a path spelled differently from the link's target
  // still passes.
  EXPECT_TRUE(std::filesystem::equivalent(file, "/proc/self/exe"));
}

TEST(RunningProgramTest, DeletedMarkIsTakenOffTheEndOnly) {
  EXPECT_EQ(WithoutDeletedMark("/games/QeUpdater.exe (deleted)"), "/games/QeUpdater.exe");
  EXPECT_EQ(WithoutDeletedMark("/games/QeUpdater.exe"), "/games/QeUpdater.exe");
  EXPECT_EQ(WithoutDeletedMark("/games (deleted)/QeUpdater.exe"), "/games (deleted)/QeUpdater.exe");
  // When the whole string is the mark, nothing is left.
  EXPECT_EQ(WithoutDeletedMark(" (deleted)"), "");
}

}  // namespace
}  // namespace qy::platform
