#include "common/bzip2_stream.h"

#include <algorithm>
#include <climits>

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

}  // namespace

// ---- TBZCompressionStream ----

TBZCompressionStream::TBZCompressionStream(TStream& dest, int blockSize, int workFactor)
    : dest_(dest), out_(kOutputChunk) {
  const int rc = BZ2_bzCompressInit(&bz_, blockSize, 0, workFactor);
  if (rc != BZ_OK) throw EBZCompressionError(LibraryErrorText(rc));
  bz_.next_out = out_.data();
  bz_.avail_out = static_cast<unsigned>(out_.size());
}

TBZCompressionStream::~TBZCompressionStream() {
  if (!finished_ && !broken_) {
    try {
      Finish();
    } catch (...) {
      // A destructor cannot report; callers that care call Finish themselves.
    }
  }
  BZ2_bzCompressEnd(&bz_);
}

std::size_t TBZCompressionStream::Write(const void* buffer, std::size_t count) {
  if (finished_ || broken_) throw EBZCompressionError(kInvalidOperation);
  const auto* in = static_cast<const char*>(buffer);
  std::size_t left = count;
  try {
    while (left > 0) {
      const std::size_t step = std::min(left, kMaxStep);
      bz_.next_in = const_cast<char*>(in);
      bz_.avail_in = static_cast<unsigned>(step);
      Drain(BZ_RUN);
      in += step;
      left -= step;
    }
  } catch (...) {
    broken_ = true;
    throw;
  }
  taken_ += static_cast<std::int64_t>(count);
  if (OnProgress) OnProgress();
  return count;
}

std::size_t TBZCompressionStream::Read(void*, std::size_t) {
  throw EBZCompressionError(kInvalidOperation);
}

std::int64_t TBZCompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (offset == 0 && origin == SeekOrigin::Current) return taken_;
  if (origin == SeekOrigin::Beginning && offset == taken_) return taken_;
  throw EBZCompressionError(kInvalidOperation);
}

void TBZCompressionStream::Finish() {
  if (finished_) return;
  if (broken_) throw EBZCompressionError(kInvalidOperation);
  try {
    bz_.next_in = nullptr;
    bz_.avail_in = 0;
    Drain(BZ_FINISH);
  } catch (...) {
    broken_ = true;
    throw;
  }
  finished_ = true;
}

void TBZCompressionStream::Drain(int action) {
  for (;;) {
    if (bz_.avail_out == 0) FlushOutput();
    const int rc = BZ2_bzCompress(&bz_, action);
    if (action == BZ_RUN) {
      if (rc != BZ_RUN_OK) throw EBZCompressionError(LibraryErrorText(rc));
      if (bz_.avail_in == 0) return;
    } else {
      if (rc == BZ_STREAM_END) {
        FlushOutput();
        return;
      }
      if (rc != BZ_FINISH_OK) throw EBZCompressionError(LibraryErrorText(rc));
    }
  }
}

void TBZCompressionStream::FlushOutput() {
  const std::size_t ready = out_.size() - bz_.avail_out;
  if (ready > 0) dest_.WriteBuffer(out_.data(), ready);
  bz_.next_out = out_.data();
  bz_.avail_out = static_cast<unsigned>(out_.size());
}

// ---- TBZDecompressionStream ----

TBZDecompressionStream::TBZDecompressionStream(TStream& source, bool endEarlyIsError)
    : source_(source), endEarlyIsError_(endEarlyIsError), in_(kInputBlock) {
  const int rc = BZ2_bzDecompressInit(&bz_, 0, 0);
  if (rc != BZ_OK) throw EBZDecompressionError(LibraryErrorText(rc));
}

TBZDecompressionStream::~TBZDecompressionStream() { BZ2_bzDecompressEnd(&bz_); }

std::size_t TBZDecompressionStream::Read(void* buffer, std::size_t count) {
  if (!pendingError_.empty()) throw EBZDecompressionError(pendingError_);
  if (ended_ || count == 0) return 0;
  const std::size_t wanted = std::min(count, kMaxStep);
  bz_.next_out = static_cast<char*>(buffer);
  bz_.avail_out = static_cast<unsigned>(wanted);
  try {
    while (bz_.avail_out > 0) {
      if (bz_.avail_in == 0 && !FillInput()) {
        if (endEarlyIsError_) throw EBZDecompressionError(kUnexpectedEnd);
        ended_ = true;
        break;
      }
      const int rc = BZ2_bzDecompress(&bz_);
      if (OnProgress) OnProgress();
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        CheckNothingFollows();
        break;
      }
      if (rc != BZ_OK) throw EBZDecompressionError(LibraryErrorText(rc));
    }
  } catch (const EBZDecompressionError& e) {
    // What came before the failure is still the caller's; the failure follows.
    ended_ = true;
    pendingError_ = e.what();
    const std::size_t delivered = wanted - bz_.avail_out;
    if (delivered == 0) throw;
    produced_ += static_cast<std::int64_t>(delivered);
    return delivered;
  }
  const std::size_t delivered = wanted - bz_.avail_out;
  produced_ += static_cast<std::int64_t>(delivered);
  return delivered;
}

bool TBZDecompressionStream::FillInput() {
  const std::size_t got = source_.Read(in_.data(), in_.size());
  bz_.next_in = in_.data();
  bz_.avail_in = static_cast<unsigned>(got);
  return got > 0;
}

void TBZDecompressionStream::CheckNothingFollows() {
  if (bz_.avail_in > 0) throw EBZDecompressionError(kDataAfterEnd);
  if (source_.Position() < source_.Size()) throw EBZDecompressionError(kDataAfterEnd);
}

std::size_t TBZDecompressionStream::Write(const void*, std::size_t) {
  throw EBZDecompressionError(kInvalidOperation);
}

std::int64_t TBZDecompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (offset == 0 && origin == SeekOrigin::Current) return produced_;
  if (origin == SeekOrigin::Beginning && offset == produced_) return produced_;
  throw EBZDecompressionError(kInvalidOperation);
}

}  // namespace qy
