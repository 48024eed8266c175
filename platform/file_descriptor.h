// The one owner of an open file descriptor: it closes what it holds when it goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace qy::platform {

class TFileDescriptor {
 public:
  TFileDescriptor() noexcept = default;
  // Takes over fd (-1: holds nothing).
  explicit TFileDescriptor(int fd) noexcept : fd_(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Get() const noexcept { return fd_; }
  // Closes the descriptor now. False (errno tells why) when the system reports
  // a failure, such as written data that did not reach the disk; the
  // descriptor is gone either way.
  bool Close() noexcept;

 private:
  int fd_ = -1;
};

// Opens path with flags, O_CLOEXEC added; a descriptor that holds nothing when
// the system refuses, errno telling why.
TFileDescriptor OpenFile(const std::string& path, int flags, mode_t mode = 0);

}  // namespace qy::platform
