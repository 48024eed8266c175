// The self-update batch file "Update.bat", written in the current folder.
#pragma once

#include <string>

namespace qy {

// A batch file as it was written: where, and the digest of its bytes
// (platform/batch_digest.h) that its interpreter is to be given.
struct TWrittenBatch {
  std::string path;
  std::string digest;
};

// Ends the updater, swaps in "<exeName>.New" when it is present now, restarts.
TWrittenBatch WriteSelfUpdateBat(const std::string& exeName);
// Ends the updater and starts it again.
TWrittenBatch WriteRestartBat(const std::string& exeName);

}  // namespace qy
