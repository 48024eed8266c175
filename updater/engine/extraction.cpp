#include "updater/engine/extraction.h"

#include <fcntl.h>

#include <cstdint>
#include <optional>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/md5.h"

namespace qy {

namespace {

constexpr std::int64_t kLargeFrom = 8 << 20;
constexpr std::int64_t kWritebackStep = 8 << 20;

// Passes what is written on to the file, starts the disk's writing of every
// step written, and tells the digest (when there is one) how far the file is
// written.
class TLargeResultSink : public TStream {
 public:
  TLargeResultSink(TStream& target, int fd, TDigestBehind* digest) : target_(target), fd_(fd), digest_(digest) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t put = target_.Write(buffer, count);
    written_ += static_cast<std::int64_t>(put);
    if (written_ - writtenBack_ >= kWritebackStep) {
      // Only a start: the flush before the rename still waits for all of it.
      ::sync_file_range(fd_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
      writtenBack_ = written_;
    }
    if (digest_) digest_->WrittenUpTo(written_);
    return put;
  }
  std::size_t Read(void* buffer, std::size_t count) override { return target_.Read(buffer, count); }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return target_.Seek(offset, origin); }

 private:
  TStream& target_;
  const int fd_;
  TDigestBehind* const digest_;
  std::int64_t written_ = 0;
  std::int64_t writtenBack_ = 0;
};

}  // namespace

void ExtractInto(TStream& source, TReplacementFile& replacement, const std::string& destination,
                 const std::string& digest, const TMeteredSink::TMeter& meter,
                 const std::function<void(TStream& from, TStream& into)>& decompress) {
  TStream* sink = &replacement.Stream();
  std::optional<TMeteredSink> metered;
  if (meter) sink = &metered.emplace(*sink, meter);
  std::optional<TDigestBehind> behind;
  std::optional<TLargeResultSink> large;
  if (source.Size() >= kLargeFrom) {
    const int fd = replacement.Stream().Handle();
    if (!digest.empty()) behind.emplace(fd);
    sink = &large.emplace(*sink, fd, behind ? &*behind : nullptr);
  }
  decompress(source, *sink);
  if (digest.empty()) return;
  const TMD5Digest result = behind ? behind->Finish() : DigestStream(replacement.Stream());
  if (DigestToHex(result) != digest)
    throw EDigestMismatch("The extracted file \"" + destination + "\" has another MD5 digest");
}

}  // namespace qy
