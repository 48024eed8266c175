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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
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
// Blocks in flight per worker: a deep window keeps the workers busy while the
// reading and writing thread waits for a core on a busy machine.
constexpr std::size_t kBlocksPerWorker = 8;
// Each worker holds a decoder's state (about 3.6 MB at block size 9), so the
// workers are capped whatever the machine.
constexpr unsigned kMaxWorkers = 16;
// What may be decoded and not yet written, whatever the stream: a block of one
// repeated byte decodes to 46 MB from a few dozen bytes, so a small stream can
// hold thousands of them. The next block to be written may pass it by its own
// size; every later block waits for room before it decodes further.
constexpr std::size_t kMaxHeldOutput = 128 << 20;
// The compressed bytes of the blocks in flight (each one a copy of its own).
constexpr std::size_t kMaxInputInFlight = 32 << 20;
// Input before the current block is dropped in pieces of at least this size.
constexpr std::size_t kDropStep = 1 << 20;

// Room for decoded data that waits to be written, in pieces of kOutputPiece
// bytes. A block takes its pieces one by one as it decodes and waits while
// there is no room, unless it is the next to be written: that one always goes
// on, so the writer is never kept waiting. Pieces given back are kept for the
// next blocks: made on the workers and freed on the writer, they would
// otherwise stay resident in each worker's own heap.
class TOutputBudget {
 public:
  struct TCancelled {};
  using TPieceBytes = std::unique_ptr<char[]>;

  explicit TOutputBudget(std::size_t limit) : limit_(limit) {}

  // A piece for block sequence; raises TCancelled once Cancel ran.
  TPieceBytes TakePiece(std::uint64_t sequence) {
    std::unique_lock lock(mutex_);
    roomMade_.wait(lock, [&] { return cancelled_ || sequence == nextWritten_ || held_ + kOutputPiece <= limit_; });
    if (cancelled_) throw TCancelled{};
    held_ += kOutputPiece;
    if (spare_.empty()) {
      lock.unlock();
      return TPieceBytes(new char[kOutputPiece]);
    }
    TPieceBytes piece = std::move(spare_.back());
    spare_.pop_back();
    return piece;
  }
  // Gives back the pieces of a block: written (the next one is then the next
  // to be written) or failed to decode.
  void GivePieces(std::vector<TPieceBytes> pieces, bool written) {
    {
      std::lock_guard lock(mutex_);
      held_ -= pieces.size() * kOutputPiece;
      for (TPieceBytes& piece : pieces) spare_.push_back(std::move(piece));
      if (written) ++nextWritten_;
    }
    roomMade_.notify_all();
  }
  std::size_t Held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::size_t Limit() const { return limit_; }
  // Every waiting and later TakePiece raises.
  void Cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    roomMade_.notify_all();
  }

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable roomMade_;
  std::size_t held_ = 0;
  std::vector<TPieceBytes> spare_;
  std::uint64_t nextWritten_ = 0;
  bool cancelled_ = false;
};

// A block's data, in pieces that are filled without being cleared or moved
// first; the pieces are the budget's.
struct TDecodedBlock {
  bool whole = false;  // the bits were one block, and its data has its CRC
  std::uint32_t crc = 0;
  std::vector<TOutputBudget::TPieceBytes> pieces;  // all full but the last
  std::size_t lastSize = 0;
  std::size_t size = 0;
};

// Decodes bitCount bits from firstBit of bytes as a one-block stream, taking
// its pieces from budget.
TDecodedBlock DecodeBlock(const TBzHeader& header, const std::vector<std::uint8_t>& bytes,
                          unsigned firstBit, std::uint64_t bitCount, TOutputBudget& budget,
                          std::uint64_t sequence) {
  TDecodedBlock block;
  if (bitCount < kBzMarkerBits + kBzCrcBits) return block;
  TMemoryStream wrapped;
  WrapBzBlock(header, bytes.data(), firstBit, bitCount, wrapped);
  wrapped.SetPosition(0);
  TBZDecompressionStream decompressor(wrapped);
  try {
    for (;;) {
      if (block.pieces.empty() || block.lastSize == kOutputPiece) {
        block.pieces.push_back(budget.TakePiece(sequence));
        block.lastSize = 0;
      }
      const std::size_t got = decompressor.Read(block.pieces.back().get() + block.lastSize,
                                                kOutputPiece - block.lastSize);
      if (got == 0) break;
      block.lastSize += got;
      block.size += got;
    }
  } catch (const EBZDecompressionError&) {
    budget.GivePieces(std::move(block.pieces), false);
    return TDecodedBlock{};
  } catch (...) {
    budget.GivePieces(std::move(block.pieces), false);
    throw;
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
      : source_(source), dest_(dest), onProgress_(onProgress), workers_(WorkerCount()),
        window_(kBlocksPerWorker * WorkerCount()) {}
  // Workers waiting for room are released before the workers are joined.
  ~TParallelDecompression() {
    budget_.Cancel();
    workers_.Cancel();
  }
  TParallelDecompression(const TParallelDecompression&) = delete;
  TParallelDecompression& operator=(const TParallelDecompression&) = delete;

  void Run() {
    while (input_.size() < header_.size() && ReadStep()) {
    }
    if (!IsBzHeader(input_.data(), input_.size())) return DecodeSeriallyFromChain();
    std::copy_n(input_.begin(), header_.size(), header_.begin());
    ScanAndSubmit();
    for (;;) {
      if (!markers_.empty() && markers_.front().bit != chainBit_) return DecodeSeriallyFromChain();
      if (!markers_.empty() && markers_.front().kind == TBzMarkerKind::End) return FinishAtEnd();
      const bool blockSubmitted = submitted_ > 0;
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
  static unsigned WorkerCount() { return std::min(HardwareThreads(), kMaxWorkers); }

  std::uint64_t InputEnd() const { return inputBase_ + input_.size(); }

  bool CanRead() const {
    const std::uint64_t unmarkedFrom = (markers_.empty() ? chainBit_ : markers_.back().bit) / 8;
    // Blocks found and not yet given to the workers come first.
    const bool allSubmitted = submitted_ + 1 >= markers_.size();
    return !sourceEnded_ && !endSeen_ && allSubmitted && workers_.InFlight() < window_ &&
           budget_.Held() < budget_.Limit() && InputEnd() - unmarkedFrom < kMaxUnmarkedBytes;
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
      if (marker.kind == TBzMarkerKind::End) {
        endSeen_ = true;
        break;
      }
    }
    SubmitWaiting();
  }

  // Gives the workers the stretches between the markers found, as far as the
  // window and the input bound let them: at least one is always in flight.
  void SubmitWaiting() {
    while (submitted_ + 1 < markers_.size()) {
      const std::uint64_t fromBit = markers_[submitted_].bit;
      const std::uint64_t toBit = markers_[submitted_ + 1].bit;
      const std::size_t bytes = static_cast<std::size_t>((toBit + 7) / 8 - fromBit / 8);
      if (submitted_ > 0 && (submitted_ >= window_ || inputInFlight_ + bytes > kMaxInputInFlight)) return;
      SubmitBlock(fromBit, toBit, bytes);
    }
  }

  void SubmitBlock(std::uint64_t fromBit, std::uint64_t toBit, std::size_t byteCount) {
    const auto begin = input_.begin() + static_cast<std::ptrdiff_t>(fromBit / 8 - inputBase_);
    const auto end = begin + static_cast<std::ptrdiff_t>(byteCount);
    workers_.Submit([header = header_, bytes = std::vector<std::uint8_t>(begin, end),
                     firstBit = static_cast<unsigned>(fromBit % 8), count = toBit - fromBit,
                     budget = &budget_, sequence = nextSequence_] {
      return DecodeBlock(header, bytes, firstBit, count, *budget, sequence);
    });
    ++nextSequence_;
    ++submitted_;
    inputInFlight_ += byteCount;
    stretchBytes_.push_back(byteCount);
  }

  void Accept(TDecodedBlock& block) {
    for (std::size_t i = 0; i < block.pieces.size(); ++i) {
      const bool last = i + 1 == block.pieces.size();
      dest_.WriteBuffer(block.pieces[i].get(), last ? block.lastSize : kOutputPiece);
    }
    budget_.GivePieces(std::move(block.pieces), true);
    combined_ = BzCombineCrc(combined_, block.crc);
    markers_.pop_front();
    --submitted_;
    inputInFlight_ -= stretchBytes_.front();
    stretchBytes_.pop_front();
    chainBit_ = markers_.front().bit;
    SubmitWaiting();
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
    budget_.Cancel();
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
  TOutputBudget budget_{kMaxHeldOutput};
  TOrderedWorkers<TDecodedBlock> workers_;
  const std::size_t window_;
  std::uint64_t nextSequence_ = 0;      // of the next block given to the workers
  std::size_t submitted_ = 0;           // stretches of markers_ given to the workers
  std::size_t inputInFlight_ = 0;       // their compressed bytes
  std::deque<std::size_t> stretchBytes_;  // each one's, oldest first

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
