// An advisory lock that one process at a time holds: flock on a file of the
// program's own, released by the system when the holder closes it or dies.
// The descriptor is close-on-exec, so no program started by the holder keeps
// the lock after the holder has gone.
#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace qy::platform {

enum class TLockState {
  Held,           // this process holds the lock
  HeldElsewhere,  // another process holds it
  Unavailable,    // the lock file cannot be made or opened, or is no regular file
};

struct TExclusiveLock {
  TLockState State = TLockState::Unavailable;
  // Open while the lock is held; closing it releases the lock.
  TFileDescriptor File;
};

// Takes the lock on the file at path without waiting, creating the file (mode
// 0600) and its folders when missing. A link at the name is never followed:
// the lock is then unavailable.
TExclusiveLock TakeExclusiveLock(const std::string& path);

}  // namespace qy::platform
