#include "common/bzip2_stream.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "common/errors.h"

namespace qy {

namespace {

constexpr std::size_t kOutputChunk = 256 * 1024;
// libbz2 counts buffer lengths in unsigned int.
constexpr std::size_t kMaxStep = 1u << 30;

const char* const kInvalidOperation = "Invalid stream operation";
const char* const kInvalidStream = "Invalid bzip2 stream";
const char* const kUnexpectedEnd = "Unexpected end of bzip2 stream";
const char* const kDataAfterEnd = "Data after the end of the bzip2 stream";

std::string LibraryErrorText(int code) {
  switch (code) {
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC: return kInvalidStream;
    case BZ_MEM_ERROR: return "Out of memory";
    case BZ_PARAM_ERROR: return "Invalid bzip2 parameter";
    default: return "bzip2 error " + std::to_string(code);
  }
}

// A stream that runs one way can tell its position but not move it: the seeks
// that ask where it is (Seek(0, Current), Seek to the position itself) answer.
template <typename Error>
std::int64_t TellOnly(std::int64_t offset, SeekOrigin origin, std::int64_t position) {
  const bool asksWhere = (origin == SeekOrigin::Current && offset == 0) ||
                         (origin == SeekOrigin::Beginning && offset == position);
  if (!asksWhere) throw Error(kInvalidOperation);
  return position;
}

// The compressor's working memory (about 7.6 MB at block size 9, in a few
// large pieces) and its output buffer, kept per thread for the next stream:
// a thread that compresses many small files one after another would
// otherwise map and unmap them for every file, and each unmapping interrupts
// every core that runs a thread of the process.
class TWorkingMemory {
 public:
  ~TWorkingMemory() {
    for (TPiece& piece : free_) std::free(piece.memory);
  }
  static TWorkingMemory& OfThisThread() {
    thread_local TWorkingMemory memory;
    return memory;
  }
  void* Take(std::size_t size) {
    for (std::size_t i = 0; i < free_.size(); ++i) {
      if (free_[i].size != size) continue;
      void* memory = free_[i].memory;
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
      return Usable(memory);
    }
    void* memory = std::malloc(size + kHeader);
    if (!memory) return nullptr;
    *static_cast<std::size_t*>(memory) = size;
    return Usable(memory);
  }
  void Give(void* usable) {
    if (!usable) return;
    void* memory = static_cast<char*>(usable) - kHeader;
    if (free_.size() >= kPiecesKept) {
      std::free(memory);
      return;
    }
    free_.push_back({*static_cast<std::size_t*>(memory), memory});
  }

 private:
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  static constexpr std::size_t kPiecesKept = 8;
  struct TPiece {
    std::size_t size;
    void* memory;
  };
  static void* Usable(void* memory) { return static_cast<char*>(memory) + kHeader; }
  std::vector<TPiece> free_;
};

void* TakeWorkingMemory(void*, int count, int size) {
  return TWorkingMemory::OfThisThread().Take(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
}
void GiveWorkingMemory(void*, void* memory) { TWorkingMemory::OfThisThread().Give(memory); }

}  // namespace

// ---- TBZCompressionStream ----

// Its working memory goes back to the store of the thread that ends it.
struct TBZCompressionStream::State {
  State(TStream& destination, int blockSize, int workFactor)
      : dest(destination), out(static_cast<char*>(TakeWorkingMemory(nullptr, 1, kOutputChunk))) {
    if (!out) throw EBZCompressionError(LibraryErrorText(BZ_MEM_ERROR));
    bz.bzalloc = TakeWorkingMemory;
    bz.bzfree = GiveWorkingMemory;
    const int rc = BZ2_bzCompressInit(&bz, blockSize, 0, workFactor);
    if (rc != BZ_OK) {
      GiveWorkingMemory(nullptr, out);
      throw EBZCompressionError(LibraryErrorText(rc));
    }
    bz.next_out = out;
    bz.avail_out = static_cast<unsigned>(kOutputChunk);
  }
  ~State() {
    BZ2_bzCompressEnd(&bz);
    GiveWorkingMemory(nullptr, out);
  }

  // Runs the compressor with action until it has taken all input (BZ_RUN) or
  // written the stream's end (BZ_FINISH), passing full output chunks to dest.
  void Drain(int action) {
    for (;;) {
      if (bz.avail_out == 0) FlushOutput();
      const int rc = BZ2_bzCompress(&bz, action);
      if (action == BZ_RUN) {
        if (rc != BZ_RUN_OK) throw EBZCompressionError(LibraryErrorText(rc));
        if (bz.avail_in == 0) return;
      } else {
        if (rc == BZ_STREAM_END) {
          FlushOutput();
          return;
        }
        if (rc != BZ_FINISH_OK) throw EBZCompressionError(LibraryErrorText(rc));
      }
    }
  }

  void FlushOutput() {
    const std::size_t ready = kOutputChunk - bz.avail_out;
    if (ready > 0) dest.WriteBuffer(out, ready);
    bz.next_out = out;
    bz.avail_out = static_cast<unsigned>(kOutputChunk);
  }

  TStream& dest;
  bz_stream bz{};
  char* out;
  std::int64_t taken = 0;
  bool finished = false;
  // Set once dest or the compressor failed: the stream cannot be finished.
  bool broken = false;
};

TBZCompressionStream::TBZCompressionStream(TStream& dest, int blockSize, int workFactor)
    : state_(std::make_unique<State>(dest, blockSize, workFactor)) {}

TBZCompressionStream::~TBZCompressionStream() {
  if (!state_->finished && !state_->broken) {
    try {
      Finish();
    } catch (...) {
      // A destructor cannot report; callers that care call Finish themselves.
    }
  }
}

std::size_t TBZCompressionStream::Write(const void* buffer, std::size_t count) {
  State& s = *state_;
  if (s.finished || s.broken) throw EBZCompressionError(kInvalidOperation);
  const auto* in = static_cast<const char*>(buffer);
  std::size_t left = count;
  try {
    while (left > 0) {
      const std::size_t step = std::min(left, kMaxStep);
      s.bz.next_in = const_cast<char*>(in);
      s.bz.avail_in = static_cast<unsigned>(step);
      s.Drain(BZ_RUN);
      in += step;
      left -= step;
    }
  } catch (...) {
    s.broken = true;
    throw;
  }
  s.taken += static_cast<std::int64_t>(count);
  if (OnProgress) OnProgress();
  return count;
}

std::size_t TBZCompressionStream::Read(void*, std::size_t) {
  throw EBZCompressionError(kInvalidOperation);
}

std::int64_t TBZCompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return TellOnly<EBZCompressionError>(offset, origin, state_->taken);
}

void TBZCompressionStream::Finish() {
  State& s = *state_;
  if (s.finished) return;
  if (s.broken) throw EBZCompressionError(kInvalidOperation);
  try {
    s.bz.next_in = nullptr;
    s.bz.avail_in = 0;
    s.Drain(BZ_FINISH);
  } catch (...) {
    s.broken = true;
    throw;
  }
  s.finished = true;
}

// ---- TBZDecompressionStream ----

struct TBZDecompressionStream::State {
  State(TStream& origin, bool endEarlyFails)
      : source(origin), endEarlyIsError(endEarlyFails), in(kInputBlock) {
    const int rc = BZ2_bzDecompressInit(&bz, 0, 0);
    if (rc != BZ_OK) throw EBZDecompressionError(LibraryErrorText(rc));
  }
  ~State() { BZ2_bzDecompressEnd(&bz); }

  // Refills the input buffer from source; false when source has no more.
  bool FillInput() {
    const std::size_t got = source.Read(in.data(), in.size());
    bz.next_in = in.data();
    bz.avail_in = static_cast<unsigned>(got);
    return got > 0;
  }

  // Raises when anything follows the end of the bzip2 stream.
  void CheckNothingFollows() {
    if (bz.avail_in > 0) throw EBZDecompressionError(kDataAfterEnd);
    if (source.Position() < source.Size()) throw EBZDecompressionError(kDataAfterEnd);
  }

  TStream& source;
  bool endEarlyIsError;
  bz_stream bz{};
  std::vector<char> in;
  bool ended = false;
  std::int64_t produced = 0;
  // The failure to raise at the next Read, once the bytes before it were delivered.
  std::string pendingError;
};

TBZDecompressionStream::TBZDecompressionStream(TStream& source, bool endEarlyIsError)
    : state_(std::make_unique<State>(source, endEarlyIsError)) {}

TBZDecompressionStream::~TBZDecompressionStream() = default;

std::size_t TBZDecompressionStream::Read(void* buffer, std::size_t count) {
  State& s = *state_;
  if (!s.pendingError.empty()) throw EBZDecompressionError(s.pendingError);
  if (s.ended || count == 0) return 0;
  const std::size_t wanted = std::min(count, kMaxStep);
  s.bz.next_out = static_cast<char*>(buffer);
  s.bz.avail_out = static_cast<unsigned>(wanted);
  try {
    while (s.bz.avail_out > 0) {
      if (s.bz.avail_in == 0 && !s.FillInput()) {
        if (s.endEarlyIsError) throw EBZDecompressionError(kUnexpectedEnd);
        s.ended = true;
        break;
      }
      const int rc = BZ2_bzDecompress(&s.bz);
      if (OnProgress) OnProgress();
      if (rc == BZ_STREAM_END) {
        s.ended = true;
        s.CheckNothingFollows();
        break;
      }
      if (rc != BZ_OK) throw EBZDecompressionError(LibraryErrorText(rc));
    }
  } catch (const EBZDecompressionError& e) {
    // What came before the failure is still the caller's; the failure follows.
    s.ended = true;
    s.pendingError = e.what();
    const std::size_t delivered = wanted - s.bz.avail_out;
    if (delivered == 0) throw;
    s.produced += static_cast<std::int64_t>(delivered);
    return delivered;
  }
  const std::size_t delivered = wanted - s.bz.avail_out;
  s.produced += static_cast<std::int64_t>(delivered);
  return delivered;
}

std::size_t TBZDecompressionStream::Write(const void*, std::size_t) {
  throw EBZDecompressionError(kInvalidOperation);
}

std::int64_t TBZDecompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return TellOnly<EBZDecompressionError>(offset, origin, state_->produced);
}

}  // namespace qy
