#include "common/md5.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/file_descriptor.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "fixtures/time_limit.h"

namespace qy {
namespace {

using test::ExpectErrorText;
using test::Md5sumOfBytes;
using test::Md5sumOfFile;
using test::RandomBytes;
using test::SandboxTest;

constexpr const char* kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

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
    const std::string expected = Md5sumOfFile(path);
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
  // Neither a pipe nor an endless device is waited on or read.
  ASSERT_EQ(::mkfifo(sandbox.Path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Path("pipe"))), kEmptyDigest) << "a pipe";
  std::filesystem::create_symlink("/dev/zero", sandbox.Path("zero"));
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Path("zero"))), kEmptyDigest) << "a device";
}

// Anything at the name that is no regular file is not read: it digests as
// empty input at once, without waiting on a pipe or reading a device forever.
TEST_F(SandboxTest, WhatIsNoRegularFileDigestsAsEmptyInputWithoutBeingRead) {
  const test::TimeLimit limit(std::chrono::seconds(5), "digesting a pipe or a device");
  ASSERT_EQ(::mkfifo(sandbox.Path("pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", sandbox.Path("device link"));
  std::filesystem::create_symlink(sandbox.WriteFile("plain", "abc"), sandbox.Path("link"));
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Path("pipe"))), kEmptyDigest);
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Path("device link"))), kEmptyDigest);
  EXPECT_EQ(DigestToHex(DigestFile("/dev/zero")), kEmptyDigest);
  EXPECT_EQ(DigestToHex(DigestFile(sandbox.Path("link"))), "900150983cd24fb0d6963f7d28e17f72")
      << "a link to a regular file is followed";
}

// A file whose read fails (this process's memory file fails at its first,
// unmapped page) raises the I/O error; no digest of what came before passes
// for the file's own.
TEST(DigestFile, AReadThatFailsRaisesTheIoError) {
  test::ExpectErrorText<EInOutError>([] { DigestFile("/proc/self/mem"); }, "I/O error 5");
}

TEST(DigestStream, DigestsTheWholeStreamWhereverItsPositionIs) {
  const std::string bytes = RandomBytes(3 * (1 << 20) + 5, 4);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), bytes.size());
  stream.SetPosition(1000);
  EXPECT_EQ(DigestToHex(DigestStream(stream)), Md5sumOfBytes(bytes));
  TMemoryStream empty;
  EXPECT_EQ(DigestToHex(DigestStream(empty)), kEmptyDigest);
}

// A stream whose reads fail after its first block, as a failing disk would.
class FailingStream : public TMemoryStream {
 public:
  std::size_t Read(void* buffer, std::size_t count) override {
    if (Position() > 0) throw StreamReadError(EIO);
    return TMemoryStream::Read(buffer, std::min<std::size_t>(count, 100));
  }
};

TEST(DigestStream, AReadThatFailsRaisesTheIoErrorInsteadOfAHalfDigest) {
  FailingStream stream;
  stream.WriteBuffer(std::string(1000, 'x').data(), 1000);
  ExpectErrorText<EInOutError>([&] { DigestStream(stream); }, "I/O error 5");
}

// One digester, its buffer and context reused: every file's digest is its
// own, whatever came before it (a longer file, an empty one, one that could
// not be opened).
TEST_F(SandboxTest, OneDigesterDigestsFileAfterFileAsMd5sumDoes) {
  const std::vector<std::string> contents = {RandomBytes(3 * (1 << 20) + 7, 5), "", "abc",
                                             RandomBytes((1 << 20) - 1, 6), RandomBytes(1 << 20, 7)};
  TFileDigester digester;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = sandbox.WriteFile("file" + std::to_string(i), contents[i]);
    EXPECT_EQ(DigestToHex(digester.DigestFile(path).value()), Md5sumOfFile(path));
    EXPECT_EQ(DigestToHex(digester.DigestFile(sandbox.Path("missing")).value()), kEmptyDigest);
  }
  TMemoryStream stream;
  stream.WriteBuffer(contents[3].data(), contents[3].size());
  EXPECT_EQ(DigestToHex(digester.DigestStream(stream)), Md5sumOfBytes(contents[3]));
}

// Asked between reads: a digest that is no longer wanted ends before the
// file's end, and the digester serves the next file as usual.
TEST_F(SandboxTest, DigestThatIsNoLongerWantedEndsBetweenTwoReads) {
  const std::string path = sandbox.WriteFile("big.bin", RandomBytes(4 * (1 << 20), 8));
  TFileDigester digester;
  int asked = 0;
  EXPECT_EQ(digester.DigestFile(path, [&] { return ++asked == 2; }), std::nullopt);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(DigestToHex(digester.DigestFile(path, [] { return false; }).value()), Md5sumOfFile(path));
}

// A file digested behind its writer, through the writer's own descriptor:
// the digest of every byte written, whatever the pieces and however far the
// digest had come when the writing ended.
TEST_F(SandboxTest, DigestBehindTheWriterIsTheWrittenFilesDigest) {
  const std::string bytes = RandomBytes(5 * (1 << 20) + 77, 9);
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{65536}, std::size_t{3 << 20}}) {
    SCOPED_TRACE(piece);
    TFileStream file(sandbox.Path("behind.bin"), TFileStream::Mode::Create);
    TDigestBehind behind(file.Handle());
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
      const std::size_t size = std::min(piece, bytes.size() - done);
      file.WriteBuffer(bytes.data() + done, size);
      behind.WrittenUpTo(static_cast<std::int64_t>(done + size));
    }
    EXPECT_EQ(DigestToHex(behind.Finish()), Md5sumOfBytes(bytes));
    EXPECT_EQ(file.Position(), static_cast<std::int64_t>(bytes.size())) << "the writer's offset moved";
  }
  TFileStream empty(sandbox.Path("empty.bin"), TFileStream::Mode::Create);
  EXPECT_EQ(DigestToHex(TDigestBehind(empty.Handle()).Finish()), kEmptyDigest);
}

TEST_F(SandboxTest, DigestBehindAFileThatCannotBeReadRaisesTheIoError) {
  const platform::TFileDescriptor memory = platform::OpenFile("/proc/self/mem", O_RDONLY);
  ASSERT_TRUE(memory.IsOpen());
  TDigestBehind behind(memory.Get());
  behind.WrittenUpTo(4096);
  ExpectErrorText<EInOutError>([&] { behind.Finish(); }, "I/O error 5");
}

// Given up before the writing ends, the digest's thread ends with it.
TEST_F(SandboxTest, DigestBehindThatIsGivenUpEndsItsThread) {
  TFileStream file(sandbox.Path("half.bin"), TFileStream::Mode::Create);
  const std::string bytes = RandomBytes(1 << 20, 10);
  file.WriteBuffer(bytes.data(), bytes.size());
  const std::size_t before = test::ThreadCount();
  {
    TDigestBehind behind(file.Handle());
    behind.WrittenUpTo(static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(test::ThreadCount(), before + 1);
  }
  EXPECT_TRUE(test::ThreadCountComesTo(before));
}

TEST(DigestToHex, WritesLowerCaseHexInByteOrder) {
  TMD5Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 17);
  digest[15] = 0xAB;
  EXPECT_EQ(DigestToHex(digest), "00112233445566778899aabbccddeeab");
}

}  // namespace
}  // namespace qy
