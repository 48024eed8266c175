#include "updater/engine/body_store.h"

#include <unistd.h>

#include <vector>

#include "common/stream.h"
#include "platform/internet.h"

namespace qy {

namespace {

constexpr std::size_t kDownloadBlock = 1024;
constexpr std::size_t kWriteBlock = 256 * 1024;

}  // namespace

TStoredBody StoreBody(platform::TInternetSession& session, const std::string& url, const std::string& fileName,
                      std::int64_t sizeLimit, const std::function<bool()>& stopped,
                      const std::function<void(std::size_t received)>& afterRead) {
  auto request = session.OpenUrl(url);
  if (stopped()) return TStoredBody::Stopped;  // an opening cut off by the stop is no failure of the mirror
  if (!request) return TStoredBody::NotOpened;
  bool tooLarge = false;
  {
    TFileStream file(fileName, TFileStream::Mode::Create);
    // The body arrives in reads of at most 1024 bytes; the disk gets it in
    // large writes, each of which must take all it is given.
    std::vector<char> pending;
    pending.reserve(kWriteBlock);
    char buffer[kDownloadBlock];
    std::int64_t total = 0;
    try {
      for (;;) {
        if (stopped()) break;
        std::size_t received = request->Read(buffer, sizeof buffer);
        // A read cut off by the stop is not the end of the body.
        if (received == 0 && stopped()) break;
        // A body that outgrows its limit is not the file the list describes:
        // the read that would pass the limit counts as the end, and the file goes.
        tooLarge = total + static_cast<std::int64_t>(received) > sizeLimit;
        if (tooLarge) received = 0;
        total += static_cast<std::int64_t>(received);
        pending.insert(pending.end(), buffer, buffer + received);
        if (pending.size() + kDownloadBlock > kWriteBlock || received == 0) {
          file.WriteBuffer(pending.data(), pending.size());
          pending.clear();
        }
        afterRead(received);
        if (received == 0) {
          if (tooLarge) break;
          return TStoredBody::Stored;
        }
      }
    } catch (...) {
      // A body that could not be stored whole goes too: left behind, it would
      // keep the disk full for every later run.
      file.Descriptor().Close();
      ::unlink(fileName.c_str());
      throw;
    }
  }
  // Stopped (an interrupted download is never extracted), or too large: the file goes.
  ::unlink(fileName.c_str());
  return tooLarge ? TStoredBody::Stored : TStoredBody::Stopped;
}

}  // namespace qy
