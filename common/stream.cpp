/*
 * Implements byte streams on the TStream interface. The base class builds exact reads and writes,
 * sizing and copying on the virtual Read, Write and Seek. TFileStream answers those calls with
 * POSIX calls on its descriptor, and TMemoryStream answers them with a vector and a position.
 * ReadBuffer and WriteBuffer loop until the count is met, and CopyFrom and CopyUntilEnd build on
 * them. OpenAs picks the opening call by mode and throws when it fails.
 */
#include "common/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "platform/regular_file.h"

namespace qy {

namespace {

// The return after the switch covers a value outside the enum's three names.
int WhenceOf(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Beginning: return SEEK_SET;
    case SeekOrigin::Current: return SEEK_CUR;
    case SeekOrigin::End: return SEEK_END;
  }
  return SEEK_SET;
}

// The file named path, opened as mode asks: only a regular file is opened, and
// a file is created only new, never through a link at its name.
platform::TFileDescriptor OpenAs(const std::string& path, TFileStream::Mode mode) {
  using platform::TLinkAtName;
  switch (mode) {
    case TFileStream::Mode::OpenRead:
      if (auto fd = platform::OpenRegularFile(path, O_RDONLY, TLinkAtName::Follow); fd.IsOpen()) return fd;
      break;
    case TFileStream::Mode::OpenReadWrite:
      if (auto fd = platform::OpenRegularFile(path, O_RDWR, TLinkAtName::Refuse); fd.IsOpen()) return fd;
      break;
    case TFileStream::Mode::Create:
      if (auto fd = platform::CreateNewFile(path, 0666); fd.IsOpen()) return fd;
      throw FileCreateError(path, errno);
  }
  throw FileOpenError(path, errno);
}

}  // namespace

// The position is sought back afterwards, so the caller's place is unchanged; the end's offset is
// the size.
std::int64_t TStream::Size() {
  const std::int64_t here = Position();
  const std::int64_t end = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Beginning);
  return end;
}

// Read may deliver fewer bytes than asked, so it is repeated; a call that delivers 0 means the
// source ended early.
void TStream::ReadBuffer(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = Read(out + done, count - done);
    if (got == 0) throw StreamReadError();
    done += got;
  }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t put = Write(in + done, count - done);
    if (put == 0) throw StreamWriteError();
    done += put;
  }
}

// With count 0 the source is rewound first, so all of it is copied whatever its position. For
// example, a 3 MiB source with a 1 MiB block is copied in three rounds.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count, std::size_t block) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const auto step = static_cast<std::int64_t>(block);
  // The buffer is never larger than count, so a small copy does not allocate a whole block.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, step)));
  for (std::int64_t left = count; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min(left, step));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  return count;
}

// Only a Read of 0 ends the loop; a short read midway just writes what came.
std::int64_t TStream::CopyUntilEnd(TStream& source, std::size_t block) {
  std::vector<char> buffer(block);
  std::int64_t copied = 0;
  for (std::size_t got; (got = source.Read(buffer.data(), buffer.size())) > 0;) {
    WriteBuffer(buffer.data(), got);
    copied += static_cast<std::int64_t>(got);
  }
  return copied;
}

std::string ReadToEnd(TStream& stream) {
  TMemoryStream content;
  content.CopyUntilEnd(stream, 65536);
  return content.DataString();
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& path, Mode mode)
    : TFileStream(OpenAs(path, mode), path) {}

TFileStream::TFileStream(platform::TFileDescriptor descriptor, std::string path)
    : path_(std::move(path)), fd_(std::move(descriptor)) {}

// A read interrupted by a signal (EINTR) is retried; any other failure raises with its errno.
std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw StreamReadError(errno);
  }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t put = ::write(fd_.Get(), buffer, count);
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno != EINTR) throw StreamWriteError(errno);
  }
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const off_t at = ::lseek(fd_.Get(), static_cast<off_t>(offset), WhenceOf(origin));
  if (at < 0) throw EStreamError("Stream seek error", errno);
  return static_cast<std::int64_t>(at);
}

// The size comes from fstat, so unlike the base Size the descriptor's position is never moved.
std::int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) throw StreamReadError(errno);
  return static_cast<std::int64_t>(st.st_size);
}

// ---- TMemoryStream ----

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  // At or past the end, 0 is returned, which ends ReadBuffer with an error and CopyUntilEnd
  // normally.
  if (position_ >= size) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - position_, count));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // Writing past the end grows the vector, and resize zero-fills the gap. For example, with size 4
  // and position 10, a 2-byte write resizes to 12 and bytes 4 to 9 become zero.
  const auto end = static_cast<std::size_t>(position_) + count;
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = position_;
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(data_.size());
  // A target past the end is accepted; only a negative one raises.
  const std::int64_t target = base + offset;
  if (target < 0) throw EStreamError("Stream seek error");
  position_ = target;
  return position_;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<std::size_t>(size));
  // The position is pulled back to the new end when the buffer shrinks below it.
  if (position_ > size) position_ = size;
}

}  // namespace qy
