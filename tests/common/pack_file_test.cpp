/*
 * Builds pack images in memory from the fixture's Le32, Record, Scrambled and Bzip2Compressed
 * helpers and writes them into the sandbox. They test ReadPackEntry, which unpacks a named entry
 * from bzip2, ReadPlainPackEntry, which gives an entry's stored bytes, ReadTrailerBlock, which
 * unpacks the block that ends four bytes before the end of the file, and UnpackStream. The readers
 * replace what the caller's stream held and leave it at position 0. On a broken file they raise
 * EReadError with an empty stream, and on a missing file they leave the stream untouched. Unpacked
 * data is capped at kPackEntryMaxBytes.
 */
#include "common/pack_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::Bzip2Compressed;
using test::SandboxTest;

using test::Le32;
using test::Record;
using test::Scrambled;

struct Entry {
  std::string name;  // plain name, stored scrambled and cut to 16
  std::string data;
  // Lets a record claim a name length other than its stored name's, such as 17 for a 16-byte name.
  int lengthByte = -1;  // -1: the name's own length (at most 16)
};

// A pack laid out as the format says, followed by tail.
std::string PackImage(const std::vector<Entry>& entries, const std::string& tail = "") {
  std::string directory = Le32(static_cast<std::int64_t>(entries.size()));
  std::string data;
  // Each record takes 25 bytes after the 4-byte count, so data starts at 4 + 25 × count. One entry
  // starts at 29, two at 54, and each later entry follows the data of the one before.
  std::int64_t offset = 4 + 25 * static_cast<std::int64_t>(entries.size());
  for (const Entry& e : entries) {
    // The name is scrambled first and then cut, so "abcdefghijklmnopqrst" is stored by its first
    // 16 bytes only.
    const std::string stored = Scrambled(e.name).substr(0, 16);
    const int length = e.lengthByte >= 0 ? e.lengthByte : static_cast<int>(stored.size());
    directory += Record(length, stored, static_cast<std::int64_t>(e.data.size()), offset);
    offset += static_cast<std::int64_t>(e.data.size());
    data += e.data;
  }
  return directory + data + tail;
}

// A caller's stream that already holds something, positioned inside it.
void Prefill(TMemoryStream& stream) {
  // Leaves the stream non-empty and positioned mid-data, so a reader that appended, or wrote at
  // the old position instead of replacing, would fail ExpectHolds.
  stream.Clear();
  stream.WriteBuffer("old content", 11);
  stream.SetPosition(4);
}

// The stream must hold exactly the given bytes, with a matching size and a position of 0.
void ExpectHolds(TMemoryStream& stream, const std::string& bytes) {
  EXPECT_EQ(stream.DataString(), bytes);
  EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(stream.Position(), 0);
}

// An entry name and what a reader gives for it.
struct LookupCase {
  const char* name;
  std::string expected;
};
using PackReader = void (*)(const std::string&, const std::string&, TMemoryStream&);

// Each name read from the pack into a stream that held something before.
void ExpectLookups(PackReader read, const std::string& pack, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name gets a fresh prefilled stream, so one lookup's result never leaks into the next.
    TMemoryStream stream;
    Prefill(stream);
    read(pack, c.name, stream);
    ExpectHolds(stream, c.expected);
  }
}

// ---- ReadPackEntry ----

TEST_F(SandboxTest, ReadPackEntryFindsEntriesByTheirExactStoredName) {
  const std::string skinparam = "[main_frm]\r\nWidth|400\r\n[/main_frm]\r\n";
  std::vector<Entry> entries = {
      {"skinparam", Bzip2Compressed(skinparam)},
      {"dup.bmp", Bzip2Compressed("first")},
      {"dup.bmp", Bzip2Compressed("second")},
      {"FR_BACK.BMP", Bzip2Compressed("back")},
      {"abcdefghijklmnopqrst", Bzip2Compressed("long name")},
      {"exactly16chars.x", Bzip2Compressed("sixteen")},
      {"badlengthrecord1", Bzip2Compressed("length byte 17"), 17},
      {"empty.txt", ""},
  };
  // Whatever follows the pack is not part of it.
  const std::string pack = sandbox.WriteFile("skin.skn", PackImage(entries, "trailing junk bytes"));

  // A duplicate name gives its first entry. The lookup is case-sensitive, and a long name matches
  // only by its first 16 bytes. A record claiming length 17 matches nothing. A zero-size entry
  // gives an empty stream without a bzip2 error. A missing or empty name gives an empty stream
  // without error.
  ExpectLookups(ReadPackEntry, pack, {
      {"skinparam", skinparam},
      {"dup.bmp", "first"},
      {"FR_BACK.BMP", "back"},
      {"fr_back.bmp", ""},
      {"abcdefghijklmnopqrst", ""},
      {"abcdefghijklmnop", "long name"},
      {"exactly16chars.x", "sixteen"},
      {"badlengthrecord1", ""},
      {"empty.txt", ""},
      {"missing", ""},
      {"", ""},
  });
}

TEST_F(SandboxTest, ReadPackEntryOfAPackWithoutEntriesGivesAnEmptyStream) {
  // A zero or negative count means no records, so nothing after the count is read, even the lowest
  // 32-bit value.
  for (const std::int64_t count : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(count);
    const std::string pack = sandbox.WriteFile("p.skn", Le32(count) + "whatever follows");
    TMemoryStream stream;
    Prefill(stream);
    ReadPackEntry(pack, "skinparam", stream);
    ExpectHolds(stream, "");
  }
}

TEST_F(SandboxTest, ReadPackEntryStopsReadingTheDirectoryAtTheMatch) {
  // The count claims five records, but the file holds only the first; its
  // data sits right behind it.
  const std::string data = Bzip2Compressed("found");
  // Offset 29 is 4 + 25, right behind the single record. Reading all five claimed records would
  // run off the end, so success shows the search ends at the first match.
  const std::string image = Le32(5) + Record(5, Scrambled("first"), data.size(), 29) + data;
  const std::string pack = sandbox.WriteFile("p.skn", image);
  TMemoryStream stream;
  ReadPackEntry(pack, "first", stream);
  ExpectHolds(stream, "found");
}

TEST_F(SandboxTest, ReadingABrokenPackIsAStreamErrorWithAnEmptyStream) {
  const std::string data = Bzip2Compressed("entry data");
  const std::string name = Scrambled("wanted");
  struct Case {
    const char* name;
    std::string image;
  };
  // Each image breaks one rule. 79 is 4 + 3 × 25, the data offset a full three-record directory
  // would have. An entry either one byte longer than the data, or starting at the file's end with
  // size 1, reaches past the file. A negative size or offset is refused too.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"shorter than the count", std::string("\x01\x00\x00", 3)},
      {"directory ends before all records, no match",
       Le32(3) + Record(5, Scrambled("other"), 0, 79)},
      {"directory ends inside a record", Le32(1) + Record(6, name, 0, 29).substr(0, 10)},
      {"entry reaches past the end", Le32(1) + Record(6, name, data.size() + 1, 29) + data},
      {"entry starts past the end", Le32(1) + Record(6, name, 1, 29 + data.size()) + data},
      {"negative size", Le32(1) + Record(6, name, -1, 29) + data},
      {"negative offset", Le32(1) + Record(6, name, data.size(), -4) + data},
  };
  // Both readers find entries the same way, and fail the same way.
  for (const PackReader read : {PackReader(ReadPackEntry), PackReader(ReadPlainPackEntry)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string pack = sandbox.WriteFile("broken.skn", c.image);
      TMemoryStream stream;
      Prefill(stream);
      // Every way of breaking gives the same message, and both readers treat it the same.
      test::ExpectErrorText<EReadError>([&] { read(pack, "wanted", stream); }, "Stream read error");
      ExpectHolds(stream, "");
    }
  }
}

TEST_F(SandboxTest, ReadPackEntryOfAMissingFileKeepsTheCallersStream) {
  TMemoryStream stream;
  Prefill(stream);
  const std::string path = sandbox.Path("none.skn");
  test::ExpectErrorText<EFOpenError>([&] { ReadPackEntry(path, "skinparam", stream); },
                                     "Cannot open file \"" + path + "\". No such file or directory");
  // The open fails before the stream is touched, so the caller's old content survives.
  EXPECT_EQ(stream.DataString(), "old content");
}

TEST_F(SandboxTest, ReadPackEntryWhoseDataIsNotBzip2IsADecompressionError) {
  // Data that is present but not bzip2 is a decompression error, not a stream read error.
  const std::string pack = sandbox.WriteFile("p.skn", PackImage({{"skinparam", "plain text"}}));
  TMemoryStream stream;
  test::ExpectErrorText<EBZDecompressionError>([&] { ReadPackEntry(pack, "skinparam", stream); },
                                               "Invalid bzip2 stream");
}

// ---- ReadPlainPackEntry ----

// The same lookup as ReadPackEntry; the stored bytes come back unchanged.
TEST_F(SandboxTest, ReadPlainPackEntryGivesTheStoredBytesOfTheFirstMatch) {
  const std::string compressed = Bzip2Compressed("stays compressed");
  const std::vector<Entry> entries = {
      {"hosts.dat", "1.2.3.4=game.example\r\n"},
      {"dup.dat", "first"},
      {"dup.dat", "second"},
      {"packed.bz2", compressed},
      {"abcdefghijklmnopqrst", "long name"},
      {"badlengthrecord1", "length byte 17", 17},
      {"path.dat", ""},
  };
  const std::string pack = sandbox.WriteFile("project.dat", PackImage(entries));
  // Compressed data comes back still compressed. Otherwise the name rules match ReadPackEntry:
  // first duplicate, 16-byte cut, and a length byte of 17 matching nothing.
  ExpectLookups(ReadPlainPackEntry, pack, {
      {"hosts.dat", "1.2.3.4=game.example\r\n"},
      {"dup.dat", "first"},
      {"packed.bz2", compressed},
      {"abcdefghijklmnopqrst", ""},
      {"abcdefghijklmnop", "long name"},
      {"badlengthrecord1", ""},
      {"path.dat", ""},
      {"tree.dat", ""},
  });
}

// ---- ReadTrailerBlock ----

TEST_F(SandboxTest, ReadTrailerBlockReadsTheBlockBeforeTheLastFourBytes) {
  const std::string settings = "[settings]\r\nNewsUrl|http://news\r\n[/settings]\r\n";
  const std::string block = Bzip2Compressed(settings);
  struct Case {
    const char* name;
    std::string image;
    std::string expected;
  };
  // The last four bytes give the block's length L, and the block is the L bytes right before them.
  // A length of 0 gives an empty stream without any decompression, even when those four bytes are
  // the whole file.
  const std::vector<Case> cases = {
      {"after other data", PackImage({{"skinparam", Bzip2Compressed("skin")}}) + block + Le32(block.size()),
       settings},
      {"the whole file", block + Le32(block.size()), settings},
      {"empty block", "some head" + Le32(0), ""},
      {"only the length", Le32(0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = sandbox.WriteFile("updater.qys", c.image);
    TMemoryStream stream;
    Prefill(stream);
    ReadTrailerBlock(file, stream);
    ExpectHolds(stream, c.expected);
  }
}

TEST_F(SandboxTest, ReadTrailerBlockOfABrokenFileIsAStreamErrorWithAnEmptyStream) {
  const std::string block = Bzip2Compressed("settings");
  struct Case {
    const char* name;
    std::string image;
  };
  // Fewer than four bytes leave no length to read. A length of block.size()+1 reaches one byte
  // before the start of the file.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"three bytes", std::string(3, '\0')},
      {"negative length", block + Le32(-1)},
      {"length larger than the file", block + Le32(block.size() + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = sandbox.WriteFile("updater.qys", c.image);
    TMemoryStream stream;
    Prefill(stream);
    EXPECT_THROW(ReadTrailerBlock(file, stream), EReadError);
    ExpectHolds(stream, "");
  }
}

TEST_F(SandboxTest, ReadTrailerBlockOfAMissingFileKeepsTheCallersStream) {
  TMemoryStream stream;
  Prefill(stream);
  // As with pack entries, a missing file leaves the caller's stream as it was.
  EXPECT_THROW(ReadTrailerBlock(sandbox.Path("none.qys"), stream), EFOpenError);
  EXPECT_EQ(stream.DataString(), "old content");
}

// ---- what an entry may unpack to ----

// A few hundred bytes that unpack to far more than a skin could need: the
// readers stop at the limit, raise and leave the stream empty; data of
// exactly the limit is read whole.
TEST_F(SandboxTest, EntriesAndTrailerBlocksUnpackToNoMoreThanTheLimit) {
  // Zeros compress so well that limit+1 of them packs into under 1000 bytes. The other entry
  // unpacks to exactly the limit.
  const std::string atLimit = Bzip2Compressed(std::string(static_cast<std::size_t>(kPackEntryMaxBytes), '\0'));
  const std::string bomb = Bzip2Compressed(std::string(static_cast<std::size_t>(kPackEntryMaxBytes) + 1, '\0'));
  ASSERT_LT(bomb.size(), 1000u);
  const std::string limitText = " unpacks to more than " + std::to_string(kPackEntryMaxBytes) + " bytes";
  // Sizes, not contents: a failure must not print 64 MiB.
  const auto expectEmpty = [](TMemoryStream& stream) {
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
  };

  const std::string pack = sandbox.WriteFile("skin.skn", PackImage({{"big", atLimit}, {"skinparam", bomb}}));
  TMemoryStream stream;
  ReadPackEntry(pack, "big", stream);
  // The limit is inclusive: data of exactly kPackEntryMaxBytes is read whole.
  EXPECT_EQ(stream.Size(), kPackEntryMaxBytes);
  Prefill(stream);
  test::ExpectErrorText<EReadError>([&] { ReadPackEntry(pack, "skinparam", stream); },
                                    "The pack entry \"skinparam\" of \"" + pack + "\"" + limitText);
  expectEmpty(stream);

  // The "head" bytes mean the block does not start at the file's start, as it would not in a real
  // trailer.
  const std::string settings = sandbox.WriteFile("updater.qys", "head" + atLimit + Le32(atLimit.size()));
  Prefill(stream);
  ReadTrailerBlock(settings, stream);
  EXPECT_EQ(stream.Size(), kPackEntryMaxBytes);
  const std::string bombed = sandbox.WriteFile("bombed.qys", "head" + bomb + Le32(bomb.size()));
  Prefill(stream);
  test::ExpectErrorText<EReadError>([&] { ReadTrailerBlock(bombed, stream); },
                                    "The trailer block of \"" + bombed + "\"" + limitText);
  expectEmpty(stream);
}

// ---- UnpackStream ----

// A memory stream holding bytes, positioned at `position`.
class MemorySource : public TMemoryStream {
 public:
  // Writing leaves the position at the end, so it is set afterwards to where the test wants
  // reading or writing to begin.
  explicit MemorySource(const std::string& bytes, std::int64_t position = 0) {
    WriteBuffer(bytes.data(), bytes.size());
    SetPosition(position);
  }
};

TEST_F(SandboxTest, UnpackStreamWritesAtTheDestinationsPositionWithoutEmptyingIt) {
  MemorySource source("head:" + Bzip2Compressed("abc"), 5);
  MemorySource dest("0123456789", 2);
  // The source starts after "head:". The output overwrites "234" at dest's position 2, keeps the
  // bytes after it, and dest is rewound to 0.
  UnpackStream(source, dest);
  EXPECT_EQ(dest.DataString(), "01abc56789");
  EXPECT_EQ(dest.Position(), 0);
}

TEST_F(SandboxTest, UnpackStreamOfASourceEndingEarlyKeepsWhatWasDecompressed) {
  std::string data;
  // Data large enough that half of its compressed bytes already unpack to some output.
  for (int i = 0; data.size() < 3000000; ++i) data += "line " + std::to_string(i) + "\r\n";
  const std::string packed = Bzip2Compressed(data);
  MemorySource source(packed.substr(0, packed.size() / 2));
  TMemoryStream dest;
  // A source that ends early raises nothing. Dest keeps the exact prefix unpacked so far and is
  // rewound.
  UnpackStream(source, dest);
  EXPECT_GT(dest.Size(), 0);
  EXPECT_LT(dest.Size(), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(dest.DataString(), data.substr(0, dest.DataString().size()));
  EXPECT_EQ(dest.Position(), 0);
}

TEST_F(SandboxTest, UnpackStreamFailuresKeepWhatWasWrittenBefore) {
  const std::string data = "the whole list\r\n";
  struct Case {
    const char* name;
    std::string source;
    const char* error;
    std::string destAfter;
  };
  // A stream that isn't bzip2 writes nothing. Bytes after a complete stream raise only after the
  // whole stream was written, so dest keeps it. Either way dest ends at position 0.
  const std::vector<Case> cases = {
      {"not bzip2", "<html>error page</html>", "Invalid bzip2 stream", "old:"},
      {"bytes after the end", Bzip2Compressed(data) + "\r\n", "Data after the end of the bzip2 stream",
       "old:" + data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.source);
    MemorySource dest("old:", 4);
    test::ExpectErrorText<EBZDecompressionError>([&] { UnpackStream(source, dest); }, c.error);
    EXPECT_EQ(dest.DataString(), c.destAfter);
    EXPECT_EQ(dest.Position(), 0);
  }
}

}  // namespace
}  // namespace qy
