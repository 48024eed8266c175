// Whole files and streams compressed into single bzip2 streams.
#include "skinpack/compress.h"

#include <unistd.h>

#include "common/errors.h"
#include "fardle_harness.h"
#include "fixtures/sandbox.h"

namespace qy::test {
namespace {

class CompressTest : public SandboxTest {};

// Deterministic pseudo-random bytes from a linear congruential generator with a fixed seed. About
// one byte in seven is the generator's top byte, any value, and the rest are 'a' to 'd', so the
// data compresses but is not uniform.
std::string Sample(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>((state >> 16) % 7 == 0 ? state >> 24 : 'a' + (state >> 20) % 4);
  }
  return bytes;
}

// Sizes around the copy block of 61440 bytes.
TEST_F(CompressTest, StreamHoldsTheWholeSourceFromItsFirstByte) {
  // Zero bytes must still give a complete stream, and the last size spans three full copy blocks
  // and 17 bytes more.
  for (const std::size_t size : {0u, 1u, 61439u, 61440u, 61441u, 3u * 61440u + 17u}) {
    const std::string bytes = Sample(size);
    TMemoryStream source;
    source.WriteBuffer(bytes.data(), bytes.size());  // leaves the position at the end
    TMemoryStream dest;
    // The source's position is at its end, so getting every byte back shows the stream is read
    // from its start, not from where it stands.
    CompressStream(source, dest);
    const std::string packed = dest.DataString();
    // A bzip2 stream made with block size 9 begins with these four bytes.
    EXPECT_EQ(packed.substr(0, 4), "BZh9") << size;
    EXPECT_EQ(Bunzip(packed), bytes) << size;
  }
}

TEST_F(CompressTest, FileReplacesItsDestination) {
  const std::string source = sandbox.WriteFile("a.bmp", Sample(70000));
  // The old destination is far longer than the compressed result, and Bunzip rejects bytes after
  // the stream's end, so a kept tail fails the test.
  const std::string dest = sandbox.WriteFile("out/a.bmp", std::string(500000, 'z'));
  CompressFile(source, dest);
  EXPECT_EQ(Bunzip(ReadFileBytes(dest)), ReadFileBytes(source));
}

TEST_F(CompressTest, MissingSourceRaisesTheOpenErrorAndCreatesNothing) {
  const std::string dest = sandbox.Path("out.bmp");
  try {
    CompressFile(sandbox.Path("missing.bmp"), dest);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + sandbox.Path("missing.bmp") + "\". No such file or directory");
  }
  // The source is opened before the destination is created, so a failed open leaves no file
  // behind.
  EXPECT_FALSE(fs::exists(dest));
}

// A destination that is the source under any name would be emptied before it
// is read.
TEST_F(CompressTest, DestinationThatIsTheSourceRaisesTheCreateError) {
  const std::string bytes = Sample(5000);
  const std::string source = sandbox.WriteFile("in/a.bmp", bytes);
  ASSERT_EQ(::link(source.c_str(), sandbox.Path("hard.bmp").c_str()), 0);
  fs::create_symlink(source, sandbox.Path("soft.bmp"));
  // Four spellings of the source: itself, a path through "..", a hard link and a symbolic link.
  // Each must be caught as the same file.
  for (const std::string& dest : {source, sandbox.Path("in/../in/a.bmp"), sandbox.Path("hard.bmp"),
                                  sandbox.Path("soft.bmp")}) {
    try {
      CompressFile(source, dest);
      ADD_FAILURE() << dest << ": no error";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Cannot create file \"" + dest + "\". Device or resource busy");
    }
    EXPECT_EQ(ReadFileBytes(source), bytes) << dest;
  }
}

TEST_F(CompressTest, FilesGoToTheOutputFolderUnderTheirOwnNames) {
  const std::string a = sandbox.WriteFile("in/a.bmp", Sample(100));
  const std::string b = sandbox.WriteFile("in/deeper/b", Sample(200));
  fs::create_directories(sandbox.Path("out"));
  // Only the file name is kept, so b from in/deeper lands directly in out.
  CompressFilesTo({a, b}, sandbox.Path("out") + "/");
  EXPECT_EQ(FolderEntries(sandbox.Path("out")), (std::vector<std::string>{"a.bmp", "b"}));
  EXPECT_EQ(Bunzip(ReadFileBytes(sandbox.Path("out/a.bmp"))), ReadFileBytes(a));
  EXPECT_EQ(Bunzip(ReadFileBytes(sandbox.Path("out/b"))), ReadFileBytes(b));
}

}  // namespace
}  // namespace qy::test
