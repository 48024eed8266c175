// The file check's digests, computed ahead of it: whether the local file of
// each line of a section is missing or differs, found out on a pool of
// threads a bounded number of lines ahead of the check (common/work_ahead.h),
// and taken in the list's order.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/list_file.h"
#include "common/md5.h"

namespace qy {

template <class Item>
class TWorkAhead;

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
  // One line's answer: nothing when its digest was given up.
  struct TAnswer {
    std::optional<TFileState> state;
  };
  std::optional<TFileState> Answer(std::size_t index, TFileDigester& digester) const;

  const TStringList& list_;
  const TLocalFile localFile_;
  const TFileDigester::TStopped stopped_;
  std::atomic<bool> abandoned_{false};
  std::unique_ptr<TFileDigester[]> digesters_;  // each thread's read buffer, for every file it digests
  std::unique_ptr<TWorkAhead<TAnswer>> work_;
};

}  // namespace qy
