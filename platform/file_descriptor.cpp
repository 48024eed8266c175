/*
 * Moves hand the descriptor over and leave -1 behind. The destructor and move assignment close
 * whatever was held, and OpenFile retries open on EINTR with O_CLOEXEC always added.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qy::platform {

TFileDescriptor::~TFileDescriptor() { Close(); }

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  // Without this check, a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool TFileDescriptor::Close() noexcept {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when close reports EINTR: never retry.
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  // EINTR counts as success, since the descriptor is already gone.
  return closed || errno == EINTR;
}

TFileDescriptor OpenFile(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return TFileDescriptor(fd);
  }
}

}  // namespace qy::platform
