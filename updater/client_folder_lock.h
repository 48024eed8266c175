// One updater at a time per client folder. Two updaters on one folder would
// write the same files (and the same update batch), so the second one to start
// ends at once. The lock is a file of the updater's own in the per-user state
// folder ($XDG_CONFIG_HOME/QyUpdate/locks/), named by the MD5 of the client
// folder's real path: nothing is added to the client folder, whose files a
// release may be built from, and two spellings of one folder (a relative
// argument, a link to it) share one lock.
#pragma once

#include <string>

#include "platform/exclusive_lock.h"

namespace qy::updater {

// The folder's path with its links resolved, ending with "/"; the path as
// given when it cannot be resolved. The lock is keyed by it.
std::string RealFolder(const std::string& folder);

// The lock file of the client folder; empty when the user has no state folder.
std::string ClientFolderLockFile(const std::string& clientFolder);

// Takes the client folder's lock without waiting. Without a state folder, or
// when the lock file cannot be made, the lock is unavailable and the updater
// runs unguarded rather than not at all.
platform::TExclusiveLock LockClientFolder(const std::string& clientFolder);

}  // namespace qy::updater
