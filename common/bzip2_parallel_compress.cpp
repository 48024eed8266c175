// Block-parallel compression with libbz2's own bytes. libbz2 (block size 9)
// first shortens runs of 4 to 255 equal bytes to 4 bytes and a count, and
// before it takes each input byte it ends the block once 899 981 bytes of that
// shortened form are in it. A run not yet written out at that moment goes on
// into the next block, which therefore begins where that run began. The input
// is cut at those same places, each piece is compressed by libbz2 as a stream
// of its own (its one block is then the block libbz2 would have written), and
// the blocks are joined bit by bit under one header and one combined CRC.
// Fed as TBZCompressionStream and the bzip2 tool feed it (input, then the
// finish), libbz2 also ends a full block when the input runs out; then the
// last byte, a run of its own not yet written out, is a block by itself.
// (BZ2_bzBuffToBuffCompress, which finishes at once, keeps it in the block.)
#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "common/bit_buffer.h"
#include "common/bzip2_format.h"
#include "common/bzip2_parallel.h"
#include "common/ordered_workers.h"

namespace qy {

namespace {

constexpr int kBlockSize = 9;
constexpr std::uint64_t kBlockCapacity = 100000 * kBlockSize - 19;
constexpr std::size_t kReadStep = 1 << 20;
// Blocks in flight per worker, and the input they may hold: at least 256 MiB,
// and room for one block more than there are workers even when each block
// takes 46 MB (one repeated byte), so that such input keeps every core busy.
constexpr std::size_t kBlocksPerWorker = 8;
constexpr std::size_t kLargestBlockInput = 46 << 20;
std::size_t MaxInputInFlight() {
  return std::max<std::size_t>(std::size_t{256} << 20, (HardwareThreads() + 1) * kLargestBlockInput);
}
const TBzHeader kHeader = {'B', 'Z', 'h', '0' + kBlockSize};

// Follows libbz2's run shortening over the input to find where its blocks begin.
class TBlockCutter {
 public:
  // Takes bytes from data on, the next ones of the input, until all are taken
  // or a block ends; returns how many it took.
  std::size_t Take(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (filled_ >= kBlockCapacity) {
        cut_ = runStart_;
        filled_ = 0;
        position_ += i;
        return i;
      }
      const unsigned byte = data[i];
      if (byte == runByte_ && runLength_ < 255) {
        ++runLength_;
        continue;
      }
      if (runLength_ > 0) filled_ += runLength_ < 4 ? runLength_ : 5;
      runByte_ = byte;
      runLength_ = 1;
      runStart_ = position_ + i;
    }
    position_ += size;
    return size;
  }
  // At the end of the input: ends a full block as Take would before a next byte.
  void Finish() {
    if (filled_ >= kBlockCapacity) cut_ = runStart_;
  }
  // Where the block that Take or Finish ended leaves off and the next begins, once.
  std::optional<std::uint64_t> TakeCut() { return std::exchange(cut_, std::nullopt); }
  std::uint64_t Position() const { return position_; }

 private:
  std::uint64_t position_ = 0;  // of the next byte to take
  std::uint64_t filled_ = 0;    // shortened bytes written out into the block
  unsigned runByte_ = 256;
  unsigned runLength_ = 0;
  std::uint64_t runStart_ = 0;
  std::optional<std::uint64_t> cut_;
};

class TParallelCompression {
 public:
  TParallelCompression(TStream& source, TStream& dest, const std::function<void()>& onProgress)
      : source_(source), onProgress_(onProgress), writer_(dest), workers_(HardwareThreads()),
        window_(kBlocksPerWorker * HardwareThreads()), maxInputInFlight_(MaxInputInFlight()) {}

  void Run() {
    writer_.PutBytes(kHeader.data(), kHeader.size());
    while (ReadStep()) {
      CutBlocks();
      while (workers_.NextReady() || workers_.InFlight() >= window_ || inputInFlight_ > maxInputInFlight_)
        WriteBlock(workers_.TakeNext());
    }
    cutter_.Finish();
    if (const auto cut = cutter_.TakeCut()) Submit(static_cast<std::size_t>(*cut - pendingStart_));
    if (!pending_.empty()) Submit(pending_.size());
    while (workers_.InFlight() > 0) WriteBlock(workers_.TakeNext());
    writer_.Put(kBzEndMarker, kBzMarkerBits);
    writer_.Put(combined_, kBzCrcBits);
    writer_.Finish();
  }

 private:
  bool ReadStep() {
    const std::size_t got = source_.Read(readBuffer_.data(), readBuffer_.size());
    if (got == 0) return false;
    pending_.insert(pending_.end(), readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(got));
    if (onProgress_) onProgress_();
    return true;
  }

  // Gives the workers every block whose end lies in the input read.
  void CutBlocks() {
    for (;;) {
      const auto at = static_cast<std::size_t>(cutter_.Position() - pendingStart_);
      if (at == pending_.size()) return;
      cutter_.Take(pending_.data() + at, pending_.size() - at);
      if (const auto cut = cutter_.TakeCut()) Submit(static_cast<std::size_t>(*cut - pendingStart_));
    }
  }

  // The first size bytes pending form one block. The block takes the pending
  // bytes themselves (a block of one repeated byte is 46 MB); what follows the
  // cut, less than one read and one run, becomes the new pending input.
  void Submit(std::size_t size) {
    const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(size);
    std::vector<std::uint8_t> rest(end, pending_.end());
    rest.reserve(pending_.capacity() / 2);
    pending_.resize(size);
    workers_.Submit([data = std::move(pending_)] {
      return CompressOnlyBzBlock(data.data(), data.size(), kBlockSize);
    });
    pending_ = std::move(rest);
    inputSizes_.push_back(size);
    inputInFlight_ += size;
    pendingStart_ += size;
  }

  void WriteBlock(const TBzOnlyBlock& block) {
    inputInFlight_ -= inputSizes_.front();
    inputSizes_.pop_front();
    writer_.PutBits(reinterpret_cast<const std::uint8_t*>(block.stream.data()), kBzFirstBlockBit, block.bitCount);
    combined_ = BzCombineCrc(combined_, block.crc);
    if (onProgress_) onProgress_();
  }

  TStream& source_;
  const std::function<void()>& onProgress_;
  TBitWriter writer_;
  TOrderedWorkers<TBzOnlyBlock> workers_;
  const std::size_t window_;
  const std::size_t maxInputInFlight_;
  TBlockCutter cutter_;
  std::vector<std::uint8_t> readBuffer_ = std::vector<std::uint8_t>(kReadStep);  // one read's bytes
  std::vector<std::uint8_t> pending_;  // input from pendingStart_ on, not yet given to a block
  std::uint64_t pendingStart_ = 0;
  std::deque<std::size_t> inputSizes_;  // of the blocks in flight, oldest first
  std::size_t inputInFlight_ = 0;
  std::uint32_t combined_ = 0;
};

}  // namespace

void CompressBZ2Parallel(TStream& source, TStream& dest, const std::function<void()>& onProgress) {
  TParallelCompression(source, dest, onProgress).Run();
}

}  // namespace qy
