// Block-parallel decompression. The input is scanned for block markers; each
// stretch between two markers is taken for a block and decoded on a worker as
// a stream of its own, which succeeds only when the stretch is exactly one
// whole block with the CRC its header gives. Blocks are accepted in order, each
// one starting where the last ended, so a marker found by chance inside a block
// never yields output. Where the chain cannot go on (a stretch that is no block,
// damage, a cut, the end marker with a wrong CRC or data after it), libbz2 takes
// over serially at that boundary, so that the rest, and the error, are exactly
// the serial stream's.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/bit_buffer.h"
#include "common/bzip2_format.h"
#include "common/bzip2_parallel.h"
#include "common/bzip2_stream.h"
#include "common/errors.h"
#include "common/ordered_workers.h"

namespace qy {

namespace {

constexpr std::size_t kReadStep = TBZDecompressionStream::kInputBlock;
// libbz2 writes blocks of at most about 0.91 MB. Input that runs longer than
// this past the last marker is read no further until the blocks before it are
// done; then the serial decoder reads on.
constexpr std::size_t kMaxUnmarkedBytes = 4 << 20;
constexpr std::size_t kOutputPiece = 1 << 20;
// Blocks in flight per worker, and the decoded data they may hold: a deep
// window keeps the workers busy while the reading and writing thread waits for
// a core on a busy machine; the bytes bound it for blocks of long runs.
constexpr std::size_t kBlocksPerWorker = 8;
constexpr std::size_t kMaxHeldOutput = 256 << 20;
// Input before the current block is dropped in pieces of at least this size.
constexpr std::size_t kDropStep = 1 << 20;

// A block's data, in pieces that are filled without being cleared or moved first.
struct TDecodedBlock {
  struct TPiece {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  bool whole = false;  // the bits were one block, and its data has its CRC
  std::uint32_t crc = 0;
  std::vector<TPiece> data;
  std::size_t size = 0;
};

// Decodes bitCount bits from firstBit of bytes as a one-block stream.
TDecodedBlock DecodeBlock(const TBzHeader& header, const std::vector<std::uint8_t>& bytes,
                          unsigned firstBit, std::uint64_t bitCount) {
  TDecodedBlock block;
  if (bitCount < kBzMarkerBits + kBzCrcBits) return block;
  TMemoryStream wrapped;
  WrapBzBlock(header, bytes.data(), firstBit, bitCount, wrapped);
  wrapped.SetPosition(0);
  TBZDecompressionStream decompressor(wrapped);
  try {
    for (;;) {
      if (block.data.empty() || block.data.back().size == kOutputPiece)
        block.data.push_back({std::unique_ptr<char[]>(new char[kOutputPiece]), 0});
      TDecodedBlock::TPiece& piece = block.data.back();
      const std::size_t got = decompressor.Read(piece.bytes.get() + piece.size, kOutputPiece - piece.size);
      if (got == 0) break;
      piece.size += got;
      block.size += got;
    }
  } catch (const EBZDecompressionError&) {
    return TDecodedBlock{};
  }
  block.whole = true;
  block.crc = static_cast<std::uint32_t>(ReadBitsAt(bytes.data(), firstBit + kBzMarkerBits, kBzCrcBits));
  return block;
}

// What the serial decoder reads when it takes over: the bytes held (a resume
// head and the input already read), then the rest of source.
class TResumedSource : public TStream {
 public:
  TResumedSource(std::vector<std::uint8_t> held, TStream& source)
      : held_(std::move(held)), source_(source) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    std::size_t got = 0;
    if (at_ < held_.size()) {
      got = std::min(count, held_.size() - at_);
      std::memcpy(buffer, held_.data() + at_, got);
      at_ += got;
    } else {
      got = source_.Read(buffer, count);
    }
    delivered_ += static_cast<std::int64_t>(got);
    return got;
  }
  std::size_t Write(const void*, std::size_t) override { throw StreamWriteError(); }
  // Only tells the position.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (offset == 0 && origin == SeekOrigin::Current) return delivered_;
    throw StreamReadError();
  }
  std::int64_t Size() override {
    return delivered_ + static_cast<std::int64_t>(held_.size() - at_) + source_.Size() - source_.Position();
  }

 private:
  std::vector<std::uint8_t> held_;
  std::size_t at_ = 0;
  TStream& source_;
  std::int64_t delivered_ = 0;
};

class TParallelDecompression {
 public:
  TParallelDecompression(TStream& source, TStream& dest, const std::function<void()>& onProgress)
      : source_(source), dest_(dest), onProgress_(onProgress), workers_(HardwareThreads()),
        window_(kBlocksPerWorker * HardwareThreads()) {}

  void Run() {
    while (input_.size() < header_.size() && ReadStep()) {
    }
    if (!IsBzHeader(input_.data(), input_.size())) return DecodeSeriallyFromChain();
    std::copy_n(input_.begin(), header_.size(), header_.begin());
    ScanAndSubmit();
    for (;;) {
      if (!markers_.empty() && markers_.front().bit != chainBit_) return DecodeSeriallyFromChain();
      if (!markers_.empty() && markers_.front().kind == TBzMarkerKind::End) return FinishAtEnd();
      const bool blockSubmitted = markers_.size() >= 2;
      if (blockSubmitted && (workers_.NextReady() || !CanRead())) {
        TDecodedBlock block = workers_.TakeNext();
        if (!block.whole) return DecodeSeriallyFromChain();
        Accept(block);
        continue;
      }
      if (!CanRead()) return DecodeSeriallyFromChain();
      ReadStep();
      ScanAndSubmit();
    }
  }

 private:
  std::uint64_t InputEnd() const { return inputBase_ + input_.size(); }

  bool CanRead() const {
    const std::uint64_t unmarkedFrom = (markers_.empty() ? chainBit_ : markers_.back().bit) / 8;
    return !sourceEnded_ && !endSeen_ && workers_.InFlight() < window_ && heldOutput_ < kMaxHeldOutput &&
           InputEnd() - unmarkedFrom < kMaxUnmarkedBytes;
  }

  bool ReadStep() {
    if (sourceEnded_) return false;
    const std::size_t at = input_.size();
    input_.resize(at + kReadStep);
    const std::size_t got = source_.Read(input_.data() + at, kReadStep);
    input_.resize(at + got);
    if (got == 0) {
      sourceEnded_ = true;
      return false;
    }
    Progress();
    return true;
  }

  void Progress() {
    if (onProgress_) onProgress_();
  }

  // Finds the markers in the input read since the last scan and gives every
  // stretch between two of them to the workers. Nothing after an end marker
  // is looked at: the stream ends there, or the serial decoder takes over.
  void ScanAndSubmit() {
    const std::uint64_t inputEndBit = InputEnd() * 8;
    // Until the source ends, only markers whose seven bytes have all come.
    std::uint64_t scanEnd = inputEndBit;
    if (!sourceEnded_) scanEnd = inputEndBit >= kBzMarkerBits ? inputEndBit - kBzMarkerBits : 0;
    if (endSeen_ || scanEnd <= scannedTo_) return;
    const std::uint64_t baseBit = inputBase_ * 8;
    found_.clear();
    FindBzMarkers(input_.data(), input_.size(), scannedTo_ - baseBit, scanEnd - baseBit, found_);
    scannedTo_ = scanEnd;
    for (const TBzMarker& marker : found_) {
      markers_.push_back({marker.bit + baseBit, marker.kind});
      if (markers_.size() >= 2) SubmitBlock(markers_[markers_.size() - 2].bit, markers_.back().bit);
      if (marker.kind == TBzMarkerKind::End) {
        endSeen_ = true;
        break;
      }
    }
  }

  void SubmitBlock(std::uint64_t fromBit, std::uint64_t toBit) {
    const auto begin = input_.begin() + static_cast<std::ptrdiff_t>(fromBit / 8 - inputBase_);
    const auto end = input_.begin() + static_cast<std::ptrdiff_t>((toBit + 7) / 8 - inputBase_);
    workers_.Submit([header = header_, bytes = std::vector<std::uint8_t>(begin, end),
                     firstBit = static_cast<unsigned>(fromBit % 8), count = toBit - fromBit,
                     held = &heldOutput_] {
      TDecodedBlock block = DecodeBlock(header, bytes, firstBit, count);
      *held += block.size;
      return block;
    });
  }

  void Accept(const TDecodedBlock& block) {
    for (const TDecodedBlock::TPiece& piece : block.data) dest_.WriteBuffer(piece.bytes.get(), piece.size);
    heldOutput_ -= block.size;
    combined_ = BzCombineCrc(combined_, block.crc);
    markers_.pop_front();
    chainBit_ = markers_.front().bit;
    DropInputBefore(chainBit_ / 8);
    Progress();
  }

  void DropInputBefore(std::uint64_t byte) {
    const auto unused = static_cast<std::size_t>(byte - inputBase_);
    if (unused < kDropStep || unused * 2 < input_.size()) return;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(unused));
    inputBase_ = byte;
  }

  // The chain has reached the end marker: the stream is done when its CRC is
  // the blocks' and nothing follows it.
  void FinishAtEnd() {
    const std::uint64_t endByte = (chainBit_ + kBzMarkerBits + kBzCrcBits + 7) / 8;
    while (InputEnd() < endByte && ReadStep()) {
    }
    if (InputEnd() >= endByte) {
      const std::uint64_t crcBit = chainBit_ - inputBase_ * 8 + kBzMarkerBits;
      const auto stored = static_cast<std::uint32_t>(ReadBitsAt(input_.data(), crcBit, kBzCrcBits));
      if (stored == combined_ && InputEnd() == endByte && source_.Position() >= source_.Size()) return;
    }
    DecodeSeriallyFromChain();
  }

  // libbz2 goes on from the chain's boundary, through a resume head that gives
  // it the stream's CRC so far; the head's own data is not delivered.
  void DecodeSeriallyFromChain() {
    workers_.Cancel();
    std::vector<std::uint8_t> held;
    std::size_t headOutput = 0;
    std::size_t from = 0;
    if (chainBit_ != kBzFirstBlockBit) {
      const auto phase = static_cast<unsigned>(chainBit_ % 8);
      TBzResumeHead head = MakeBzResumeHead(header_, combined_, phase);
      held = std::move(head.bytes);
      headOutput = head.outputBytes;
      from = static_cast<std::size_t>(chainBit_ / 8 - inputBase_);
      if (phase != 0) held.back() |= static_cast<std::uint8_t>(input_[from++] & (0xff >> phase));
    }
    held.insert(held.end(), input_.begin() + static_cast<std::ptrdiff_t>(from), input_.end());
    input_.clear();
    TResumedSource resumed(std::move(held), source_);
    TBZDecompressionStream decompressor(resumed);
    decompressor.OnProgress = onProgress_;
    std::vector<char> buffer(kReadStep);
    for (;;) {
      const std::size_t got = decompressor.Read(buffer.data(), buffer.size());
      if (got == 0) return;
      const std::size_t skipped = std::min(headOutput, got);
      headOutput -= skipped;
      if (got > skipped) dest_.WriteBuffer(buffer.data() + skipped, got - skipped);
    }
  }

  TStream& source_;
  TStream& dest_;
  const std::function<void()>& onProgress_;
  std::atomic<std::size_t> heldOutput_{0};  // decoded by the workers, not yet written
  TOrderedWorkers<TDecodedBlock> workers_;
  const std::size_t window_;

  TBzHeader header_{};
  std::vector<std::uint8_t> input_;  // the source's bytes from inputBase_ on
  std::uint64_t inputBase_ = 0;
  bool sourceEnded_ = false;
  std::uint64_t scannedTo_ = kBzFirstBlockBit;
  std::vector<TBzMarker> found_;
  std::deque<TBzMarker> markers_;  // from the chain's boundary on
  bool endSeen_ = false;
  std::uint64_t chainBit_ = kBzFirstBlockBit;  // where the next block begins
  std::uint32_t combined_ = 0;
};

}  // namespace

void DecompressBZ2Parallel(TStream& source, TStream& dest, const std::function<void()>& onProgress) {
  TParallelDecompression(source, dest, onProgress).Run();
}

}  // namespace qy
