// Whole files and streams compressed into single bzip2 streams.
#include "common/compress.h"

#include <unistd.h>

#include <filesystem>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy::test {
namespace {

namespace fs = std::filesystem;

// Adds one helper to the sandbox fixture for checking written files against the system tool.
class CompressTest : public SandboxTest {
 protected:
  // The bytes that the system's bunzip2 makes of a compressed file.
  std::string ToolDecompressed(const std::string& packed) {
    return Bunzip2Decompressed(ReadFileBytes(packed));
  }
};

// Sizes around the copy block of 61440 bytes; the hook runs once for every
// block, after the compressor took it.
TEST_F(CompressTest, StreamHoldsTheWholeSourceFromItsFirstByteAndReportsEveryBlock) {
  // The sizes cover empty input and a final block that is short, exact or one byte over, plus a
  // multi-block case with a 17-byte remainder.
  for (const std::size_t size : {0u, 1u, 61439u, 61440u, 61441u, 3u * 61440u + 17u}) {
    const std::string bytes = CompressibleBytes(size, 7);
    TMemoryStream source;
    source.WriteBuffer(bytes.data(), bytes.size());  // leaves the position at the end
    TMemoryStream dest;
    std::vector<std::int64_t> positions;
    // CompressStream must start from the source's first byte even though its position is at the
    // end; the hook records the position after each block.
    CompressStream(source, dest, [&] { positions.push_back(source.Position()); });
    std::vector<std::int64_t> expected;
    // Positions step by 61440 and stop at size: 61441 gives 61440 then 61441, 61440 gives only
    // 61440, and 0 gives none, because 61440 is not below 0 + 61440.
    for (std::size_t done = 61440; done < size + 61440; done += 61440)
      expected.push_back(static_cast<std::int64_t>(std::min(done, size)));
    EXPECT_EQ(positions, expected) << size;
    const std::string packed = dest.DataString();
    EXPECT_EQ(packed.substr(0, 4), "BZh9") << size;
    EXPECT_EQ(Bunzip2Decompressed(packed), bytes) << size;
  }
}

TEST_F(CompressTest, FileReplacesItsDestinationWithTheSystemToolsBytes) {
  const std::string source = sandbox.WriteFile("a.bmp", CompressibleBytes(70000, 7));
  const std::string dest = sandbox.WriteFile("out/a.bmp", std::string(500000, 'z'));
  CompressFile(source, dest);
  // Output must equal the tool's bytes exactly, so the old 500 000-byte contents must be replaced,
  // not partly overwritten.
  EXPECT_EQ(ReadFileBytes(dest), Bzip2Compressed(ReadFileBytes(source)));
  // A single entry shows that no temporary file was left in the folder.
  EXPECT_EQ(FolderEntries(sandbox.Path("out")), (std::vector<std::string>{"a.bmp"}));
}

// A link planted at the destination's name is replaced, never written through.
TEST_F(CompressTest, LinkAtTheDestinationIsReplacedAndItsTargetKept) {
  const std::string source = sandbox.WriteFile("a.bmp", CompressibleBytes(1000, 7));
  const std::string outside = sandbox.WriteFile("outside.txt", "not to be written");
  fs::create_directories(sandbox.Path("out"));
  fs::create_symlink(outside, sandbox.Path("out/a.bmp"));
  // The planted link's target keeps its text, and the name now holds a regular file with the
  // compressed data.
  CompressFile(source, sandbox.Path("out/a.bmp"));
  EXPECT_EQ(ReadFileBytes(outside), "not to be written");
  EXPECT_FALSE(fs::is_symlink(sandbox.Path("out/a.bmp")));
  EXPECT_EQ(ToolDecompressed(sandbox.Path("out/a.bmp")), CompressibleBytes(1000, 7));
}

TEST_F(CompressTest, MissingSourceRaisesTheOpenErrorAndCreatesNothing) {
  const std::string dest = sandbox.Path("out.bmp");
  try {
    // The source fails to open before anything is written, so no destination file appears; the
    // message holds the path and the system's error text.
    CompressFile(sandbox.Path("missing.bmp"), dest);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + sandbox.Path("missing.bmp") + "\". No such file or directory");
  }
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(CompressTest, DestinationInAMissingFolderRaisesTheCreateError) {
  const std::string source = sandbox.WriteFile("a.bmp", CompressibleBytes(10, 7));
  const std::string dest = sandbox.Path("nowhere/a.bmp");
  try {
    // The missing folder is not created; the create error carries the system's error text.
    CompressFile(source, dest);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + dest + "\". No such file or directory");
  }
}

// A failing compression leaves the destination as it was and no temporary file.
TEST_F(CompressTest, FailedCompressionKeepsTheOldDestination) {
  const std::string source = sandbox.WriteFile("in/a.bmp", CompressibleBytes(200000, 7));
  const std::string dest = sandbox.WriteFile("out/a.bmp", "old");
  try {
    // CompressFileWith takes the compressing routine. This one throws from the hook after the
    // first of four blocks, so the failure comes midway through writing.
    CompressFileWith(source, dest, [](TStream& from, TStream& to) {
      CompressStream(from, to, [] { throw EReadError("Stream read error"); });
    });
    ADD_FAILURE() << "no error";
  } catch (const EReadError&) {
  }
  // The old contents survive, and no temporary file is left beside them.
  EXPECT_EQ(ReadFileBytes(dest), "old");
  EXPECT_EQ(FolderEntries(sandbox.Path("out")), (std::vector<std::string>{"a.bmp"}));
}

// A destination that is the source under any name would be emptied before it
// is read.
TEST_F(CompressTest, DestinationThatIsTheSourceRaisesTheCreateError) {
  const std::string bytes = CompressibleBytes(5000, 7);
  const std::string source = sandbox.WriteFile("in/a.bmp", bytes);
  ASSERT_EQ(::link(source.c_str(), sandbox.Path("hard.bmp").c_str()), 0);
  fs::create_symlink(source, sandbox.Path("soft.bmp"));
  // The same path, a path through "..", a hard link and a symbolic link must each be recognised as
  // the source and refused with EBUSY's text, before the source is emptied.
  for (const std::string& dest :
       {source, sandbox.Path("in/../in/a.bmp"), sandbox.Path("hard.bmp"), sandbox.Path("soft.bmp")}) {
    try {
      CompressFile(source, dest);
      ADD_FAILURE() << dest << ": no error";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + dest + "\". Device or resource busy");
    }
    EXPECT_EQ(ReadFileBytes(source), bytes) << dest;
  }
}

TEST_F(CompressTest, FilesGoToTheOutputFolderUnderTheirOwnNames) {
  const std::string a = sandbox.WriteFile("in/a.bmp", CompressibleBytes(100, 7));
  const std::string b = sandbox.WriteFile("in/deeper/b", CompressibleBytes(200, 7));
  fs::create_directories(sandbox.Path("out"));
  // The trailing slash makes the argument a folder. Each file keeps only its last name component,
  // so in/deeper/b becomes out/b.
  CompressFilesTo({a, b}, sandbox.Path("out") + "/");
  EXPECT_EQ(FolderEntries(sandbox.Path("out")), (std::vector<std::string>{"a.bmp", "b"}));
  EXPECT_EQ(ToolDecompressed(sandbox.Path("out/a.bmp")), CompressibleBytes(100, 7));
  EXPECT_EQ(ToolDecompressed(sandbox.Path("out/b")), CompressibleBytes(200, 7));
}

}  // namespace
}  // namespace qy::test
