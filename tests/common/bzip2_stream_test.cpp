/*
 * Checks the bzip2 compressing and decompressing streams against the system's bzip2 tool, in both
 * directions, over samples from empty input to several blocks. Compression is fed in fixed-size
 * blocks and must give output the tool reads back, even when the stream is destroyed without
 * Finish. Decompression must reproduce the tool's input and keep returning 0 once at the end. Bad,
 * cut-off or trailing input must become an error that repeats on later reads. Small TMemoryStream
 * subclasses shape the source: one refuses writes, one stops reads at a boundary. Progress hooks
 * are counted, or their source positions recorded.
 */
#include "common/bzip2_stream.h"

// The library's own header stays with the streams' code.
#ifdef BZ_OK
#error "bzlib.h reaches the includers of common/bzip2_stream.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::Bunzip2Decompressed;
using test::Bzip2Compressed;
using test::RandomBytes;
using test::ReadFileBytes;
using test::SandboxTest;

// Builds compressible text by appending suffixes of the 56-byte phrase: pass i starts at offset i
// % 7, so the pieces repeat with period 7. Text(5) takes the whole phrase on pass 0 and resize
// cuts it to "the q". Text(0) never enters the loop and stays empty.
std::string Text(std::size_t size) {
  static const std::string words = "the quick brown fox jumps over the lazy dog 0123456789\r\n";
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; text.size() < size; ++i) text += words.substr(i % 7);
  text.resize(size);
  return text;
}

// A memory stream holding bytes, positioned at its start.
class MemorySource : public TMemoryStream {
 public:
  // Writing leaves the position after the last byte, so SetPosition(0) is needed or a reader would
  // find nothing left.
  explicit MemorySource(const std::string& bytes) {
    WriteBuffer(bytes.data(), bytes.size());
    SetPosition(0);
  }
};

// Writes data into a compressing stream in 61440-byte blocks, as the builder does.
int CompressInBlocks(TBZCompressionStream& stream, const std::string& data) {
  int writes = 0;
  // For example, 200 000 bytes give three writes of 61 440 and one of 15 680, four in all; empty
  // data gives no write and returns 0.
  for (std::size_t at = 0; at < data.size(); at += TBZCompressionStream::kCopyBlock) {
    const std::size_t n = std::min(TBZCompressionStream::kCopyBlock, data.size() - at);
    stream.WriteBuffer(data.data() + at, n);
    ++writes;
  }
  return writes;
}

// One named input for the round-trip tests; SCOPED_TRACE uses the name to label failures.
struct Sample {
  const char* name;
  std::string data;
};

std::vector<Sample> Samples() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"text 200 kB", Text(200000)},
      // More than three 900 000-byte blocks, compressible and not.
      {"mixed 3 MB", Text(1500000) + RandomBytes(1500000, 7) + Text(300000)},
  };
}

TEST_F(SandboxTest, CompressedStreamIsReadBackByBunzip2) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const std::string packed = sandbox.Path("ours.bz2");
    int writes = 0;
    int events = 0;
    {
      // The inner scope destroys the compressor and then the file before the file is read back, so
      // all output has reached the disk.
      TFileStream file(packed, TFileStream::Mode::Create);
      TBZCompressionStream compressor(file);
      // The hook only counts calls; below, at least one call per block written is expected.
      compressor.OnProgress = [&] { ++events; };
      writes = CompressInBlocks(compressor, sample.data);
      // Position counts the uncompressed bytes taken, not the bytes written to the file.
      EXPECT_EQ(compressor.Position(), static_cast<std::int64_t>(sample.data.size()));
      compressor.Finish();
    }
    EXPECT_GE(events, writes);
    const std::string compressed = ReadFileBytes(packed);
    // "BZh9" is bzip2's header for level 9, whose blocks are 900 000 bytes, as the mixed sample
    // assumes.
    EXPECT_EQ(compressed.substr(0, 4), "BZh9");
    EXPECT_EQ(Bunzip2Decompressed(compressed), sample.data);
  }
}

// With no Finish call, destruction alone must complete the bzip2 stream, or the tool would reject
// the file.
TEST_F(SandboxTest, CompressionStreamFinishesWhenDestroyedUnfinished) {
  const std::string data = Text(100000);
  const std::string packed = sandbox.Path("ours.bz2");
  {
    TFileStream file(packed, TFileStream::Mode::Create);
    TBZCompressionStream compressor(file);
    CompressInBlocks(compressor, data);
  }
  EXPECT_EQ(Bunzip2Decompressed(ReadFileBytes(packed)), data);
}

// A destination that refuses every byte.
class FullDisk : public TMemoryStream {
 public:
  // Returning 0 tells the caller that nothing was written, whatever the request.
  std::size_t Write(const void*, std::size_t) override { return 0; }
};

TEST(CompressionStream, WriteFailureOfTheDestinationReachesTheCaller) {
  FullDisk disk;
  auto compressEverything = [&] {
    TBZCompressionStream compressor(disk);
    // Two million random bytes hardly compress, so output must reach the destination at the latest
    // in Finish.
    CompressInBlocks(compressor, RandomBytes(2000000, 3));
    compressor.Finish();
  };
  // The failure may surface in a block write or in Finish; either way it must be EWriteError with
  // this text.
  test::ExpectErrorText<EWriteError>([&] { compressEverything(); }, "Stream write error");
}

TEST_F(SandboxTest, DecompressionStreamReadsWhatBzip2Wrote) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const std::string packed = sandbox.WriteFile("tool.bz2", Bzip2Compressed(sample.data));
    TFileStream file(packed, TFileStream::Mode::OpenRead);
    TBZDecompressionStream decompressor(file);
    EXPECT_EQ(ReadToEnd(decompressor), sample.data);
    EXPECT_EQ(decompressor.Position(), static_cast<std::int64_t>(sample.data.size()));
    char byte;
    // Past the end, reads keep returning 0 instead of failing or starting over.
    EXPECT_EQ(decompressor.Read(&byte, 1), 0u) << "the end stays the end";
  }
}

TEST_F(SandboxTest, DecompressionStreamRejectsBadInput) {
  const std::string data = Text(150000);
  const std::string good = Bzip2Compressed(data);
  std::string damaged = good;
  // XOR with 0x55 flips four bits of the middle byte, corrupting data the stream has to decode.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);

  struct Case {
    const char* name;
    std::string input;
    const char* error;
  };
  // By default, input that stops early is an error, and so is anything after a complete stream,
  // even a whole second stream.
  const std::vector<Case> cases = {
      {"not bzip2 at all", "<html>404 Not Found</html>", "Invalid bzip2 stream"},
      {"damaged in the middle", damaged, "Invalid bzip2 stream"},
      {"empty input", "", "Unexpected end of bzip2 stream"},
      {"cut after the header", good.substr(0, 10), "Unexpected end of bzip2 stream"},
      {"cut one byte short", good.substr(0, good.size() - 1), "Unexpected end of bzip2 stream"},
      {"one byte after the end", good + "x", "Data after the end of the bzip2 stream"},
      {"a second stream after the end", good + good, "Data after the end of the bzip2 stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.input);
    TBZDecompressionStream decompressor(source);
    test::ExpectErrorText<EBZDecompressionError>([&] { ReadToEnd(decompressor); }, c.error);
    char byte;
    // A failure is sticky: a later read throws again instead of resuming.
    EXPECT_THROW(decompressor.Read(&byte, 1), EBZDecompressionError) << "a failure stays a failure";
  }
}

TEST_F(SandboxTest, InputEndingEarlyJustEndsWhenThatIsAllowed) {
  const std::string data = Text(3000000);
  const std::string good = Bzip2Compressed(data);
  // The test expects half of a 3 000 000-byte text's compressed stream to decode to a non-empty
  // prefix that stops short of the whole.
  MemorySource source(good.substr(0, good.size() / 2));
  // With endEarlyIsError false, running out of input ends the data quietly instead of raising an
  // error.
  TBZDecompressionStream decompressor(source, /*endEarlyIsError=*/false);
  const std::string got = ReadToEnd(decompressor);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(got, data.substr(0, got.size()));
}

// A source that hands out at most `boundary` bytes in its first reads, so the
// decompressor's buffer is empty when the stream's end is reached.
class SplitSource : public TMemoryStream {
 public:
  explicit SplitSource(std::size_t boundary) : boundary_(boundary) {}
  // A read that starts before boundary_ is clipped to end exactly there: at position 900 with
  // boundary_ 1000, a 4096-byte request returns 100 bytes. From boundary_ on, reads pass straight
  // through.
  std::size_t Read(void* buffer, std::size_t count) override {
    const auto here = static_cast<std::size_t>(Position());
    if (here < boundary_) count = std::min(count, boundary_ - here);
    return TMemoryStream::Read(buffer, count);
  }

 private:
  std::size_t boundary_;
};

TEST_F(SandboxTest, DataAfterTheEndIsFoundInTheSourceToo) {
  const std::string data = Text(50000);
  const std::string good = Bzip2Compressed(data);
  // The boundary at the compressed size makes the stream's end coincide with the end of a read, so
  // "tail" is only seen by reading the source again.
  SplitSource source(good.size());
  source.WriteBuffer(good.data(), good.size());
  source.WriteBuffer("tail", 4);
  source.SetPosition(0);
  TBZDecompressionStream decompressor(source);
  std::string delivered;
  test::ExpectErrorText<EBZDecompressionError>(
      [&] {
        std::vector<char> block(65536);
        for (std::size_t got; (got = decompressor.Read(block.data(), block.size())) > 0;)
          delivered.append(block.data(), got);
      },
      "Data after the end of the bzip2 stream");
  // The data decoded before the trailing bytes were found must already have been returned.
  EXPECT_EQ(delivered, data) << "what came before the failure is delivered";
}

TEST_F(SandboxTest, ProgressFollowsTheSourceInBlocksOf65536) {
  // Random bytes hardly compress: about 200 000 compressed bytes.
  const std::string data = RandomBytes(199000, 11);
  const std::string packed = sandbox.WriteFile("tool.bz2", Bzip2Compressed(data));
  TFileStream file(packed, TFileStream::Mode::OpenRead);
  // A compressed size between three and four times 65536 should give hook calls at three
  // full-block positions and then at the end.
  const std::int64_t size = file.Size();
  ASSERT_GT(size, 3 * 65536);
  ASSERT_LT(size, 4 * 65536);

  TBZDecompressionStream decompressor(file);
  std::vector<std::int64_t> positions;
  // The hook records the file position, that is, how much compressed input the decompressor has
  // taken.
  decompressor.OnProgress = [&] { positions.push_back(file.Position()); };
  EXPECT_EQ(ReadToEnd(decompressor), data);

  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  std::vector<std::int64_t> distinct = positions;
  // Several calls may come at one position, so only the distinct positions, in order, are
  // compared.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct, (std::vector<std::int64_t>{65536, 131072, 196608, size}));
}

}  // namespace
}  // namespace qy
