// bzip2 compressing and decompressing streams over libbz2, with progress events.
#pragma once

#include <functional>
#include <memory>

#include "common/stream.h"

namespace qy {

// Compresses what is written to it onto dest as one bzip2 stream.
class TBZCompressionStream : public TStream {
 public:
  static constexpr std::size_t kCopyBlock = 61440;
  explicit TBZCompressionStream(TStream& dest, int blockSize = 9, int workFactor = 0);
  // Finishes the stream when Finish was not called; errors are swallowed here.
  ~TBZCompressionStream() override;

  std::size_t Write(const void* buffer, std::size_t count) override;
  std::size_t Read(void* buffer, std::size_t count) override;  // raises: write-only
  // Only tells the position: Seek(0, Current) gives the bytes taken so far.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Writes the rest of the compressed data and the stream's end.
  void Finish();

  // Fired at least once for every block taken by Write.
  std::function<void()> OnProgress;

 private:
  // The library's state, known only where the library is used.
  struct State;
  std::unique_ptr<State> state_;
};

// Decompresses one bzip2 stream read from source's position at creation.
class TBZDecompressionStream : public TStream {
 public:
  static constexpr std::size_t kInputBlock = 65536;
  // endEarlyIsError: input that ends before the stream's end raises; otherwise
  // reading simply ends there.
  explicit TBZDecompressionStream(TStream& source, bool endEarlyIsError = true);
  ~TBZDecompressionStream() override;

  // Delivers 0 bytes once the end of the bzip2 stream was reached. Raises
  // EBZDecompressionError for data that is not a stream, ends early, or goes on
  // after the end. Bytes decompressed before a failure are delivered first; the
  // failure is raised by the next call.
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;  // raises: read-only
  // Only tells the position: Seek(0, Current) gives the bytes delivered so far.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Fired after each step of the decompressor.
  std::function<void()> OnProgress;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qy
