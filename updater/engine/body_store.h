// A download's body stored in a file, as the engine fetches every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qy {

namespace platform {
class TInternetSession;
}  // namespace platform

enum class TStoredBody {
  NotOpened,  // the address could not be opened: no file was touched
  Stored,     // the body is in the file (or, having outgrown its limit, the file is gone)
  Stopped,    // stopped() turned true: the file is gone
};

// The body of url stored in fileName, in reads of at most 1024 bytes, each
// told to afterRead. stopped is asked before each read (and after an opening
// or a read that broke off, which a stop causes). A body that outgrows
// sizeLimit bytes is broken off there and its file deleted: that counts as
// stored, as any transfer that broke off does, and the extraction that
// follows fails. A failure to store raises its error, the file deleted.
TStoredBody StoreBody(platform::TInternetSession& session, const std::string& url, const std::string& fileName,
                      std::int64_t sizeLimit, const std::function<bool()>& stopped,
                      const std::function<void(std::size_t received)>& afterRead);

}  // namespace qy
