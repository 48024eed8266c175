// The bzip2 streams: decompressing any bytes fails only with the decompression
// error and agrees with libbz2 on every stream it accepts; compressing any
// bytes and decompressing them again gives them back.
#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bzip2_stream.h"
#include "common/errors.h"
#include "fuzz_check.h"

namespace {

using namespace qy;

// Beyond this a decompression is cut short: a few bytes can stand for gigabytes.
constexpr std::size_t kOutputCap = 8u << 20;

struct Unpacked {
  std::string bytes;
  bool failed = false;
  bool capped = false;
};

Unpacked Decompress(const std::string& packed, bool endEarlyIsError) {
  TMemoryStream source;
  source.WriteBuffer(packed.data(), packed.size());
  source.SetPosition(0);
  Unpacked out;
  try {
    TBZDecompressionStream stream(source, endEarlyIsError);
    std::vector<char> block(65536);
    for (std::size_t got; (got = stream.Read(block.data(), block.size())) > 0;) {
      out.bytes.append(block.data(), got);
      QY_FUZZ_CHECK(stream.Position() == static_cast<std::int64_t>(out.bytes.size()));
      if (out.bytes.size() > kOutputCap) {
        out.capped = true;
        break;
      }
    }
  } catch (const EBZDecompressionError&) {
    out.failed = true;
  }
  return out;
}

// What libbz2 itself makes of a stream that the decompressing stream accepted whole.
void CheckAgainstLibrary(const std::string& packed, const std::string& unpacked) {
  std::string expected(unpacked.size() + 1, '\0');
  auto length = static_cast<unsigned>(expected.size());
  const int rc = BZ2_bzBuffToBuffDecompress(expected.data(), &length, const_cast<char*>(packed.data()),
                                            static_cast<unsigned>(packed.size()), 0, 0);
  QY_FUZZ_CHECK(rc == BZ_OK);
  expected.resize(length);
  QY_FUZZ_CHECK(expected == unpacked);
}

std::string Compress(const std::string& plain, int blockSize) {
  TMemoryStream packed;
  {
    TBZCompressionStream stream(packed, blockSize, 0);
    stream.WriteBuffer(plain.data(), plain.size());
    stream.Finish();
  }
  return std::string(packed.Memory(), static_cast<std::size_t>(packed.Size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const Unpacked strict = Decompress(input, true);
  const Unpacked lenient = Decompress(input, false);
  if (!strict.failed && !strict.capped) CheckAgainstLibrary(input, strict.bytes);
  // Reading that may end early delivers at least what strict reading delivered.
  if (!strict.capped && !lenient.capped)
    QY_FUZZ_CHECK(lenient.bytes.compare(0, strict.bytes.size(), strict.bytes) == 0);

  const int blockSize = size > 0 ? 1 + data[0] % 9 : 9;
  const std::string packed = Compress(input, blockSize);
  const Unpacked back = Decompress(packed, true);
  QY_FUZZ_CHECK(!back.failed && back.bytes == input);
  return 0;
}
