/*
 * Tests the byte layout shared by the pack reader and writer: how names are scrambled with a
 * decimal seed, how 32-bit integers are stored, and how one directory record is written and read
 * back. StoredName is checked against ScrambleName with the name's first character as the seed.
 * The record tests write a TPackEntry, compare its bytes with the fixture's RecordFor, then read
 * them back. Malformed input is checked as well: a bad length byte and a truncated stream.
 */
#include "common/pack_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::Le32;
using test::Record;
using test::RecordFor;
using test::Scrambled;

// ---- ScrambleName ----

TEST(ScrambleName, XorsWithTheCounterAsItGoesDownAndUp) {
  struct Case {
    std::string name, seed, expected;
  };
  // In these cases the mask starts one below the seed and then alternates between that value and
  // the seed, keeping the low byte. For "abc" with seed 97: 'a' (0x61) XOR 0x60 gives 0x01, 'b'
  // (0x62) XOR 0x61 gives 0x03, and 'c' XOR 0x60 gives 0x03 again. Seed "0" starts at 0xff and
  // "-1" starts at 0xfe, so the mask wraps below zero.
  const std::vector<Case> cases = {
      {"abc", "97", "\x01\x03\x03"},
      {"", "97", ""},
      {"ab", "0", std::string{static_cast<char>('a' ^ 0xff), static_cast<char>('b' ^ 0x00)}},
      {"AAAA", "-1", std::string{static_cast<char>('A' ^ 0xfe), static_cast<char>('A' ^ 0xff),
                                 static_cast<char>('A' ^ 0xfe), static_cast<char>('A' ^ 0xff)}},
      {"z", "256", std::string{static_cast<char>('z' ^ 0xff)}},
      {"x", "+5", std::string{static_cast<char>('x' ^ 4)}},
      {"\xe9t\xe9", "233", std::string{static_cast<char>(0xe9 ^ 0xe8), static_cast<char>('t' ^ 0xe9),
                                       static_cast<char>(0xe9 ^ 0xe8)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.seed);
    EXPECT_EQ(ScrambleName(c.name, c.seed), c.expected);
  }
}

TEST(ScrambleName, SeedThatIsNotADecimalIntegerIsAConversionError) {
  // Only plain decimal text within int32 range is accepted. Hex forms, spaces, empty text, two
  // signs and the eleven-digit overflow all raise EConvertError, and the message quotes the seed.
  for (const std::string seed : {"", "x97", "9 7", "0x61", "$61", "97 ", "+-1", "99999999999"}) {
    SCOPED_TRACE(seed);
    test::ExpectErrorText<EConvertError>([&] { ScrambleName("abc", seed); },
                                         "'" + seed + "' is not a valid integer value");
  }
}

TEST(StoredName, IsTheNameScrambledWithItsFirstCharacterAsSeed) {
  // The seed is the first byte's unsigned value, so "\xe9t\xe9" scrambles as in the seed "233"
  // case above.
  for (const std::string name : {"abc", "skinparam", "FR_BACK.BMP", "\xe9t\xe9", "a_name_of_twenty_chr"}) {
    EXPECT_EQ(StoredName(name), Scrambled(name)) << name;
  }
  EXPECT_EQ(StoredName("abc"), "\x01\x03\x03");
  // An empty name has no first character to seed from, and still gives an empty result instead of
  // an error.
  EXPECT_EQ(StoredName(""), "");
}

// ---- integers and records ----

TEST(PackIntegers, AreLittleEndianTwosComplement) {
  // The list includes both int32 extremes, so the byte image is checked across the whole signed
  // range.
  for (const std::int32_t value : {0, 1, 25, 0x12345678, -1, -2147483647 - 1, 2147483647}) {
    TMemoryStream stream;
    WriteInt32(stream, value);
    EXPECT_EQ(stream.DataString(), Le32(value)) << value;
    stream.SetPosition(0);
    EXPECT_EQ(ReadInt32(stream), value);
  }
  // Three bytes are one short of an int32, so the read must raise rather than return a partial
  // value.
  TMemoryStream shortStream;
  shortStream.WriteBuffer("\x01\x02\x03", 3);
  shortStream.SetPosition(0);
  EXPECT_THROW(ReadInt32(shortStream), EReadError);
}

TEST(PackRecords, AreWrittenAsTheLayoutSays) {
  struct Case {
    std::string bareName;
    std::int32_t size, offset;
  };
  // The cases cover a name exactly 16 bytes long, a 20-byte name and an empty name. The 20-byte
  // case also stores the largest size and a negative offset, and both must round-trip unchanged.
  const std::vector<Case> cases = {
      {"skinparam", 120, 29},
      {"exactly16chars.x", 0, 54},
      {"a_name_of_twenty_chr", 2147483647, -1},  // stored cut to its first 16 bytes
      {"", 7, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bareName);
    TPackEntry entry;
    entry.Name = StoredName(c.bareName);
    entry.Size = c.size;
    entry.Offset = c.offset;
    TMemoryStream stream;
    WritePackRecord(stream, entry);
    // Every record is 25 bytes, whatever the name length, so the pack writer can place data right
    // after count + n * 25.
    ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(kPackEntrySize));
    EXPECT_EQ(stream.DataString(), RecordFor(c.bareName, c.size, c.offset));

    stream.SetPosition(0);
    const TPackEntry read = ReadPackRecord(stream);
    EXPECT_TRUE(read.NameValid);
    // Reading gives back at most 16 name bytes, so a longer stored name comes back truncated.
    EXPECT_EQ(read.Name, entry.Name.substr(0, 16));
    EXPECT_EQ(read.Size, c.size);
    EXPECT_EQ(read.Offset, c.offset);
  }
}

TEST(PackRecords, ALengthByteAbove16GivesNoName) {
  // A length byte above 16 makes only the name unusable. Size and offset after it are still read,
  // so one bad record doesn't stop the reader from moving on.
  for (const int lengthByte : {17, 255}) {
    TMemoryStream stream;
    const std::string bytes = Record(lengthByte, "sixteen bytes!!!", 5, 29);
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    const TPackEntry read = ReadPackRecord(stream);
    EXPECT_FALSE(read.NameValid) << lengthByte;
    EXPECT_EQ(read.Name, "");
    EXPECT_EQ(read.Size, 5);
    EXPECT_EQ(read.Offset, 29);
  }
}

TEST(PackRecords, ARecordCutShortIsAStreamReadError) {
  TMemoryStream stream;
  // 24 bytes is one short of a full record, so the last field can't be completed.
  const std::string bytes = Record(3, "abc", 1, 2).substr(0, 24);
  stream.WriteBuffer(bytes.data(), bytes.size());
  stream.SetPosition(0);
  EXPECT_THROW(ReadPackRecord(stream), EReadError);
}

}  // namespace
}  // namespace qy
