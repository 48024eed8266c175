#include "common/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::RandomBytes;
using test::SandboxTest;

// A memory stream that records the size of every write and delivers at most
// `piece` bytes a read.
class RecordingStream : public TMemoryStream {
 public:
  explicit RecordingStream(const std::string& bytes = "", std::size_t piece = SIZE_MAX) : piece_(piece) {
    TMemoryStream::Write(bytes.data(), bytes.size());
    SetPosition(0);
  }
  std::size_t Read(void* buffer, std::size_t count) override {
    return TMemoryStream::Read(buffer, std::min(count, piece_));
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<std::size_t> writes;

 private:
  std::size_t piece_;
};

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Position(), 5);
  m.SetPosition(1);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(m.Read(buf, sizeof buf), 0u);
  m.SetPosition(3);
  m.WriteBuffer("PING", 4);
  EXPECT_EQ(m.DataString(), "helPING");
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, ReadBufferPastTheEndRaisesStreamReadError) {
  TMemoryStream m;
  m.WriteBuffer("ab", 2);
  m.SetPosition(0);
  char buf[3];
  try {
    m.ReadBuffer(buf, 3);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST_F(SandboxTest, FileStreamCreatesReadsAndCopies) {
  const std::string path = sandbox.Path("a.bin");
  {
    TFileStream f(path, TFileStream::Mode::Create);
    f.WriteBuffer("0123456789", 10);
  }
  TFileStream f(path, TFileStream::Mode::OpenRead);
  EXPECT_EQ(f.Size(), 10);
  f.SetPosition(4);
  TMemoryStream m;
  m.CopyFrom(f, 3);
  EXPECT_EQ(m.DataString(), "456");
  m.Clear();
  m.CopyFrom(f, 0);  // 0: the whole source from its first byte
  EXPECT_EQ(m.DataString(), "0123456789");
}

TEST(CopyFrom, CopiesInBlocksOfTheGivenSize) {
  const std::string bytes = RandomBytes(3 * 61440 + 17, 1);
  RecordingStream source(bytes);
  RecordingStream dest;
  EXPECT_EQ(dest.CopyFrom(source, 0, 61440), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(dest.DataString(), bytes);
  EXPECT_EQ(dest.writes, (std::vector<std::size_t>{61440, 61440, 61440, 17}));
}

TEST(CopyFrom, ASourceThatHoldsFewerBytesIsAReadError) {
  RecordingStream source("abc");
  TMemoryStream dest;
  EXPECT_THROW(dest.CopyFrom(source, 4), EReadError);
}

TEST(CopyUntilEnd, CopiesFromThePositionUntilTheSourceDeliversNothing) {
  const std::string bytes = RandomBytes(200000, 2);
  RecordingStream source(bytes, 1000);  // reads shorter than asked for do not end the copy
  source.SetPosition(10);
  RecordingStream dest;
  EXPECT_EQ(dest.CopyUntilEnd(source, 65536), static_cast<std::int64_t>(bytes.size() - 10));
  EXPECT_EQ(dest.DataString(), bytes.substr(10));
  EXPECT_EQ(dest.writes.size(), (bytes.size() - 10 + 999) / 1000);
}

TEST(ReadToEnd, GivesEverythingFromThePosition) {
  RecordingStream source("head:tail", 2);
  source.SetPosition(5);
  EXPECT_EQ(ReadToEnd(source), "tail");
  EXPECT_EQ(ReadToEnd(source), "");
}

TEST_F(SandboxTest, FileStreamTakesOverADescriptorAndClosesIt) {
  const std::string path = sandbox.WriteFile("a.bin", "descriptor bytes");
  platform::TFileDescriptor fd = platform::OpenFile(path, O_RDONLY);
  ASSERT_TRUE(fd.IsOpen());
  const int raw = fd.Get();
  {
    TFileStream stream(std::move(fd), path);
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_EQ(stream.FileName(), path);
    EXPECT_EQ(ReadToEnd(stream), "descriptor bytes");
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "the stream closed the descriptor it was given";
  EXPECT_EQ(errno, EBADF);
}

TEST_F(SandboxTest, FileStreamErrorsCarryTheSystemsErrorNumber) {
  try {
    TFileStream full("/dev/full", TFileStream::Mode::OpenReadWrite);
    full.WriteBuffer("x", 1);
    FAIL() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
    EXPECT_EQ(e.SystemCode(), ENOSPC);
    EXPECT_STREQ(InOutErrorOf(e).what(), "I/O error 28");
  }
  try {
    TFileStream folder(sandbox.Root().string(), TFileStream::Mode::OpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.SystemCode(), EISDIR);
  }
}

TEST_F(SandboxTest, FileStreamErrorsCarryTheSystemTexts) {
  const std::string missing = sandbox.Path("missing/none.bin");
  try {
    TFileStream f(missing, TFileStream::Mode::OpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(e.SystemCode(), ENOENT);
  }
  try {
    TFileStream f(missing, TFileStream::Mode::Create);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + missing + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace qy
