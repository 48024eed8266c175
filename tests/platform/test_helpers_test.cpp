// The shared test helpers, checked on their own so that the tests that lean on
// the system's tools are known to hear what the tools say.
#include "fixtures/test_helpers.h"

#include <gtest/gtest.h>

#include "fixtures/sandbox.h"

namespace qy::test {
namespace {

TEST(RunTool, FeedsTheInputAndReadsBothOutputsWhole) {
  // Passes only if RunTool keeps reading cat's output while it is still writing the input. Writing
  // all the input first would stall once the output pipe filled.
  const std::string input = RandomBytes(3 << 20, 1);  // far more than a pipe holds
  const TToolRun copy = RunTool({"cat"}, input);
  EXPECT_EQ(copy.status, 0);
  // The check uses == in EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints only the size,
  // not 3 MiB of bytes.
  EXPECT_TRUE(copy.output == input) << copy.output.size() << " bytes came back";
  EXPECT_EQ(copy.errors, "");

  // The "--" makes ls take the path as a file to list, not as an option.
  const TToolRun failing = RunTool({"ls", "--", "/no/such/path"});
  EXPECT_NE(failing.status, 0);
  EXPECT_EQ(failing.output, "");
  EXPECT_NE(failing.errors.find("/no/such/path"), std::string::npos) << failing.errors;
}

TEST(RunTool, PassesArgumentsUnchangedAndTheEnvironmentGiven) {
  // Each argument must reach printf as one word, with no splitting, quote removal or $HOME
  // expansion. The empty last argument prints as an empty field, which gives the final "||".
  const TToolRun echoed = RunTool({"printf", "%s|", "two words", "'quoted'", "$HOME", ""});
  EXPECT_EQ(echoed.output, "two words|'quoted'|$HOME||");
  // The given list must replace the whole environment, so env prints that single line.
  const TToolRun environment = RunTool({"env"}, "", std::vector<std::string>{"ONLY=this"});
  EXPECT_EQ(environment.output, "ONLY=this\n");
}

TEST(RunTool, AProgramThatCannotStartSaysSo) {
  const TToolRun run = RunTool({"qy-no-such-program"});
  // A program that cannot start is reported by status -1 and a message in errors, not by an
  // exception.
  EXPECT_EQ(run.status, -1);
  EXPECT_NE(run.errors.find("cannot start qy-no-such-program"), std::string::npos) << run.errors;
}

TEST(SystemTools, AgreeWithKnownAnswers) {
  // The well-known MD5 of "abc" ties Md5sumOfBytes to the real tool.
  EXPECT_EQ(Md5sumOfBytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
  const std::string data = RandomBytes(100000, 2);
  const std::string packed = Bzip2Compressed(data);
  // "BZh" is the bzip2 magic and 9 is the block-size digit that the packed data is expected to
  // carry.
  EXPECT_EQ(packed.substr(0, 4), "BZh9");
  EXPECT_TRUE(Bunzip2Decompressed(packed) == data);
}

TEST(RandomBytes, AreTheSameForTheSameSeedOnly) {
  EXPECT_EQ(RandomBytes(1000, 5), RandomBytes(1000, 5));
  EXPECT_NE(RandomBytes(1000, 5), RandomBytes(1000, 6));
  EXPECT_EQ(RandomBytes(0, 5), "");
}

// What the compression tests need: data that shrinks, but not to nothing.
TEST(CompressibleBytes, AreTheSameForTheSameSeedAndCompressToAFraction) {
  const std::string data = CompressibleBytes(100000, 3);
  EXPECT_EQ(data, CompressibleBytes(100000, 3));
  EXPECT_NE(data, CompressibleBytes(100000, 4));
  EXPECT_EQ(CompressibleBytes(0, 3), "");
  const std::size_t packed = Bzip2Compressed(data).size();
  // Bounds the ratio from both sides: for 100000 bytes, the packed size must be under 75000 and
  // over 5000.
  EXPECT_LT(packed, data.size() * 3 / 4);
  EXPECT_GT(packed, data.size() / 20);
}

TEST_F(SandboxTest, FilesAndFolderEntries) {
  // The explicit length of 9 keeps the embedded NUL, where a bare literal would end at it.
  const std::string binary("bin\0ary\r\n", 9);
  WriteFileBytes(sandbox.Path("d/sub/b.bin"), binary);
  WriteFileBytes(sandbox.Path("d/a.bin"), "");
  EXPECT_EQ(ReadFileBytes(sandbox.Path("d/sub/b.bin")), binary);
  // Only direct children are expected, by name alone and in sorted order, so b.bin inside sub does
  // not appear.
  EXPECT_EQ(FolderEntries(sandbox.Path("d")), (std::vector<std::string>{"a.bin", "sub"}));
  // d41d8cd9... is the well-known MD5 of empty input, which the empty a.bin must give.
  EXPECT_EQ(Md5sumOfFile(sandbox.Path("d/a.bin")), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace qy::test
