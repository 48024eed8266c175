#include "platform/regular_file.h"

#include <sys/stat.h>

#include <filesystem>

#include "fixtures/sandbox.h"

namespace qy::platform {
namespace {

namespace fs = std::filesystem;
using RegularFileTest = test::SandboxTest;

TEST_F(RegularFileTest, ReadsAPlainFileWhole) {
  const std::string bytes = std::string("first\0second\n", 13) + std::string(100000, 'z');
  const std::string file = sandbox.WriteFile("plain", bytes);
  EXPECT_EQ(ReadRegularFile(file, bytes.size()), bytes);
  EXPECT_EQ(ReadRegularFile(sandbox.WriteFile("empty", ""), 0), "");
}

TEST_F(RegularFileTest, GivesNothingForAnythingButASmallEnoughPlainFile) {
  const std::string plain = sandbox.WriteFile("plain", "0123456789");
  fs::create_symlink(plain, sandbox.Path("link"));
  fs::create_directories(sandbox.Path("folder"));
  ASSERT_EQ(::mkfifo(sandbox.Path("pipe").c_str(), 0600), 0);  // would block a plain open

  EXPECT_EQ(ReadRegularFile(plain, 9), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("link"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("folder"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("pipe"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("missing"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile("/dev/zero", 100), std::nullopt);
}

}  // namespace
}  // namespace qy::platform
