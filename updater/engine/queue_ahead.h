// The download queue's small files, fetched and extracted ahead of their
// turn. One thread downloads them one after another, in queue order, over the
// engine's internet session; a pool decompresses each into its temporary file
// beside the destination, checks its digest and flushes it. At each file's
// turn the engine shows the messages of that download and that extraction as
// they fell, and puts the file in place. A line that may not go ahead (a large
// file, whose progress the player must see as it arrives) parks the fetching
// until the engine has handled it itself, with the session to itself.
//
// Nothing done ahead is seen at the destinations: they change only by the
// renames at each file's turn. What lies on disk meanwhile is the queue's own:
// compressed copies, temporaries, the folders the files need.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_replace.h"
#include "platform/folders_beneath.h"

namespace qy {

// One queued line that goes ahead.
struct TLineAhead {
  std::string url;
  std::string localFile;
  std::string packedFile;  // the compressed copy: localFile + ".bz2"
  std::string digest;
  std::int64_t sizeLimit = 0;
  // The folder that localFile names through its descriptor, held open.
  std::shared_ptr<const platform::TFolderBeneath> folder;
};

// What its download brought: how each read fell, as the live download would
// have shown it. The reads are the queue's to hand out (TQueueAhead::NextRead);
// the rest is known once the download has ended.
struct TFetchedAhead {
  bool opened = false;
  std::vector<std::uint32_t> reads;  // the bytes of each read, the final empty one included
  std::exception_ptr error;          // storing failed after these reads; the file is gone
  bool stopped = false;              // given up for the run's stop; the file is gone
};

// What its extraction gave: the file gauge's values, and a flushed temporary
// that waits for its rename.
struct TExtractedAhead {
  std::exception_ptr openError;  // the compressed file did not open: nothing was shown
  bool streamed = false;         // the decompression began: its maximum was shown
  std::int64_t packedSize = 0;
  std::vector<std::int64_t> positions;  // the compressed file's position after each step
  std::exception_ptr error;             // the extraction failed; its temporary is gone
  std::unique_ptr<TReplacementFile> replacement;
};

struct TFileAhead {
  TLineAhead line;
  TFetchedAhead fetched;
  TExtractedAhead extracted;
};

class TQueueAhead {
 public:
  struct TWork {
    // The line's work when it may go ahead; nothing when the engine handles it live.
    std::function<std::optional<TLineAhead>(std::size_t index)> lineAhead;
    // On the fetching thread: the download, without a message; each read is
    // told to afterRead (which records it) as it comes.
    std::function<void(const TLineAhead&, TFetchedAhead&, const std::function<void(std::size_t)>& afterRead)>
        fetch;
    // On the pool: the extraction, without a message.
    std::function<void(const TLineAhead&, TExtractedAhead&)> extract;
  };

  // lines: the queue's length. threads 0: one for each hardware thread.
  TQueueAhead(std::size_t lines, TWork work, unsigned threads = 0);
  // Waits for every thread's end; what was done ahead and not taken goes: its
  // compressed copies are deleted, its temporaries removed.
  ~TQueueAhead();
  TQueueAhead(const TQueueAhead&) = delete;
  TQueueAhead& operator=(const TQueueAhead&) = delete;

  // Line index's work done ahead, once its download has begun; nullptr when
  // the engine handles the line itself. Lines are taken in order, each once;
  // the engine owns what it takes, and tells when it is done with it.
  TFileAhead* Take(std::size_t index);
  // The size of read number read of line index's download, waited for while
  // the download goes on, so that the engine shows a download that is under
  // way as it arrives; false once the download has ended without that read
  // (its outcome is then in the line's TFetchedAhead).
  bool NextRead(std::size_t index, std::size_t read, std::uint32_t& received);
  // Waits for the end of line index's download; whether its body was stored.
  bool AwaitStored(std::size_t index);
  // Waits for the end of line index's extraction.
  void AwaitExtraction(std::size_t index);
  // The engine is done with line index: a line it handled itself no longer
  // holds the fetching up, and the local file of a line done ahead may be
  // fetched again for a later line. The line's TFileAhead goes once no thread
  // works on it any more.
  void Done(std::size_t index);
  // Nothing more goes ahead: the threads end (a download or an extraction
  // under way is finished first), and what was done ahead for the lines not
  // yet taken goes (their compressed copies deleted, their temporaries
  // removed), so that the engine handles those lines itself, one after the
  // other, with the room they held given back.
  void StopAhead();

 private:
  enum class TState { Waiting, Live, Fetching, Extracting, Ready };
  struct TSlot {
    TState state = TState::Waiting;
    std::unique_ptr<TFileAhead> file;
  };

  void Fetch();
  void Extract();
  void EndThreads();
  void DropUntaken();
  // Waits (holding lock) until line index may be fetched; false once abandoned.
  bool WaitForRoom(std::unique_lock<std::mutex>& lock, std::size_t index, const std::string& localFile);

  const TWork work_;
  const std::size_t window_;  // lines fetched ahead and not yet taken, at most

  std::mutex mutex_;
  std::condition_variable changed_;  // any change of a state
  // Every read while the engine waits for one, and every slot that leaves
  // Fetching: only NextRead waits on it.
  std::condition_variable readArrived_;
  bool engineWaitsForRead_ = false;
  std::vector<TSlot> slots_;
  std::deque<std::size_t> toExtract_;
  std::multiset<std::string> inFlight_;  // the local files of the lines fetched, the engine not done with them
  std::size_t taken_ = 0;                // the lines before it were taken
  std::size_t done_ = 0;                 // the engine is done with the lines before it
  bool fetchingEnded_ = false;
  bool abandoned_ = false;

  std::thread fetcher_;
  std::vector<std::thread> extractors_;
};

}  // namespace qy
