// The file check's digests, computed ahead of it: whether the local file of
// each line of a section is missing or differs, found out on a pool of
// threads a bounded number of lines ahead of the check, and taken in the
// list's order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/list_file.h"
#include "common/md5.h"

namespace qy {

class TDigestsAhead {
 public:
  // The local file of a TFileEntry.RelPath.
  using TLocalFile = std::function<std::string(const std::string& relPath)>;

  // Starts the threads (threads 0: one for each hardware thread, never more
  // than there are lines). Only the lines that the check digests are looked
  // into: those that read as a TFileEntry whose RelPath names a place inside
  // the client folder. stopped is asked between two reads of a file; list,
  // localFile and stopped serve the threads until this object is gone.
  TDigestsAhead(const TStringList& list, TLocalFile localFile, TFileDigester::TStopped stopped,
                unsigned threads = 0);
  // Gives up the digests under way and waits for every thread's end.
  ~TDigestsAhead();
  TDigestsAhead(const TDigestsAhead&) = delete;
  TDigestsAhead& operator=(const TDigestsAhead&) = delete;

  enum class TFileState {
    Same,         // the local file's digest is the line's
    Differs,      // the local file is missing or its digest differs
    NotDigested,  // a line the check passes over (see the constructor)
  };
  // The answer for line index, waited for; nothing when the digest was given
  // up because stopped() turned true. A digest that failed raises its error
  // here. Lines are asked for in increasing order, each at most once.
  std::optional<TFileState> Differs(std::size_t index);

 private:
  enum TState : std::uint32_t { kPending, kSame, kDiffers, kGivenUp, kFailed, kNotDigested };
  struct TAnswer {
    std::atomic<std::uint32_t> state{kPending};
    std::exception_ptr error;  // for kFailed; written before the state
  };

  void Work();
  void EndThreads();
  // Waits until line index lies within the window; false once abandoned.
  bool WaitForRoom(std::size_t index);
  TState Answer(std::size_t index, TFileDigester& digester);
  void Publish(std::size_t index, TState state);
  // The check has come to line index: the lines before it are done with.
  void MoveTo(std::size_t index);
  void WakeWorkers();
  void AwaitAnswer(std::size_t index);

  const TStringList& list_;
  const TLocalFile localFile_;
  const TFileDigester::TStopped stopped_;
  const unsigned threadCount_;  // none for an empty list
  const std::size_t window_;
  std::unique_ptr<TAnswer[]> answers_;

  std::atomic<std::size_t> next_{0};      // the next line a thread takes up
  std::atomic<std::size_t> consumed_{0};  // the line the check has come to
  std::atomic<bool> abandoned_{false};
  std::size_t lastWake_ = 0;  // the check's own

  std::mutex roomMutex_;
  std::condition_variable roomFreed_;
  std::atomic<int> roomWaiters_{0};

  std::mutex answerMutex_;
  std::condition_variable answered_;
  std::atomic<bool> checkWaits_{false};

  std::vector<std::thread> threads_;  // last: started once everything else is set
};

}  // namespace qy
