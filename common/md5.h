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

class TDigestBehind;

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
  friend class TDigestBehind;  // digests with the same context
  struct TContext;
  std::unique_ptr<TContext> context_;
  std::unique_ptr<unsigned char[]> block_;
};

// The MD5 of a file that is being written through the descriptor fd, read
// back through that descriptor (without moving its offset) on a thread of its
// own while the writing goes on, so that the digest of a large file is ready
// soon after its last write instead of a whole read later.
class TDigestBehind {
 public:
  explicit TDigestBehind(int fd);
  // Gives up the digest and waits for the thread's end.
  ~TDigestBehind();
  TDigestBehind(const TDigestBehind&) = delete;
  TDigestBehind& operator=(const TDigestBehind&) = delete;

  // The file holds the bytes written so far from its start: bytes of them.
  void WrittenUpTo(std::int64_t bytes);
  // The writing is over: the digest of the file's bytes from its first to its
  // last, as DigestStream gives it (a read that fails raises "I/O error %d").
  TMD5Digest Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace qy
