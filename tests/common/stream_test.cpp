/*
 * Tests the streams: a memory stream and a file stream with the same read, write, seek and copy
 * calls, the block copies between streams, and ReadToEnd. RecordingStream caps each read and
 * records each write size, which shows how a copy divides its work. The file stream tests cover
 * taking over an open descriptor, the system error codes its exceptions carry, and opening only
 * regular files: pipes, devices and folders fail at once, and Create replaces a link or pipe at
 * the name.
 */
#include "common/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>

#include "common/errors.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "platform/regular_file.h"

namespace qy {
namespace {

using test::RandomBytes;
using test::SandboxTest;

// A memory stream that records the size of every write and delivers at most
// `piece` bytes a read.
class RecordingStream : public TMemoryStream {
 public:
  // The preload calls the base Write directly, so it is not recorded in writes, and the rewind
  // makes the first Read start at byte 0.
  explicit RecordingStream(const std::string& bytes = "", std::size_t piece = SIZE_MAX) : piece_(piece) {
    TMemoryStream::Write(bytes.data(), bytes.size());
    SetPosition(0);
  }
  std::size_t Read(void* buffer, std::size_t count) override {
    // Delivering at most piece_ bytes per read imitates a source that gives short reads.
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
  // Read returns what is left, 4 of the 8 bytes asked for, and at the end returns 0 instead of
  // raising.
  EXPECT_EQ(m.Read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(m.Read(buf, sizeof buf), 0u);
  m.SetPosition(3);
  // Writing at position 3 overwrites "lo" and grows the stream past its old end to 7 bytes.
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
  // Unlike Read, ReadBuffer requires every byte asked for, so getting 2 of 3 raises.
  test::ExpectErrorText<EReadError>([&] { m.ReadBuffer(buf, 3); }, "Stream read error");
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
  // A nonzero count copies from the source's current position, here bytes 4 to 6.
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
  // The result is the number of bytes copied: 3 * 61440 + 17 = 184337.
  EXPECT_EQ(dest.CopyFrom(source, 0, 61440), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(dest.DataString(), bytes);
  // Full blocks of the given size are written, then one write for the remaining 17 bytes.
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
  // Copying from position 10 gives 200000 - 10 = 199990 bytes.
  EXPECT_EQ(dest.CopyUntilEnd(source, 65536), static_cast<std::int64_t>(bytes.size() - 10));
  EXPECT_EQ(dest.DataString(), bytes.substr(10));
  // Each delivered piece is written as it comes and never merged into 65536-byte blocks: 199990
  // bytes in pieces of 1000 gives (199990 + 999) / 1000 = 200 writes.
  EXPECT_EQ(dest.writes.size(), (bytes.size() - 10 + 999) / 1000);
}

TEST(ReadToEnd, GivesEverythingFromThePosition) {
  RecordingStream source("head:tail", 2);
  source.SetPosition(5);
  // Reads of 2 bytes are joined until the source delivers nothing; a second call at the end gives
  // an empty text.
  EXPECT_EQ(ReadToEnd(source), "tail");
  EXPECT_EQ(ReadToEnd(source), "");
}

TEST_F(SandboxTest, FileStreamTakesOverADescriptorAndClosesIt) {
  const std::string path = sandbox.WriteFile("a.bin", "descriptor bytes");
  platform::TFileDescriptor fd = platform::OpenFile(path, O_RDONLY);
  ASSERT_TRUE(fd.IsOpen());
  const int raw = fd.Get();
  {
    // The stream takes the descriptor by move, which leaves fd empty, and closes it when the
    // stream goes.
    TFileStream stream(std::move(fd), path);
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_EQ(stream.FileName(), path);
    EXPECT_EQ(ReadToEnd(stream), "descriptor bytes");
  }
  // F_GETFD failing with EBADF shows the raw number no longer names an open descriptor.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "the stream closed the descriptor it was given";
  EXPECT_EQ(errno, EBADF);
}

TEST_F(SandboxTest, FileStreamErrorsCarryTheSystemsErrorNumber) {
  try {
    TFileStream file(sandbox.Path("limited.bin"), TFileStream::Mode::Create);
    // The limit is set after the file was created, so only the write that goes past 4 bytes fails.
    const test::TFileSizeLimit limit(4);
    file.WriteBuffer("12345678", 8);
    FAIL() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
    EXPECT_EQ(e.SystemCode(), EFBIG);
    // InOutErrorOf turns the write error into one whose text carries the system's error number.
    EXPECT_STREQ(InOutErrorOf(e).what(), "I/O error 27");
  }
  try {
    TFileStream folder(sandbox.Root().string(), TFileStream::Mode::OpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.SystemCode(), EISDIR);
  }
}

// ---- only regular files ----

struct NonRegularCase {
  const char* name;
  // Makes what stands at the name "x" in the sandbox.
  std::function<void(const test::Sandbox&)> make;
  TFileStream::Mode mode;
  int error;
};
void PrintTo(const NonRegularCase& c, std::ostream* os) { *os << c.name; }

class NonRegularFiles : public SandboxTest, public ::testing::WithParamInterface<NonRegularCase> {};

// A pipe or a device at a name is refused at once, never waited on or read
// without end; a folder is refused as always.
TEST_P(NonRegularFiles, AreRefusedAtOnce) {
  const std::string path = sandbox.Path("x");
  GetParam().make(sandbox);
  // The open runs on another thread, so an open that blocks, as opening a pipe for reading can, is
  // caught by the five-second wait instead of hanging the test.
  auto open = std::async(std::launch::async, [&] { TFileStream stream(path, GetParam().mode); });
  if (open.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let a reader that waits for a writer go.
    const platform::TFileDescriptor writer = platform::OpenFile(path, O_WRONLY | O_NONBLOCK);
    // The writer opens before the return because the future of std::async blocks in its destructor
    // until the other thread's open returns.
    FAIL() << "the open waited";
  }
  try {
    open.get();
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.SystemCode(), GetParam().error);
  }
}

void MakePipe(const test::Sandbox& sandbox) { ASSERT_EQ(::mkfifo(sandbox.Path("x").c_str(), 0600), 0); }

// Pipes and a link to a device fail with platform::kNotARegularFile, a folder with EISDIR, and a
// link opened for reading and writing with ELOOP; a link opened only for reading is followed, as
// the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Table, NonRegularFiles,
    ::testing::Values(
        NonRegularCase{"PipeForReading", MakePipe, TFileStream::Mode::OpenRead, platform::kNotARegularFile},
        NonRegularCase{"PipeForReadingAndWriting", MakePipe, TFileStream::Mode::OpenReadWrite,
                       platform::kNotARegularFile},
        NonRegularCase{"DeviceThroughALink",
                       [](const test::Sandbox& s) { std::filesystem::create_symlink("/dev/zero", s.Path("x")); },
                       TFileStream::Mode::OpenRead, platform::kNotARegularFile},
        NonRegularCase{"Folder", [](const test::Sandbox& s) { std::filesystem::create_directory(s.Path("x")); },
                       TFileStream::Mode::OpenRead, EISDIR},
        NonRegularCase{"LinkForReadingAndWriting",
                       [](const test::Sandbox& s) {
                         // WriteFile gives back the path of the file it made, which becomes the
                         // link's target.
                         std::filesystem::create_symlink(s.WriteFile("target", "bytes"), s.Path("x"));
                       },
                       TFileStream::Mode::OpenReadWrite, ELOOP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxTest, ALinkToAFileIsFollowedForReading) {
  std::filesystem::create_symlink(sandbox.WriteFile("target", "bytes"), sandbox.Path("link"));
  TFileStream stream(sandbox.Path("link"), TFileStream::Mode::OpenRead);
  EXPECT_EQ(ReadToEnd(stream), "bytes");
}

// Create makes a new file in place of what stood at the name: a link there is
// removed, never written through; a pipe is removed, never waited on.
TEST_F(SandboxTest, CreateReplacesALinkOrAPipeAtTheName) {
  const std::string target = sandbox.WriteFile("target", "the link's target");
  std::filesystem::create_symlink(target, sandbox.Path("link"));
  ASSERT_EQ(::mkfifo(sandbox.Path("pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "pipe"}) {
    SCOPED_TRACE(name);
    {
      TFileStream created(sandbox.Path(name), TFileStream::Mode::Create);
      created.WriteBuffer("new", 3);
    }
    // symlink_status does not follow a link, so this checks that the name itself now holds a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(sandbox.Path(name))));
    EXPECT_EQ(test::ReadFileBytes(sandbox.Path(name)), "new");
  }
  EXPECT_EQ(test::ReadFileBytes(target), "the link's target");
  std::filesystem::create_directory(sandbox.Path("folder"));
  try {
    TFileStream created(sandbox.Path("folder"), TFileStream::Mode::Create);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    // A folder at the name is not replaced the way a link or a pipe is, and Create fails with
    // EISDIR.
    EXPECT_EQ(e.SystemCode(), EISDIR);
  }
}

TEST_F(SandboxTest, FileStreamErrorsCarryTheSystemTexts) {
  const std::string missing = sandbox.Path("missing/none.bin");
  try {
    TFileStream f(missing, TFileStream::Mode::OpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    // Open and Create errors differ only in their first words; both quote the path and add the
    // system's text for ENOENT.
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(e.SystemCode(), ENOENT);
  }
  test::ExpectErrorText<EFCreateError>([&] { TFileStream f(missing, TFileStream::Mode::Create); },
                                       "Cannot create file \"" + missing + "\". No such file or directory");
}

}  // namespace
}  // namespace qy
