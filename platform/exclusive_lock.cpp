/*
 * Creates the lock file's folders, opens the file without following a link, accepts only a regular
 * file, and tries a non-blocking flock, retrying when a signal interrupts it.
 */
#include "platform/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace qy::platform {

TExclusiveLock TakeExclusiveLock(const std::string& path) {
  TExclusiveLock lock;
  std::error_code ignored;
  std::filesystem::create_directories(FolderPart(path), ignored);
  TFileDescriptor file = OpenFile(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat facts {};
  if (!file.IsOpen() || ::fstat(file.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return lock;
  int taken;
  do {
    taken = ::flock(file.Get(), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) {
    lock.State = TLockState::Held;
    lock.File = std::move(file);
  } else if (errno == EWOULDBLOCK) {
    lock.State = TLockState::HeldElsewhere;
  }
  return lock;
}

}  // namespace qy::platform
