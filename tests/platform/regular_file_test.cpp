/*
 * Checks the helpers that read or open only regular files, against sandbox entries: plain files,
 * symlinks, folders, FIFOs, devices and missing names. ReadRegularFile gives the whole content or
 * nullopt. ReadToLimit reads a descriptor to its end and fails with EFBIG once the data passes the
 * limit. OpenRegularFile gives an open descriptor only for a regular file, follows a link only
 * with TLinkAtName::Follow, and otherwise leaves the reason in errno. A TimeLimit turns an open
 * that would block on a FIFO or device into a failure instead of a hang.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "fixtures/sandbox.h"
#include "fixtures/time_limit.h"

namespace qy::platform {
namespace {

namespace fs = std::filesystem;
using RegularFileTest = test::SandboxTest;

TEST_F(RegularFileTest, ReadsAPlainFileWhole) {
  // 13 bytes with a NUL inside, then 100000 more, so a read that stopped at the first NUL or after
  // one buffer would fail. A limit equal to the size passes.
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

  // A limit of 9 for a 10-byte file fails, while a limit equal to the size passes above: the limit
  // is the largest size allowed.
  EXPECT_EQ(ReadRegularFile(plain, 9), std::nullopt);
  // The link points to a plain file, yet reading through it is refused.
  EXPECT_EQ(ReadRegularFile(sandbox.Path("link"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("folder"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("pipe"), 100), std::nullopt);
  EXPECT_EQ(ReadRegularFile(sandbox.Path("missing"), 100), std::nullopt);
  // A device that never ends, with a limit that would otherwise be reached.
  EXPECT_EQ(ReadRegularFile("/dev/zero", 100), std::nullopt);
}

// The limit holds for what is read, not for what fstat says: a pipe has no size.
TEST_F(RegularFileTest, ReadsToTheEndWithinTheLimitOnly) {
  const std::string bytes = std::string("a\0b", 3) + std::string(20000, 'y');
  // Limits of 20003 and 20002 bytes: exactly the data length, then one byte short.
  for (const std::size_t limit : {bytes.size(), bytes.size() - 1}) {
    SCOPED_TRACE(limit);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const TFileDescriptor reading(ends[0]);
    TFileDescriptor writing(ends[1]);
    // 20003 bytes fit in a default Linux pipe buffer, so this write returns before anything reads.
    ASSERT_EQ(::write(writing.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end gives the reader its end of data; without it, the read with the full
    // limit would wait forever.
    writing.Close();
    // Cleared so that the EFBIG checked below can only come from ReadToLimit.
    errno = 0;
    const std::optional<std::string> read = ReadToLimit(reading, limit);
    if (limit == bytes.size()) {
      EXPECT_EQ(read, bytes);
    } else {
      EXPECT_EQ(read, std::nullopt);
      EXPECT_EQ(errno, EFBIG);
    }
  }
}

// What stands at a name decides whether it opens; none of them may block.
TEST_F(RegularFileTest, OpensOnlyRegularFilesAndFollowsLinksOnlyWhenAsked) {
  const test::TimeLimit limit(std::chrono::seconds(5), "opening a pipe or a device");
  const std::string plain = sandbox.WriteFile("plain", "0123456789");
  fs::create_symlink(plain, sandbox.Path("link"));
  fs::create_symlink("/dev/zero", sandbox.Path("link to a device"));
  fs::create_directories(sandbox.Path("folder"));
  ASSERT_EQ(::mkfifo(sandbox.Path("pipe").c_str(), 0600), 0);
  fs::create_symlink(sandbox.Path("pipe"), sandbox.Path("link to a pipe"));

  struct Case {
    const char* name;
    TLinkAtName link;
    int error;  // 0: opens
  };
  // With Refuse, a link fails with ELOOP even when its target is a plain file; pipes and devices,
  // whether named directly or through a link, fail with kNotARegularFile.
  const std::vector<Case> cases = {
      {"plain", TLinkAtName::Refuse, 0},
      {"link", TLinkAtName::Follow, 0},
      {"link", TLinkAtName::Refuse, ELOOP},
      {"folder", TLinkAtName::Follow, EISDIR},
      {"pipe", TLinkAtName::Follow, kNotARegularFile},
      {"link to a pipe", TLinkAtName::Follow, kNotARegularFile},
      {"link to a device", TLinkAtName::Follow, kNotARegularFile},
      {"missing", TLinkAtName::Follow, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.link == TLinkAtName::Follow ? ", followed" : ", refused"));
    errno = 0;
    const TFileDescriptor file = OpenRegularFile(sandbox.Path(c.name), O_RDONLY, c.link);
    // errno counts only when the open failed; 0 stands for an open file.
    EXPECT_EQ(file.IsOpen() ? 0 : errno, c.error);
    if (!file.IsOpen()) continue;
    char bytes[16];
    // A 16-byte buffer against a 10-byte file: the read returns the whole file.
    EXPECT_EQ(::read(file.Get(), bytes, sizeof bytes), 10) << "reads the file's bytes";
  }
  // /dev/null is a device, so it fails like /dev/zero above.
  EXPECT_EQ(OpenRegularFile("/dev/null", O_RDONLY, TLinkAtName::Follow).IsOpen(), false);
}

}  // namespace
}  // namespace qy::platform
