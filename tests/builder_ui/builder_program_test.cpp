// The builder program itself, run offscreen as a process of its own:
// SIGTERM and SIGINT close its main window as the close box does, and the
// program ends with its status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "fixtures/child_process.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BuilderProgramTest : public SandboxTest {
 protected:
  // A copy in the sandbox: the program folder, where it looks for its files,
  // is the test's own.
  BuilderProgramTest() { fs::copy_file(QY_PKTOOL, Program()); }

  std::string Program() const { return sandbox.Path("QyPKTool"); }
};

TEST_F(BuilderProgramTest, TerminationSignalsCloseTheWindowAndEndTheProgram) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TChildProcess builder(TChildStart{Program(), {}, {"QT_QPA_PLATFORM=offscreen"}, {}, sandbox.Root().string()});
    ASSERT_TRUE(WaitUntil([&] { return builder.Catches(signal); }, 30s)) << builder.Errors();
    EXPECT_FALSE(builder.WaitFor(300ms)) << "the window stays until it is closed: " << builder.Errors();
    builder.Signal(signal);
    ASSERT_TRUE(builder.WaitFor(20s)) << builder.Errors();
    EXPECT_EQ(builder.ExitStatus(), 0) << builder.Errors();
  }
}

}  // namespace
}  // namespace qy::test
