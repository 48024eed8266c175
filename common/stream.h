// Byte streams: the common shape of files on disk and buffers in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace qy {

enum class SeekOrigin { Beginning, Current, End };

class TStream {
 public:
  // The block of a copy whose block size no format fixes.
  static constexpr std::size_t kLargeBlock = 1 << 20;

  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; returns how many came (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes up to count bytes; returns how many were taken.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Beginning); }

  // Reads exactly count bytes or raises "Stream read error".
  void ReadBuffer(void* buffer, std::size_t count);
  // Writes exactly count bytes or raises "Stream write error".
  void WriteBuffer(const void* buffer, std::size_t count);
  // Copies count bytes from source's position (count 0: all of source from its
  // first byte) in blocks of at most block bytes; a source that holds fewer
  // raises "Stream read error". Returns the bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count, std::size_t block = kLargeBlock);
  // Copies from source's position until source delivers nothing more, in
  // blocks of block bytes: for sources that cannot tell their size, such as a
  // decompressing stream. Returns the bytes copied.
  std::int64_t CopyUntilEnd(TStream& source, std::size_t block = kLargeBlock);
};

// Everything from the stream's position to its end.
std::string ReadToEnd(TStream& stream);

// A file on disk. Errors carry the system's texts and error numbers.
class TFileStream : public TStream {
 public:
  enum class Mode {
    OpenRead,       // existing regular file, read only; a link at the name is followed
    OpenReadWrite,  // existing regular file, read and write; a link at the name is refused
    Create,         // a new empty file, read and write: what stood at the name (a
                    // file, a link itself) is removed, never written through
  };
  // Opens the file by path. Only a regular file is opened: a folder, a pipe or
  // a device is refused at once (never waited on).
  TFileStream(const std::string& path, Mode mode);
  // Takes over a descriptor that is already open on the file named path.
  TFileStream(platform::TFileDescriptor descriptor, std::string path);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;

  const std::string& FileName() const { return path_; }
  int Handle() const { return fd_.Get(); }
  platform::TFileDescriptor& Descriptor() { return fd_; }

 private:
  std::string path_;
  platform::TFileDescriptor fd_;
};

// A growable buffer in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  // Empties the stream: size 0, position 0.
  void Clear();
  void SetSize(std::int64_t size);
  const char* Memory() const { return data_.data(); }
  // The whole content as text (bytes unchanged).
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }

 private:
  std::vector<char> data_;
  std::int64_t position_ = 0;
};

}  // namespace qy
