// Fardle given any number of arguments but two: the usage, and nothing packed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QLibraryInfo>
#include <QString>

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

// Display settings under which no person could see the usage window: the
// usage goes to standard error, and the run ends at once with status 2.
struct NoRealDisplayCase {
  const char* name;
  std::vector<std::string> environment;
};
void PrintTo(const NoRealDisplayCase& c, std::ostream* os) { *os << c.name; }

// An X display that nothing serves on this machine.
const std::string kUnservedDisplay = "DISPLAY=:4999";

class FardleWithoutARealDisplay : public SandboxTest, public ::testing::WithParamInterface<NoRealDisplayCase> {};

TEST_P(FardleWithoutARealDisplay, PrintsTheUsageAndEndsWithStatusTwo) {
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4999")) << "an X server serves :4999 here";
  fs::create_directories(sandbox.Root() / "out");
  FardleStart start;
  start.args = {kSampleSkin};
  start.withoutDisplay = true;
  start.environment = GetParam().environment;
  start.timeLimit = std::chrono::seconds(20);

  const FardleRun run = RunFardle(start);

  ASSERT_TRUE(run.endedInTime) << "still running after 20 s";
  EXPECT_EQ(run.status, 2) << run.errors;
  EXPECT_TRUE(run.errors.ends_with(std::string(kUsageLine) + "\n")) << run.errors;
  EXPECT_TRUE(FolderEntries(sandbox.Root() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Displays, FardleWithoutARealDisplay,
    ::testing::Values(NoRealDisplayCase{"UnreachableX", {kUnservedDisplay}},
                      NoRealDisplayCase{"UnreachableXByName", {kUnservedDisplay, "QT_QPA_PLATFORM=xcb"}},
                      NoRealDisplayCase{"UnreachableWayland", {"WAYLAND_DISPLAY=qy-nowhere", "QT_QPA_PLATFORM=wayland"}},
                      NoRealDisplayCase{"Offscreen", {"QT_QPA_PLATFORM=offscreen"}},
                      NoRealDisplayCase{"Minimal", {"QT_QPA_PLATFORM=minimal"}},
                      NoRealDisplayCase{"OffscreenAfterAnUnreachableX",
                                        {kUnservedDisplay, "QT_QPA_PLATFORM=xcb;offscreen"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A free TCP port on this machine, as the system hands one out.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// A display that a person can reach (here a VNC server) still gets the window,
// which stays until it is closed.
TEST(FardleWithARealDisplay, ShowsTheUsageWindowUntilItIsClosed) {
  const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
  if (!fs::exists((plugins + "/platforms/libqvnc.so").toStdString())) GTEST_SKIP() << "no VNC platform plugin";
  const int port = FreePort();
  ASSERT_GT(port, 0);
  FardleStart start;
  start.withoutDisplay = true;
  start.environment = {"QT_QPA_PLATFORM=vnc:port=" + std::to_string(port)};
  start.timeLimit = std::chrono::seconds(3);

  const FardleRun run = RunFardle(start);

  EXPECT_FALSE(run.endedInTime) << "ended with status " << run.status << ": " << run.errors;
  EXPECT_EQ(run.errors.find(kUsageLine), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace qy::test
