/*
 * Tests building and reading the packs: WritePack writes a count, one directory record per file
 * and then the file data, in list order. AppendFileWithSize adds a block followed by its 32-bit
 * length, and ReadPackEntry and ReadTrailerBlock read them back from a real file. Sources are
 * usually bzip2-compressed first, and the readers return the decompressed bytes. Failure tests
 * check that a missing source or target, a source too big for an int32 size, or a full disk leaves
 * the former files unchanged. Every test runs in a fresh sandbox folder.
 */
#include "common/pack_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/pack_file.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

namespace fs = std::filesystem;
using test::Bzip2Compressed;
using test::FolderEntries;
using test::RandomBytes;
using test::ReadFileBytes;
using test::Sandbox;
using test::SandboxTest;

using test::Le32;
using test::RecordFor;

// Files compressed by the system's bzip2 tool, as the skin packer hands them over.
std::string Bzip2File(const Sandbox& sandbox, const std::string& relative, const std::string& data) {
  // Returns the path of the compressed file, ready to be passed to WritePack or
  // AppendFileWithSize.
  return sandbox.WriteFile(relative, Bzip2Compressed(data));
}

// ---- WritePack ----

TEST_F(SandboxTest, WritePackOfNoFilesIsFourZeroBytes) {
  const std::string pack = sandbox.Path("empty.skn");
  // Even with no files the count is written, so an empty pack is just a zero int32.
  WritePack(pack, {}, true);
  EXPECT_EQ(ReadFileBytes(pack), std::string(4, '\0'));
}

TEST_F(SandboxTest, WritePackLaysOutCountDirectoryAndDataInListOrder) {
  const std::string a = sandbox.WriteFile("in/a.txt", "alpha");
  const std::string empty = sandbox.WriteFile("in/empty.txt", "");
  const std::string b = sandbox.WriteFile("in/sub/b.txt", "bravo!");
  const std::string pack = sandbox.Path("out.skn");
  WritePack(pack, {a, empty, b}, false);

  // Data starts after the 4-byte count and three 25-byte records, at 79. "alpha" fills 79..83, so
  // the empty file and "bravo!" both get offset 84. A zero-length entry takes no room.
  const std::int64_t dataStart = 4 + 3 * 25;
  const std::string expected = Le32(3) + RecordFor("a.txt", 5, dataStart) +
                               RecordFor("empty.txt", 0, dataStart + 5) +
                               RecordFor("b.txt", 6, dataStart + 5) + "alpha" + "bravo!";
  EXPECT_EQ(ReadFileBytes(pack), expected);
  // With false as the last argument, WritePack leaves its sources in place.
  EXPECT_TRUE(Sandbox::Exists(a) && Sandbox::Exists(empty) && Sandbox::Exists(b))
      << "sources are kept unless asked";
}

TEST_F(SandboxTest, WritePackStoresTheBareNameScrambledAndCutTo16) {
  struct Case {
    const char* relative;  // source path below the sandbox
    std::string bareName;
  };
  const std::vector<Case> cases = {
      {"skinparam", "skinparam"},
      {"deep/folder/FR_BACK.BMP", "FR_BACK.BMP"},
      {"a\\b.bmp", "a\\b.bmp"},  // a backslash separates no folders here
      {"exactly16chars.x", "exactly16chars.x"},
      {"a_name_of_twenty_chr", "a_name_of_twenty_chr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string source = sandbox.WriteFile(c.relative, "data");
    const std::string pack = sandbox.Path("names.skn");
    WritePack(pack, {source}, false);
    const std::string image = ReadFileBytes(pack);
    // Count (4) + one record (25) + "data" (4) gives 33 bytes.
    ASSERT_EQ(image.size(), 4u + 25u + 4u);
    // Only the part after the last '/' is stored, and the data offset is 29 (4 + 25).
    EXPECT_EQ(image.substr(4, 25), RecordFor(c.bareName, 4, 29));
  }
}

TEST_F(SandboxTest, PackWrittenByWritePackIsReadBackByReadPackEntry) {
  const std::string skinparam = "[main_frm]\r\nWidth|400\r\n[/main_frm]\r\n";
  const std::string picture = "BM" + RandomBytes(300000, 1);
  const std::vector<std::string> files = {
      Bzip2File(sandbox, "tmp/skinparam", skinparam),
      Bzip2File(sandbox, "tmp/fr_back.bmp", picture),
      Bzip2File(sandbox, "tmp/other/fr_back.bmp", "the second of the same name"),
      Bzip2File(sandbox, "tmp/a_name_of_twenty_chr", "long"),
      Bzip2File(sandbox, "tmp/updater.ico", ""),
  };
  const std::string pack = sandbox.Path("skin.skn");
  // With true, every source is removed once the pack is written.
  WritePack(pack, files, true);
  for (const std::string& file : files) EXPECT_FALSE(Sandbox::Exists(file)) << file;

  struct Case {
    const char* name;
    std::string expected;
  };
  // Lookup matches the stored name exactly and is case sensitive. With two "fr_back.bmp" entries
  // the first in list order wins. A 20-byte name is stored cut to 16, so only its 16-byte prefix
  // finds it; the 15-byte prefix and the full name find nothing. A missing name gives an empty
  // stream.
  const std::vector<Case> cases = {
      {"skinparam", skinparam},
      {"fr_back.bmp", picture},
      {"FR_BACK.BMP", ""},
      {"a_name_of_twenty_chr", ""},
      {"a_name_of_twent", ""},
      {"a_name_of_twenty", "long"},
      {"updater.ico", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    ReadPackEntry(pack, c.name, stream);
    EXPECT_EQ(stream.DataString(), c.expected);
    // After a read the stream is rewound, so callers can read it straight away.
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST_F(SandboxTest, WritePackWithAMissingSourceRaisesAndKeepsTheFormerPack) {
  const std::string pack = sandbox.WriteFile("out/skin.skn", "the former pack");
  const std::string a = sandbox.WriteFile("in/a.txt", "alpha");
  const std::string missing = sandbox.Path("in/missing.txt");
  // "I/O error 2" carries the system code for a missing file. The pack that was there before must
  // survive untouched.
  test::ExpectErrorText<EInOutError>([&] { WritePack(pack, {a, missing}, true); }, "I/O error 2");
  EXPECT_EQ(ReadFileBytes(pack), "the former pack");
  EXPECT_EQ(FolderEntries(sandbox.Path("out")), std::vector<std::string>{"skin.skn"})
      << "no partial pack is left beside it";
  // The missing source comes second in the list, yet the first one is still there, so a failed
  // pack deletes no sources.
  EXPECT_TRUE(Sandbox::Exists(a)) << "the failure came before any source was copied";
}

TEST_F(SandboxTest, WritePackRefusesASourceOf2GiBOrMore) {
  const std::string big = sandbox.Path("big.bin");
  {
    // Sparse: takes no room on disk.
    TFileStream file(big, TFileStream::Mode::Create);
    // 2^31 bytes is one more than the largest int32, so the size can't be stored in a record.
    ASSERT_EQ(::ftruncate(file.Handle(), std::int64_t{1} << 31), 0);
  }
  const std::string pack = sandbox.Path("out/big.skn");
  fs::create_directories(sandbox.Path("out"));
  // The source is kept and no pack file, partial or complete, is left in "out".
  EXPECT_THROW(WritePack(pack, {big}, true), EInOutError);
  EXPECT_TRUE(Sandbox::Exists(big));
  EXPECT_TRUE(FolderEntries(sandbox.Path("out")).empty());
}

TEST_F(SandboxTest, WritePackIntoAMissingFolderIsACreateError) {
  const std::string a = sandbox.WriteFile("a.txt", "alpha");
  const std::string pack = sandbox.Path("no/such/folder/skin.skn");
  // The error message quotes the pack path and appends the system's text for the missing folder.
  test::ExpectErrorText<EFCreateError>([&] { WritePack(pack, {a}, true); },
                                       "Cannot create file \"" + pack + "\". No such file or directory");
  EXPECT_TRUE(Sandbox::Exists(a));
}

// ---- AppendFileWithSize ----

TEST_F(SandboxTest, AppendFileWithSizeAddsTheBytesAndTheirCount) {
  struct Case {
    const char* name;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"some bytes", "settings list bytes"},
      {"empty source", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = sandbox.WriteFile("updater.qys", "HEAD");
    const std::string source = sandbox.WriteFile("settings.lst.bz2", c.source);
    AppendFileWithSize(target, source, true);
    // The trailing length is the source's byte count (0 for the empty case), appended after the
    // data.
    EXPECT_EQ(ReadFileBytes(target), "HEAD" + c.source + Le32(c.source.size()));
    EXPECT_FALSE(Sandbox::Exists(source));
  }
}

TEST_F(SandboxTest, AppendFileWithSizeTwiceLeavesTwoBlocksAndTheLastIsTheTrailer) {
  const std::string target = sandbox.WriteFile("updater.qys", "");
  const std::string first = Bzip2File(sandbox, "one.bz2", "first block");
  const std::string second = Bzip2File(sandbox, "two.bz2", "second block");
  const std::string firstBytes = ReadFileBytes(first);
  const std::string secondBytes = ReadFileBytes(second);
  AppendFileWithSize(target, first, false);
  AppendFileWithSize(target, second, false);
  // Each call adds a full block and its length, so earlier blocks remain in the target.
  EXPECT_EQ(ReadFileBytes(target), firstBytes + Le32(firstBytes.size()) + secondBytes +
                                           Le32(secondBytes.size()));
  EXPECT_TRUE(Sandbox::Exists(first) && Sandbox::Exists(second));
  TMemoryStream stream;
  // Reads the length in the last four bytes, then decompresses that many bytes just before them,
  // so only the block appended most recently is found.
  ReadTrailerBlock(target, stream);
  EXPECT_EQ(stream.DataString(), "second block");
}

TEST_F(SandboxTest, AppendFileWithSizeFailuresLeaveBothFilesAsTheyWere) {
  const std::string source = sandbox.WriteFile("settings.lst.bz2", "block");
  const std::string missingTarget = sandbox.Path("none.qys");
  // The target is opened, not created, so a missing one raises EFOpenError and the source isn't
  // removed.
  test::ExpectErrorText<EFOpenError>([&] { AppendFileWithSize(missingTarget, source, true); },
                                     "Cannot open file \"" + missingTarget + "\". No such file or directory");
  EXPECT_FALSE(Sandbox::Exists(missingTarget));
  EXPECT_EQ(ReadFileBytes(source), "block");

  const std::string target = sandbox.WriteFile("updater.qys", "HEAD");
  test::ExpectErrorText<EInOutError>([&] { AppendFileWithSize(target, sandbox.Path("none.bz2"), true); },
                                     "I/O error 2");
  EXPECT_EQ(ReadFileBytes(target), "HEAD");
}

// A disk that fills up in the middle of the block: the target is cut back to
// what it was, so that its last four bytes are still the last block's length.
TEST_F(SandboxTest, AppendFileWithSizeThatRunsOutOfRoomCutsTheTargetBack) {
  const std::string head = RandomBytes(3000, 11);
  const std::string target = sandbox.WriteFile("updater.qys", head);
  const std::string source = sandbox.WriteFile("settings.lst.bz2", RandomBytes(20000, 12));
  {
    // The cap is 5000 bytes above the current size, so the 20000-byte append fails partway
    // through.
    const test::TFileSizeLimit limit(head.size() + 5000);
    try {
      AppendFileWithSize(target, source, true);
      ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.SystemCode(), EFBIG);
    }
  }
  // The partial data is cut away, so the target is byte for byte the old head.
  EXPECT_TRUE(ReadFileBytes(target) == head) << "the target holds " << fs::file_size(target) << " bytes";
  EXPECT_TRUE(Sandbox::Exists(source)) << "a source that was not appended is kept";
}

// ---- the settings file: a pack with a trailer block behind it ----

TEST_F(SandboxTest, SettingsFileIsReadBothWays) {
  const std::string skinparam = "[main_frm]\r\nWidth|400\r\n[/main_frm]\r\n";
  const std::string settings = "[settings]\r\nNewsUrl|http://example/news\r\n[/settings]\r\n";
  const std::string qys = sandbox.Path("client/QeUpdater.qys");
  fs::create_directories(sandbox.Path("client"));
  // The pack part comes first and the settings block is appended after it. Pack reads go by the
  // offsets stored in the directory, so the extra tail doesn't disturb them.
  WritePack(qys, {Bzip2File(sandbox, "skin/skinparam", skinparam),
                  Bzip2File(sandbox, "skin/fr_back.bmp", "BM picture")},
            true);
  AppendFileWithSize(qys, Bzip2File(sandbox, "settings.lst", settings), true);

  TMemoryStream stream;
  ReadPackEntry(qys, "skinparam", stream);
  EXPECT_EQ(stream.DataString(), skinparam);
  // The same stream is reused, and each read replaces what it held before.
  ReadPackEntry(qys, "fr_back.bmp", stream);
  EXPECT_EQ(stream.DataString(), "BM picture");
  ReadTrailerBlock(qys, stream);
  EXPECT_EQ(stream.DataString(), settings);
}

}  // namespace
}  // namespace qy
