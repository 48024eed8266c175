// Fardle given any number of arguments but two: the usage, and nothing packed.
#include "fardle_harness.h"
#include "fixtures/sandbox.h"

namespace qy::test {
namespace {

class FardleUsageTest : public SandboxTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

// Where no window can be shown the usage goes to standard error instead.
TEST_P(FardleUsageTest, WithoutDisplayPrintsTheUsageAndPacksNothing) {
  const fs::path in = kSampleSkin;
  fs::create_directories(sandbox.Root() / "out");
  std::vector<std::string> args;
  for (const std::string& a : GetParam()) args.push_back(a == "<skin>" ? in.string() : a);

  const FardleRun run = RunFardle(args, /*withoutDisplay=*/true);

  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.errors, std::string(kUsageLine) + "\n");
  EXPECT_TRUE(FolderEntries(sandbox.Root() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    ArgumentCounts, FardleUsageTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"<skin>"},
                      std::vector<std::string>{"<skin>", "out", "third"},
                      std::vector<std::string>{"<skin>", "out", "out", "out"}));

}  // namespace
}  // namespace qy::test
