/*
 * Tests the parallel bzip2 compressor and decompressor against the project's serial streams and
 * the system bzip2 tool, along with the bit writer, marker scan and resume head they use.
 * Generators with fixed seeds make text, binary records, random bytes and runs, so every case can
 * be repeated. Compression must match the serial output byte for byte. Decompression must deliver
 * the same bytes and end with the same error text as the serial stream, for good, damaged, cut and
 * extended input. Further tests cover the source's starting position, progress on the calling
 * thread, bounded memory for huge blocks, and failures reaching the caller.
 */
#include "common/bzip2_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/bit_buffer.h"
#include "common/bzip2_format.h"
#include "common/bzip2_stream.h"
#include "common/errors.h"
#include "common/metered_sink.h"
#include "fixtures/bzip2_bomb.h"
#include "fixtures/child_peak_memory.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::RandomBytes;
using test::SandboxTest;

// ---- data ----

// Random bytes where no byte equals the one before it: every byte is one byte
// of libbz2's run-shortened block.
std::string NoRuns(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes;
  bytes.reserve(size);
  // A byte equal to the one before is dropped, so the loop may draw more values than size. With no
  // runs, each byte takes one place in a block, so NoRuns(899981) fills the one-block sample
  // exactly.
  while (bytes.size() < size) {
    const char next = static_cast<char>(generator());
    if (bytes.empty() || next != bytes.back()) bytes += next;
  }
  return bytes;
}

std::string Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"player", "mirror", "update", "skin ", "revision\r\n", "files"};
  std::mt19937 generator(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[generator() % 6];
    text += ' ';
    if (generator() % 4 == 0) text += std::to_string(generator() % 10000);
  }
  // The loop can overshoot by the last word or number, so the resize cuts the text to the exact
  // size.
  text.resize(size);
  return text;
}

// Records of a program-like file: counters, small fields, and padding.
std::string Records(std::size_t size) {
  std::string bytes;
  for (std::uint32_t i = 0; bytes.size() < size; ++i) {
    // Each record has four bytes of the counter times a constant, four bytes of the counter itself
    // (low byte first), i % 7 zeros and one small byte, so it is 9 to 15 bytes long.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((i * 2654435761u) >> shift);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(i >> shift);
    bytes.append(i % 7, '\0');
    bytes += static_cast<char>(i % 13);
  }
  bytes.resize(size);
  return bytes;
}

// Runs of 1 to 300 bytes of a few values, so that block ends fall inside runs.
std::string Runs(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes;
  while (bytes.size() < size) bytes.append(1 + generator() % 300, static_cast<char>('a' + generator() % 3));
  bytes.resize(size);
  return bytes;
}

// ---- the project's serial streams and the parallel functions ----

void Fill(TMemoryStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), bytes.size());
  // Rewinding lets readers start at the first byte just written.
  stream.SetPosition(0);
}

std::string SerialCompressed(const std::string& data) {
  TMemoryStream packed;
  // Block size 9 gives the same output as bzip2 -9, which the compression test also compares
  // against.
  TBZCompressionStream compressor(packed, 9, 0);
  // The data is written in kCopyBlock pieces with a shorter last piece, not in one call.
  for (std::size_t at = 0; at < data.size(); at += TBZCompressionStream::kCopyBlock)
    compressor.WriteBuffer(data.data() + at, std::min(TBZCompressionStream::kCopyBlock, data.size() - at));
  compressor.Finish();
  return packed.DataString();
}

std::string ParallelCompressed(const std::string& data) {
  TMemoryStream source;
  Fill(source, data);
  TMemoryStream packed;
  CompressBZ2Parallel(source, packed);
  return packed.DataString();
}

// What a decompression delivered, and the text of the error that ended it.
struct Outcome {
  std::string output;
  std::string error;
};

// Compares both fields, so a case fails when either the delivered bytes or the error text differ.
bool operator==(const Outcome& a, const Outcome& b) { return a.output == b.output && a.error == b.error; }

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << outcome.output.size() << " bytes, error \"" << outcome.error << "\"";
}

// As the engine reads it: blocks of 65536 bytes until the end or a failure.
Outcome SerialDecompressed(const std::string& packed) {
  TMemoryStream source;
  Fill(source, packed);
  Outcome outcome;
  try {
    TBZDecompressionStream decompressor(source);
    std::vector<char> block(65536);
    // Read returns 0 at the end. A throw part of the way keeps what was appended before it, so the
    // outcome holds the partial output.
    for (std::size_t got; (got = decompressor.Read(block.data(), block.size())) > 0;)
      outcome.output.append(block.data(), got);
  } catch (const EBZDecompressionError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

Outcome ParallelDecompressed(const std::string& packed) {
  TMemoryStream source;
  Fill(source, packed);
  TMemoryStream dest;
  Outcome outcome;
  try {
    DecompressBZ2Parallel(source, dest);
  } catch (const EBZDecompressionError& e) {
    outcome.error = e.what();
  }
  // dest is read after the catch, so bytes written before a failure count as output, as in the
  // serial reading.
  outcome.output = dest.DataString();
  return outcome;
}

// The system's bzip2 with one block-size option ("-1" to "-9").
std::string ToolCompressed(const std::string& data, const std::string& option) {
  const test::TToolRun run = test::RunTool({"bzip2", option, "-c"}, data);
  // The exit status is checked without stopping the test, and the output is returned either way.
  EXPECT_EQ(run.status, 0) << run.errors;
  return run.output;
}

// The first offset where two byte strings differ, for failure messages.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
  // With both ends given, mismatch stops at the shorter string, so a prefix reports that string's
  // length.
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(ia - a.begin());
}

// ---- bits ----

TEST(BitWriter, CopiesBitRangesAtEveryAlignment) {
  const std::string noise = RandomBytes(64, 5);
  const auto* source = reinterpret_cast<const std::uint8_t*>(noise.data());
  auto bitOf = [&](std::uint64_t bit) { return (source[bit / 8] >> (7 - bit % 8)) & 1; };
  // lead is the number of bits already in the writer (0 to 7) and from is the source bit to start
  // at (0 to 7). PutBits must copy count bits most significant first and fill (lead + count + 7) /
  // 8 bytes. For example, lead 3 and count 9 make 12 bits, which is two bytes with 4 zero bits of
  // padding.
  for (unsigned lead = 0; lead < 8; ++lead) {
    for (unsigned from = 0; from < 8; ++from) {
      for (std::uint64_t count : {1u, 7u, 8u, 9u, 200u}) {
        TMemoryStream out;
        TBitWriter writer(out);
        writer.Put(0x5, lead);  // leaves lead bits in the first byte
        writer.PutBits(source, from, count);
        writer.Finish();
        const std::string written = out.DataString();
        ASSERT_EQ(written.size(), (lead + count + 7) / 8);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(written.data());
        for (std::uint64_t i = 0; i < count; ++i)
          ASSERT_EQ((bytes[(lead + i) / 8] >> (7 - (lead + i) % 8)) & 1, bitOf(from + i))
              << "lead " << lead << " from " << from << " count " << count << " bit " << i;
        const std::uint64_t end = lead + count;
        if (end % 8 != 0) {
          // 0xff >> (end % 8) keeps only the bits after the last one written; end 12 gives the
          // mask 0x0f over byte 1.
          EXPECT_EQ(bytes[end / 8] & (0xff >> (end % 8)), 0) << "padding is zero";
        }
        // ReadBitsAt cross-checks the same range as a number, up to 56 bits.
        EXPECT_EQ(ReadBitsAt(bytes, lead, static_cast<unsigned>(std::min<std::uint64_t>(count, 56))),
                  ReadBitsAt(source, from, static_cast<unsigned>(std::min<std::uint64_t>(count, 56))));
      }
    }
  }
}

TEST(MarkerScan, FindsBothMarkersAtEveryBitPositionAndNothingCutOff) {
  // Each marker is written after 0 to 23 zero bits, and three zero bytes follow, so the marker is
  // never the data's last bits.
  for (unsigned offset = 0; offset < 24; ++offset) {
    for (const auto& [marker, kind] : {std::pair{kBzBlockMarker, TBzMarkerKind::Block},
                                       std::pair{kBzEndMarker, TBzMarkerKind::End}}) {
      TMemoryStream out;
      TBitWriter writer(out);
      writer.Put(0, offset);
      writer.Put(marker, kBzMarkerBits);
      writer.Finish();
      std::string bytes = out.DataString() + std::string(3, '\0');
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      std::vector<TBzMarker> found;
      FindBzMarkers(data, bytes.size(), 0, bytes.size() * 8, found);
      ASSERT_EQ(found.size(), 1u) << "offset " << offset;
      EXPECT_EQ(found[0].bit, offset);
      EXPECT_EQ(found[0].kind, kind);

      found.clear();
      // Starting one bit past the marker's start must miss it.
      FindBzMarkers(data, bytes.size(), offset + 1, bytes.size() * 8, found);
      EXPECT_TRUE(found.empty()) << "a start before fromBit is not reported";
      found.clear();
      // cut counts only the bytes that end before the marker's last bit, so the scan sees all but
      // at least one bit of it.
      const std::size_t cut = (offset + kBzMarkerBits - 1) / 8;  // the marker's last bit is lost
      FindBzMarkers(data, cut, 0, cut * 8, found);
      EXPECT_TRUE(found.empty()) << "a marker running past the data is not reported";
    }
  }
}

// A resume head followed by an end marker with its CRC is a whole stream that
// libbz2 accepts: the head's block really has that CRC.
TEST(ResumeHead, LeavesThePhaseAndCarriesTheCombinedCrc) {
  std::mt19937 generator(17);
  for (unsigned phase = 0; phase < 8; ++phase) {
    for (int round = 0; round < 3; ++round) {
      // Round 0 uses a zero CRC, round 1 a random one, and round 2 a random one with the header
      // switched to block size 1.
      const std::uint32_t combined = round == 0 ? 0 : static_cast<std::uint32_t>(generator());
      const TBzHeader header = {'B', 'Z', 'h', static_cast<std::uint8_t>(round == 2 ? '1' : '9')};
      const TBzResumeHead head = MakeBzResumeHead(header, combined, phase);
      ASSERT_FALSE(head.bytes.empty());
      EXPECT_TRUE(std::equal(header.begin(), header.end(), head.bytes.begin()));
      // When phase is not 0, only phase bits of the head's last byte count, so its other 8 - phase
      // bits are dropped; for phase 3 over 10 bytes, that is 80 - 5 = 75 bits.
      const std::uint64_t bits = head.bytes.size() * 8 - (phase == 0 ? 0 : 8 - phase);
      TMemoryStream stream;
      TBitWriter writer(stream);
      writer.PutBits(head.bytes.data(), 0, bits);
      writer.Put(kBzEndMarker, kBzMarkerBits);
      writer.Put(combined, kBzCrcBits);
      writer.Finish();
      const Outcome decoded = SerialDecompressed(stream.DataString());
      EXPECT_EQ(decoded.error, "") << "phase " << phase << " crc " << combined;
      // The serial reader must deliver exactly outputBytes, the length the head's block decodes
      // to.
      EXPECT_EQ(decoded.output.size(), head.outputBytes);
    }
  }
}

// ---- compression ----

struct Sample {
  const char* name;
  std::string data;
};

// The NoRuns sizes are one block and two blocks of run-free bytes, and one byte either side, so
// block ends fall on and next to the last byte.
std::vector<Sample> CompressionSamples() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"text of one block", Words(200000, 1)},
      {"text of several blocks", Words(5000000, 2)},
      {"binary records", Records(3000000)},
      {"random", RandomBytes(3000000, 3)},
      {"one byte repeated", std::string(5000000, 'a')},
      {"zeros over two blocks", std::string(50000000, '\0')},
      {"runs of 1 to 300 bytes", Runs(6000000, 4)},
      {"one block exactly", NoRuns(899981, 5)},
      {"one byte less than a block", NoRuns(899980, 6)},
      {"one byte more than a block", NoRuns(899982, 7)},
      {"two blocks exactly", NoRuns(2 * 899981, 8)},
      {"two blocks and one byte", NoRuns(2 * 899981 + 1, 9)},
      {"text near 900k multiples", Words(2 * 900000 + 1, 10)},
  };
}

TEST_F(SandboxTest, ParallelCompressionWritesLibbz2sBytes) {
  for (const Sample& sample : CompressionSamples()) {
    SCOPED_TRACE(sample.name);
    const std::string serial = SerialCompressed(sample.data);
    const std::string parallel = ParallelCompressed(sample.data);
    // Sizes are compared first, so memcmp stays inside both strings.
    ASSERT_EQ(parallel.size(), serial.size());
    EXPECT_EQ(std::memcmp(parallel.data(), serial.data(), serial.size()), 0)
        << "first difference at " << FirstDifference(parallel, serial);
    const std::string tool = test::Bzip2Compressed(sample.data);
    EXPECT_TRUE(parallel == tool) << "bzip2 -9 differs at " << FirstDifference(parallel, tool);
  }
}

// A block ends inside a run of equal bytes, at every place the run can be
// when the block fills: before the run, inside it, at its 255-byte limit,
// after it.
TEST(ParallelCompression, BlockEndsInsideRunsAreLibbz2s) {
  const std::string lead = NoRuns(899981, 11);
  // before places the run so that the block fills ahead of the run's start, at it or inside it;
  // the run lengths straddle the short-run and 255-byte limits.
  for (std::size_t before : {899970u, 899976u, 899977u, 899978u, 899979u, 899980u, 899981u}) {
    for (std::size_t run : {4u, 5u, 6u, 100u, 254u, 255u, 256u, 259u, 300u, 511u}) {
      SCOPED_TRACE("run of " + std::to_string(run) + " after " + std::to_string(before) + " bytes");
      std::string data = lead.substr(0, before);
      // Flipping the low bit makes runByte differ from the last lead byte, so the run starts
      // exactly at before.
      const char runByte = static_cast<char>(data.back() ^ 1);
      data.append(run, runByte);
      data += NoRuns(2000, 12);
      const std::string serial = SerialCompressed(data);
      const std::string parallel = ParallelCompressed(data);
      ASSERT_EQ(parallel.size(), serial.size());
      EXPECT_EQ(std::memcmp(parallel.data(), serial.data(), serial.size()), 0)
          << "first difference at " << FirstDifference(parallel, serial);
    }
  }
}

TEST(ParallelCompression, ReadsFromTheSourcesPositionAndReportsProgressOnTheCallingThread) {
  const std::string data = Words(3000000, 13);
  TMemoryStream source;
  Fill(source, "ignored" + data);
  // Position 7 skips the seven bytes of "ignored", so only data is compressed.
  source.SetPosition(7);
  TMemoryStream packed;
  int calls = 0;
  bool elsewhere = false;
  const auto caller = std::this_thread::get_id();
  CompressBZ2Parallel(source, packed, [&] {
    ++calls;
    // Records whether any call came from a thread other than the caller's.
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(packed.DataString(), SerialCompressed(data));
  // 3 MB of text gives several blocks, so progress must be reported more than once.
  EXPECT_GE(calls, 3);
  EXPECT_FALSE(elsewhere);
}

// ---- decompression ----

TEST_F(SandboxTest, ParallelDecompressionDeliversWhatWasPacked) {
  struct Case {
    const char* name;
    std::string data;
    std::string options;  // of the bzip2 tool; empty: the parallel compressor
  };
  const std::vector<Case> cases = {
      {"empty, bzip2 -9", "", "-9"},
      {"one byte, bzip2 -9", "x", "-9"},
      {"one block of text", Words(300000, 20), "-9"},
      {"text, many 100k blocks", Words(3000000, 21), "-1"},
      {"random, many 100k blocks", RandomBytes(2000000, 22), "-1"},
      {"runs, 500k blocks", Runs(4000000, 23), "-5"},
      {"binary records, bzip2 -9", Records(4000000), "-9"},
      {"zeros, 46 MB blocks", std::string(60000000, '\0'), "-9"},
      {"mixed, parallel compressor", Words(2000000, 24) + RandomBytes(1000000, 25) + Runs(1000000, 26), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tool output at block sizes 1, 5 and 9 is read alongside the parallel compressor's own.
    const std::string packed = c.options.empty() ? ParallelCompressed(c.data) : ToolCompressed(c.data, c.options);
    const Outcome outcome = ParallelDecompressed(packed);
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.output == c.data) << "first difference at " << FirstDifference(outcome.output, c.data);
  }
}

TEST(ParallelDecompression, ReadsFromTheSourcesPosition) {
  const std::string data = Words(2000000, 27);
  TMemoryStream source;
  Fill(source, "junk" + SerialCompressed(data));
  // Position 4 skips "junk", so decompression starts at the stream's header.
  source.SetPosition(4);
  TMemoryStream dest;
  DecompressBZ2Parallel(source, dest);
  EXPECT_TRUE(dest.DataString() == data);
}

// Damaged, cut and extended streams: the same bytes come out and the same
// error ends them as with the serial stream.
TEST(ParallelDecompression, BadStreamsEndAsTheSerialStreamEnds) {
  const std::string data = Words(1500000, 30) + RandomBytes(400000, 31);
  const std::string good = ParallelCompressed(data);  // three blocks
  auto flipped = [&](std::size_t at, char mask = 0x10) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ mask);
    return bad;
  };
  std::vector<TBzMarker> markers;
  // Scanning from bit 32 skips the 4-byte header. Three blocks give three block markers and the
  // end marker, so four in all.
  FindBzMarkers(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), 32, good.size() * 8, markers);
  ASSERT_EQ(markers.size(), 4u);
  // These are the byte offsets of the second block marker and of the end marker, used to aim the
  // damage and cuts below.
  const std::size_t second = markers[1].bit / 8;
  const std::size_t end = markers[3].bit / 8;

  struct Case {
    std::string name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"not bzip2", "<html>404 Not Found</html>"},
      {"empty", ""},
      {"only B", "B"},
      {"header cut", "BZh"},
      {"block size 0", "BZh0" + good.substr(4)},
      {"only the header", "BZh9"},
      {"first block marker damaged", flipped(5)},
      {"second block marker damaged", flipped(second + 2)},
      {"block CRC damaged", flipped(second + 8)},
      {"inside the first block", flipped(good.size() / 5, 0x55)},
      {"inside the last block", flipped(end - 1000, 0x55)},
      {"end marker damaged", flipped(end + 2)},
      {"combined CRC damaged", flipped(good.size() - 2)},
      {"cut after 10 bytes", good.substr(0, 10)},
      {"cut inside a block", good.substr(0, good.size() / 2)},
      {"cut at the second block", good.substr(0, second)},
      {"cut inside the end marker", good.substr(0, end + 3)},
      {"cut one byte short", good.substr(0, good.size() - 1)},
      {"one byte after the end", good + "x"},
      {"zeros after the end", good + std::string(100000, '\0')},
      {"a second stream after the end", good + good},
      {"block size 1 for 900k blocks", "BZh1" + good.substr(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome serial = SerialDecompressed(c.input);
    // The serial stream must fail first, which confirms that the case really is bad input.
    EXPECT_NE(serial.error, "") << "the case is bad input";
    // The whole outcome must match: the partial output and the error text.
    EXPECT_EQ(ParallelDecompressed(c.input), serial);
  }
}

TEST(ParallelDecompression, RandomDamageEndsAsTheSerialStreamEnds) {
  const std::string data = Words(600000, 40) + RandomBytes(300000, 41);
  TMemoryStream packedStream;
  {
    TBZCompressionStream compressor(packedStream, 1, 0);  // many small blocks
    compressor.WriteBuffer(data.data(), data.size());
    compressor.Finish();
  }
  const std::string packed = packedStream.DataString();
  std::mt19937 generator(42);
  for (int round = 0; round < 60; ++round) {
    std::string bad = packed;
    // Offsets start at 4, so the header is never touched. Every third round cuts the stream there
    // instead of flipping one bit.
    const std::size_t at = 4 + generator() % (bad.size() - 4);
    if (round % 3 == 2) {
      bad.resize(at);
    } else {
      bad[at] = static_cast<char>(bad[at] ^ (1 << (generator() % 8)));
    }
    SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(at));
    EXPECT_EQ(ParallelDecompressed(bad), SerialDecompressed(bad));
  }
}

// A block that libbz2 never writes but reads: data "x", and selectors (of
// which only the first is used) whose bits hold pattern, so that a marker
// appears inside the block.
std::string BlockHolding(std::uint64_t pattern, unsigned patternBits) {
  std::string selectors = "0";
  // The pattern's bits are written most significant first, as selector bits.
  for (unsigned i = patternBits; i-- > 0;) selectors += ((pattern >> i) & 1) ? '1' : '0';
  selectors += '0';  // ends the last selector's code
  TMemoryStream out;
  TBitWriter writer(out);
  writer.Put(kBzBlockMarker, kBzMarkerBits);
  writer.Put(BzBlockCrc("x", 1), kBzCrcBits);
  writer.Put(0, 1);                  // not randomised
  writer.Put(0, 24);                 // the original row
  writer.Put(1u << (15 - 0x7), 16);  // bytes in use: 0x78 lies in group 7
  writer.Put(1u << (15 - 0x8), 16);  // and is byte 8 of it
  writer.Put(6, 3);                  // tables
  // Each selector's code ends in a 0, so the zeros counted are the number of selectors.
  writer.Put(static_cast<std::uint64_t>(std::count(selectors.begin(), selectors.end(), '0')), 15);
  for (char bit : selectors) writer.Put(bit == '1', 1);
  for (int table = 0; table < 6; ++table) writer.Put(0b00001'0'100'0, 10);  // lengths 1, 2, 2
  writer.Put(0b0'11, 3);  // one zero run of one (the byte), end of block
  writer.Finish();
  return out.DataString();
}

// A stream put together block by block, with what it decodes to.
struct StreamBuilder {
  TMemoryStream out;
  TBitWriter writer{out};
  // bits is the stream's bit position where the next block starts.
  std::uint64_t bits = kBzFirstBlockBit;
  std::uint32_t combined = 0;
  std::string data;
  int blocks = 0;
  std::vector<std::uint64_t> handBlockStarts;

  StreamBuilder() { writer.PutBytes("BZh9", 4); }
  void Add(const std::string& stream, std::uint64_t firstBit, std::uint64_t bitCount, const std::string& blockData) {
    writer.PutBits(reinterpret_cast<const std::uint8_t*>(stream.data()), firstBit, bitCount);
    bits += bitCount;
    // The CRCs are combined in the order the blocks are added, as the end marker's CRC needs.
    combined = BzCombineCrc(combined, BzBlockCrc(blockData.data(), blockData.size()));
    data += blockData;
    ++blocks;
  }
  void AddLibbz2Block(const std::string& blockData) {
    const std::string stream = SerialCompressed(blockData);
    // Compressing the data on its own gives a stream with one block, and ExtractOnlyBzBlock gives
    // that block's bit length.
    const TBzOnlyBlock block = ExtractOnlyBzBlock(stream);
    Add(stream, kBzFirstBlockBit, block.bitCount, blockData);
  }
  void AddHandBlock(std::uint64_t pattern) {
    const std::string block = BlockHolding(pattern, kBzMarkerBits);
    // The block ends in a 1 bit: everything before Finish's zero padding.
    std::uint64_t length = block.size() * 8;
    while (((static_cast<std::uint8_t>(block[(length - 1) / 8]) >> (7 - (length - 1) % 8)) & 1) == 0) --length;
    // The start is recorded before Add moves bits on.
    handBlockStarts.push_back(bits);
    Add(block, 0, length, "x");
  }
  std::string Finish() {
    writer.Put(kBzEndMarker, kBzMarkerBits);
    writer.Put(combined, kBzCrcBits);
    writer.Finish();
    return out.DataString();
  }
};

// Hand-made blocks put a block or end marker inside a block at varied bit phases. The serial
// stream reads them, and the parallel decoder must match it, both intact and damaged.
TEST(ParallelDecompression, MarkersInsideBlocksNeverBreakTheOutput) {
  std::set<unsigned> phases;
  for (unsigned variant = 0; variant < 24; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    StreamBuilder builder;
    // Every fourth variant begins with a hand-made block at kBzFirstBlockBit, which the phase
    // count leaves out.
    if (variant % 4 == 0) builder.AddHandBlock(kBzBlockMarker);
    builder.AddLibbz2Block(Words(3000 + variant * 37, variant));
    builder.AddLibbz2Block(RandomBytes(150000, variant));
    builder.AddHandBlock(variant % 2 ? kBzEndMarker : kBzBlockMarker);
    builder.AddLibbz2Block(Words(200000, variant + 100));
    builder.AddHandBlock(kBzEndMarker);
    builder.AddLibbz2Block(RandomBytes(1000 + variant, variant + 200));
    const std::string stream = builder.Finish();

    std::vector<TBzMarker> markers;
    FindBzMarkers(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), 32, stream.size() * 8, markers);
    const std::size_t fakes = builder.handBlockStarts.size();
    // Every real block's marker, the end marker and one false marker per hand-made block are
    // found.
    ASSERT_EQ(markers.size(), builder.blocks + 1 + fakes) << "each hand-made block holds one marker";
    for (std::uint64_t start : builder.handBlockStarts)
      if (start != kBzFirstBlockBit) phases.insert(static_cast<unsigned>(start % 8));

    const Outcome serial = SerialDecompressed(stream);
    ASSERT_EQ(serial.error, "") << "libbz2 reads the hand-made blocks";
    ASSERT_TRUE(serial.output == builder.data);
    EXPECT_EQ(ParallelDecompressed(stream), serial);

    std::string damaged = stream;
    // A byte 30 from the end lies in the last block, ahead of the end marker and its CRC.
    damaged[damaged.size() - 30] = static_cast<char>(damaged[damaged.size() - 30] ^ 0x24);
    EXPECT_EQ(ParallelDecompressed(damaged), SerialDecompressed(damaged));
  }
  // Over the 24 variants, the hand-made blocks that are not first start at all 8 bit phases.
  EXPECT_EQ(phases.size(), 8u) << "the serial decoder took over at every bit phase";
}

// The positions a decompression's progress events saw, in order, without repeats.
std::vector<std::int64_t> Distinct(const std::vector<std::int64_t>& positions) {
  std::vector<std::int64_t> distinct = positions;
  // unique removes only neighbouring repeats, so the order of first appearance stays.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

TEST_F(SandboxTest, ProgressFollowsTheSourceAsTheSerialStreamDoes) {
  for (const std::string& data : {RandomBytes(199000, 50), Words(4000000, 51) + RandomBytes(1500000, 52)}) {
    // 199000 random bytes fit in one block, while the second input spans several.
    const std::string packed = sandbox.WriteFile("in.bz2", SerialCompressed(data));
    std::vector<std::int64_t> serial;
    {
      TFileStream file(packed, TFileStream::Mode::OpenRead);
      TBZDecompressionStream decompressor(file);
      // Each progress event records how far the file had been read when it fired.
      decompressor.OnProgress = [&] { serial.push_back(file.Position()); };
      std::vector<char> block(65536);
      while (decompressor.Read(block.data(), block.size()) > 0) {
      }
    }
    std::vector<std::int64_t> parallel;
    bool elsewhere = false;
    const auto caller = std::this_thread::get_id();
    TFileStream file(packed, TFileStream::Mode::OpenRead);
    TFileStream out(sandbox.Path("out"), TFileStream::Mode::Create);
    DecompressBZ2Parallel(file, out, [&] {
      parallel.push_back(file.Position());
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_TRUE(test::ReadFileBytes(sandbox.Path("out")) == data);
    EXPECT_TRUE(std::is_sorted(parallel.begin(), parallel.end()));
    EXPECT_EQ(Distinct(parallel), Distinct(serial));
    // The last event comes after the whole file has been read.
    EXPECT_EQ(Distinct(parallel).back(), file.Size());
    EXPECT_FALSE(elsewhere);
  }
}

// A destination paced like a disk that only counts what it is given: the
// decoder runs far ahead of it unless something holds it back.
class PacedCounter : public TStream {
 public:
  std::size_t Write(const void* buffer, std::size_t count) override {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (count > 0 && (bytes[0] != 0 || bytes[count - 1] != 0)) nonZero = true;
    written += count;
    std::this_thread::sleep_for(std::chrono::microseconds(count >> 12));  // about 4 GB/s
    return count;
  }
  std::size_t Read(void*, std::size_t) override { return 0; }
  // Seek reports the count so far, so position queries on this stream give the bytes written.
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return static_cast<std::int64_t>(written); }
  std::uint64_t written = 0;
  bool nonZero = false;
};

// A stream of a few kilobytes whose blocks each decode to 46 MB: what is
// decoded and not yet written stays within a fixed budget however far the
// stream expands, both for a slow destination that takes all of it and for
// one that refuses more after a while (as a size meter does).
TEST(ParallelDecompression, AStreamOfHugeBlocksIsDecodedInBoundedMemory) {
  // The bomb expands to 3 GiB of zeros.
  constexpr std::uint64_t kSize = std::uint64_t{3} << 30;
  const std::string bomb = test::Bzip2BombOfZeros(kSize);
  ASSERT_LT(bomb.size(), 10000u);
  struct Refused {};
  // One pass takes all of it; the other refuses anything past 64 MiB.
  for (const std::uint64_t refuseAfter : {kSize, std::uint64_t{64} << 20}) {
    SCOPED_TRACE(refuseAfter);
    const auto started = std::chrono::steady_clock::now();
    // The run happens in a child process, so its peak resident memory is measured on its own.
    const test::TChildPeak peak = test::RunInChildMeasuringMemory([&] {
      TMemoryStream source;
      Fill(source, bomb);
      PacedCounter sink;
      TMeteredSink metered(sink, [&](const char*, std::size_t size) {
        // The meter throws before a write would carry the total past refuseAfter.
        if (sink.written + size > refuseAfter) throw Refused{};
      });
      try {
        DecompressBZ2Parallel(source, metered);
      } catch (const Refused&) {
        // Exit 0 means it passed. 2 means the refusal came when it should not have or after too
        // much, and 1 means output was missing or not zero.
        return refuseAfter < kSize && sink.written <= refuseAfter && !sink.nonZero ? 0 : 2;
      }
      return sink.written == kSize && !sink.nonZero ? 0 : 1;
    });
    EXPECT_EQ(peak.exitStatus, 0);
    EXPECT_LT(peak.bytes, test::PeakMemoryBound(std::int64_t{200} << 20)) << "peak resident set " << (peak.bytes >> 20) << " MiB";
    if (refuseAfter < kSize) {
      // A refusal must end the run quickly, not after decoding the rest of the stream.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5 * test::kSanitizerSlowdown));
    }
    std::printf("peak resident set %lld MiB\n", static_cast<long long>(peak.bytes >> 20));
  }
}

// A destination that refuses every byte.
class FullDisk : public TMemoryStream {
 public:
  // Reports that no bytes were written for any write.
  std::size_t Write(const void*, std::size_t) override { return 0; }
};

TEST(ParallelStreams, FailuresOfTheDestinationAndOfProgressReachTheCaller) {
  const std::string data = Words(3000000, 60) + RandomBytes(2000000, 61);
  const std::string packed = SerialCompressed(data);
  {
    TMemoryStream source;
    Fill(source, packed);
    FullDisk disk;
    // A write that takes nothing surfaces as EWriteError from the parallel call.
    EXPECT_THROW(DecompressBZ2Parallel(source, disk), EWriteError);
  }
  {
    TMemoryStream source;
    Fill(source, data);
    FullDisk disk;
    EXPECT_THROW(CompressBZ2Parallel(source, disk), EWriteError);
  }
  struct Stopped {};
  // Stopped is thrown from the 1st, 3rd or 8th progress call and must come out of both parallel
  // functions.
  for (int after : {1, 3, 8}) {
    TMemoryStream source;
    Fill(source, packed);
    TMemoryStream dest;
    int calls = 0;
    EXPECT_THROW(DecompressBZ2Parallel(source, dest, [&] { if (++calls == after) throw Stopped{}; }), Stopped);
    TMemoryStream plain;
    Fill(plain, data);
    // The counter is reset, so the compression run throws on its own after-th call.
    calls = 0;
    EXPECT_THROW(CompressBZ2Parallel(plain, dest, [&] { if (++calls == after) throw Stopped{}; }), Stopped);
  }
}

}  // namespace
}  // namespace qy
