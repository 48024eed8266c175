// The download queue's small files, fetched and extracted ahead of their
// turn: a few connections to the mirror, each kept alive by a thread of its
// own, fetch the queue's lines in order as soon as one of them is free and the
// window of lines ahead has room (common/work_ahead.h); the thread that
// fetched a file decompresses it into its temporary file beside the
// destination, checks its digest and flushes it. At each file's turn the
// engine shows the messages of that download and that extraction as they fell
// (a download still under way as it arrives), and puts the file in place. A
// line that may not go ahead (a large file, whose progress the player must see
// as it arrives) holds the lines after it back until the engine has handled it
// itself, over its own connection.
//
// Nothing done ahead is seen at the destinations: they change only by the
// renames at each file's turn. What lies on disk meanwhile is the queue's own
// (compressed copies, temporaries, the folders the files need), and each line's
// record owns what it made: when the record goes, its files go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qy {

class GFilesThread;
template <class Item>
class TWorkAhead;

namespace platform {
class TInternetSession;
class TFolderBeneath;
}  // namespace platform

class TQueueAhead {
 public:
  // The connections to the mirror that fetch ahead, at most.
  static constexpr unsigned kConnections = 8;
  // The compressed bytes of the lines ahead (their size limits together), at most.
  static constexpr std::int64_t kBytesAhead = 32 << 20;
  // The lines fetched ahead and not yet done with, at most.
  static std::size_t LinesAhead();

  // The engine's queue (its FFiles, mirror and folders as DownloadFiles has
  // set them); the fetching starts at once.
  explicit TQueueAhead(GFilesThread& engine);
  // Ends every thread (a download under way is broken off); what was done
  // ahead and not taken goes.
  ~TQueueAhead();
  TQueueAhead(const TQueueAhead&) = delete;
  TQueueAhead& operator=(const TQueueAhead&) = delete;

  struct TFileAhead;
  // Line index's work done ahead, once its download has begun; nullptr when
  // the engine handles the line itself. Lines are taken in order, each once,
  // and given back by Done.
  TFileAhead* Take(std::size_t index);
  // The folder and the local file of a taken line.
  std::shared_ptr<const platform::TFolderBeneath> FolderOf(const TFileAhead& file) const;
  const std::string& LocalFileOf(const TFileAhead& file) const;

  enum class TDownload {
    Stored,     // the body is stored
    NotOpened,  // the address did not open: the queue stops there
    DoLive,     // the address did not open on a connection of the queue while others did (a
                // mirror that refuses more connections): the engine stops the work ahead and
                // downloads this file and the rest itself, over a connection that the mirror
                // took (TakeAnsweredConnection)
  };
  // Shows line index's download as it fell (waiting for the reads of one under
  // way). A stop between two reads raises the run's stop; a failure to store
  // raises its error; DoLive shows nothing.
  TDownload ReplayDownload(TFileAhead& file);
  // Shows line index's extraction and puts its file in place; false, with
  // nothing shown, when it failed in a way that mayRedo says is to be done
  // again live (the compressed copy is then the engine's). Any other failure raises.
  bool ReplayExtraction(std::size_t index, TFileAhead& file,
                        const std::function<bool(const std::exception_ptr&)>& mayRedo);
  // The engine is done with line index.
  void Done(std::size_t index);
  // Nothing more goes ahead: the threads end, and what was done ahead for the
  // lines not yet taken goes, so that the engine handles those lines itself,
  // one after the other, with the room they held given back.
  void StopAhead();
  // After StopAhead: a connection of the queue on which a download opened,
  // kept alive, for the engine to go on with (its abort check is the
  // engine's to set); nullptr when there is none.
  std::unique_ptr<platform::TInternetSession> TakeAnsweredConnection();
  // The engine does the rest of a taken line itself: its compressed copy is
  // the engine's from now on.
  static void HandOver(TFileAhead& file);

 private:
  // The record of a line that goes ahead; nullptr for one the engine handles itself.
  std::unique_ptr<TFileAhead> Plan(std::size_t index) const;
  bool Run(unsigned connection, TFileAhead& file);
  void Fetch(unsigned connection, TFileAhead& file);
  static void Extract(TFileAhead& file);
  platform::TInternetSession& Connection(unsigned connection);
  // Whether a download ahead is to end: the run's stop, or the queue's end.
  bool Abandoned() const;
  // Whether a download ahead has opened on some connection: the mirror answers.
  bool AnyAnswered();
  // The work's stop (TWork::onStop): the queue ends, and every connection's wait is woken.
  void Interrupt();

  GFilesThread& engine_;
  std::atomic<bool> abandoned_{false};
  std::mutex sessionsMutex_;  // for Interrupt, which may run beside a session's creation
  std::vector<std::unique_ptr<platform::TInternetSession>> sessions_;  // one per connection, made at its first use
  std::vector<bool> answered_;  // a download opened on the connection
  std::unique_ptr<TWorkAhead<TFileAhead>> work_;
};

}  // namespace qy
