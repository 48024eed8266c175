// MD5 digests of whole files and streams.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/stream.h"

namespace qy {

using TMD5Digest = std::array<std::uint8_t, 16>;

// The MD5 of the file's bytes; a file that cannot be opened, and anything at
// the name that is no regular file (a folder, a pipe, a device), digests as
// empty input. A read that fails raises "I/O error %d".
TMD5Digest DigestFile(const std::string& path);
// The MD5 of the stream's bytes from its first to its last; the same errors.
TMD5Digest DigestStream(TStream& stream);
// 32 lower-case hexadecimal characters.
std::string DigestToHex(const TMD5Digest& digest);

// Digests one file after another through a read buffer and a digest context
// of its own, both reused: the tool of a worker that digests many files. One
// digester serves one thread at a time.
class TFileDigester {
 public:
  // Asked between two reads whether the digest is still wanted.
  using TStopped = std::function<bool()>;

  TFileDigester();
  ~TFileDigester();
  TFileDigester(const TFileDigester&) = delete;
  TFileDigester& operator=(const TFileDigester&) = delete;

  // DigestFile's digest and errors; nothing when stopped turned true first.
  std::optional<TMD5Digest> DigestFile(const std::string& path, const TStopped& stopped = {});
  // DigestStream's digest and errors.
  TMD5Digest DigestStream(TStream& stream);

 private:
  struct TContext;
  std::unique_ptr<TContext> context_;
  std::unique_ptr<unsigned char[]> block_;
};

}  // namespace qy
