#include "common/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"

namespace qy {
namespace {

using test::SandboxTest;

constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// The digest that the system's md5sum prints for the file.
std::string Md5sumOf(const std::string& path) {
  std::string command = "md5sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::string(line).substr(0, 32) : "md5sum printed nothing";
}

TEST_F(SandboxTest, DigestFileAgreesWithMd5sum) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"one read block exactly", RandomBytes(1 << 20, 1)},
      {"one byte past a read block", RandomBytes((1 << 20) + 1, 2)},
      {"several MiB of random bytes", RandomBytes(5 * (1 << 20) + 123, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = sandbox.WriteFile("file.bin", c.bytes);
    const std::string expected = Md5sumOf(path);
    ASSERT_EQ(expected.size(), 32u) << expected;
    EXPECT_EQ(DigestToHex(DigestFile(path)), expected);
  }
}

TEST_F(SandboxTest, DigestFileOfKnownTexts) {
  // RFC 1321's test suite.
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.WriteFile("abc", "abc"))),
            "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.WriteFile("digits",
                                                     "1234567890123456789012345678901234567890"
                                                     "1234567890123456789012345678901234567890"))),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST_F(SandboxTest, FileThatCannotBeOpenedDigestsAsEmptyInput) {
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Path("missing"))), kEmptyDigest);
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Root().string())), kEmptyDigest) << "a folder";
}

TEST(DigestToHex, WritesLowerCaseHexInByteOrder) {
  TMD5Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 17);
  digest[15] = 0xAB;
  EXPECT_EQ(DigestToHex(digest), "00112233445566778899aabbccddeeab");
}

}  // namespace
}  // namespace qy
