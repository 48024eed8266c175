// The pack reader and the trailer reader over any file: they fail only with
// stream or decompression errors, and hand back at most what an entry may
// unpack to, positioned at its start; a failed read leaves the stream empty
// (a decompression failure may keep what came before it).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "common/pack_file.h"
#include "common/pack_layout.h"
#include "fuzz_check.h"

namespace {

using namespace qy;

// The input as a file: an in-memory file of this process, rewritten per input.
const std::string& InputFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("pack", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  QY_FUZZ_CHECK(fd >= 0);
  QY_FUZZ_CHECK(::ftruncate(fd, 0) == 0);
  QY_FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  return path;
}

// The plain name whose stored form the first directory record holds, when one
// exists: the seed is the code of the name's first character, and only one
// first character gives the stored first byte.
std::string NameOfFirstRecord(const std::uint8_t* data, std::size_t size) {
  if (size < 4 + kPackEntrySize || data[4] == 0 || data[4] > kPackNameField) return "skinparam";
  const std::string stored(reinterpret_cast<const char*>(data) + 5, data[4]);
  for (int c = 1; c < 256; ++c) {
    if ((c ^ ((c - 1) & 0xff)) != static_cast<unsigned char>(stored[0])) continue;
    const std::string name = ScrambleName(stored, std::to_string(c));
    if (static_cast<unsigned char>(name[0]) == c) return name;
  }
  return "skinparam";
}

void CheckRead(TMemoryStream& stream) {
  QY_FUZZ_CHECK(stream.Position() == 0);
  QY_FUZZ_CHECK(stream.Size() <= kPackEntryMaxBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& file = InputFile(data, size);
  for (const std::string& name : {NameOfFirstRecord(data, size), std::string("fr_back.bmp")}) {
    TMemoryStream stream;
    stream.WriteBuffer("old", 3);
    try {
      ReadPackEntry(file, name, stream);
      CheckRead(stream);
    } catch (const EStreamError&) {
      QY_FUZZ_CHECK(stream.Size() == 0);
    } catch (const EBZDecompressionError&) {
      CheckRead(stream);
    }
  }
  TMemoryStream stream;
  stream.WriteBuffer("old", 3);
  try {
    ReadTrailerBlock(file, stream);
    CheckRead(stream);
  } catch (const EStreamError&) {
    QY_FUZZ_CHECK(stream.Size() == 0);
  } catch (const EBZDecompressionError&) {
    CheckRead(stream);
  }
  return 0;
}
