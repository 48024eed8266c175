// GFilesThread, the updater's update engine: one update run on a worker thread
// of its own, reported to the main window by the messages of messages.h only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/list_file.h"
#include "common/metered_sink.h"
#include "common/stream.h"
#include "platform/folders_beneath.h"
#include "platform/message_target.h"
#include "platform/thread.h"

namespace qy::platform {
class TInternetSession;
}  // namespace qy::platform

namespace qy {

class TFolderSyncs;
class TQueueAhead;
class TReplacementFile;


// The engine's globals belong to the worker while a run is in progress: the
// main thread reads them only inside a message handler (the worker waits in
// its send) or after the run's end, and writes them only between runs.

// Bytes received so far in the current download; 0 between downloads.
extern std::int32_t Downloaded;
// 1 when the last SelfUpdate call extracted a new updater program.
extern std::int32_t SelfUpdated;
// 1 when the last SettingsFileUpdate call replaced the settings file.
extern std::int32_t SettingsFileUpdated;
// The digest of the batch file that the last run wrote, for its interpreter;
// empty when that run wrote none.
extern std::string WrittenBatchDigest;

class GFilesThread : public platform::TThread {
 public:
  // Created suspended, held by a std::shared_ptr (thread.h). The window
  // receives every message of the run and outlives it. The fields below are
  // set before Resume only.
  explicit GFilesThread(platform::TMessageTarget& window);
  ~GFilesThread() override;

  // The download queue: TFileEntry lines, as the sections gave them.
  TStringList FFiles;
  // 1: back up every file before it is replaced; anything else: no backups.
  std::int32_t FBackup = 0;
  // The client's current revision.
  std::int32_t FRevision = 0;
  // True for a full check started by the player.
  bool FFullCheck = false;
  // The chosen mirror's base address; the run appends "/" when it lacks one.
  std::string FMirror;
  // The self section's two lines: the updater's entry and the settings file's.
  std::string FSelfEntry;
  std::string FSettingsEntry;
  // The client folder, ending with "/".
  std::string FClientDir;
  // Reads a settings file as the updater reads it at start and raises when it
  // does not load; a settings file that the mirror delivers replaces the
  // working one only once it passes. None: any complete file passes.
  std::function<void(const std::string& settingsFile)> FSettingsFileCheck;
  // The compressed stream while a file is extracted; not owned.
  TStream* FProgressSource = nullptr;

  // Control()->RequestStop() ends the run at its next safe point: between two
  // reads of a download, between two files, between two steps of the run;
  // never inside an extraction or a hosts rewrite. Once the stop is requested
  // the run sends no further message (a send already under way is answered by
  // the window's stopped target); it ends without unlocking and without a
  // revision report. A download that it interrupts is deleted, not extracted;
  // files already replaced stay.

  // How long a download may deliver nothing before it counts as broken off.
  void SetStallLimit(std::chrono::milliseconds limit);
  // The running program's file (default: /proc/self/exe); its file name
  // decides which self entries apply and goes into the batch file.
  void SetProgramFile(const std::string& path) { programFile_ = path; }
  // The running program's file name, without its folder.
  std::string ExeName() const;

  // ---- download and decompression ----
  // How far a download may outgrow the size that the update list gives for it.
  static constexpr std::int64_t kPackedSizeMargin = 64 * 1024;
  // The largest compressed file of the queue that is fetched ahead of its turn.
  static constexpr std::int32_t kLargestAhead = 1 << 20;
  // The most a download may bring: what the list says it is plus the margin.
  static std::int64_t DownloadLimit(std::int32_t packedSize);
  // Stores the body of url in fileName; false (and no file touched) when the
  // address cannot be opened. A failure to store raises. A body that outgrows
  // sizeLimit bytes (by default the update list's fixed limit) is broken off
  // there and its file deleted: the result is true, as for any transfer that
  // broke off, and the extraction that follows fails.
  bool DownloadFile(const std::string& url, const std::string& fileName, bool reportProgress,
                    std::int64_t sizeLimit = kListFileMaxBytes);
  // Replaces destination by the decompressed content of the compressed file,
  // only when it is a complete bzip2 stream whose result has the digest (when
  // one is given) and that the meter (when one is given) accepts as it is
  // written. The compressed file is deleted in every case once it opened; any
  // failure raises and leaves destination as it was. The destination gets the
  // permission bits mode when one is given, else keeps its own (a new file gets
  // a new file's, with execute bits when it begins like a program).
  // A check, when one is given, reads the complete result (by a name that
  // leads to it) before it is put in place; what it raises is a failure.
  void DecompressFile(const std::string& packedFile, const std::string& destination,
                      const std::string& digest, std::optional<mode_t> mode = std::nullopt,
                      const TMeteredSink::TMeter& meter = {},
                      const std::function<void(const std::string& result)>& check = {});
  void DecompressStream(TStream& source, TStream& destination);
  void DecompressProgress(void* sender);

  // ---- file check and download queue ----
  // Queues every line of a section whose local file is missing or differs.
  void CheckFiles(const TStringList& list);
  // Downloads, backs up and extracts every queued file; false when a download
  // or an extraction failed (the status line then ends on "Update Failed").
  bool DownloadFiles();

  // ---- the updater's own files ----
  void SelfUpdate(const std::string& entry, const std::string& exeName);
  void SettingsFileUpdate(const std::string& entry, const std::string& exeName);

  // ---- hosts file ----
  // Merges Ip|Host entries into the hosts file, rewriting it only when lines
  // are added.
  void ModifyHosts(const TStringList& entries);

 protected:
  void Execute() override;

 private:
  struct TRunStopped {};  // thrown at a safe point after RequestStop

  void Send(std::uint32_t message, std::uint32_t wParam, std::int64_t lParam);
  void Status(const std::string& text);
  void StopPoint() const;
  std::string LocalFile(const std::string& relPath) const;

 public:
  // A file the queue writes: its name through its folder's descriptor (the
  // folder reached from the client folder one name at a time, made when
  // missing), valid while folder is held. Outside DownloadFiles, the plain
  // local name.
  struct TWrittenFile {
    std::shared_ptr<const platform::TFolderBeneath> folder;
    std::string path;
  };
  TWrittenFile WrittenFile(const std::string& relPath) const;

 private:
  void RunUpdate();
  void RenewBackupFolder();
  // What became of one queued file.
  enum class TQueuedFile {
    Replaced,      // downloaded and extracted
    NotExtracted,  // downloaded, but the backup or the extraction failed
    NotFetched,    // the address did not open: the queue stops
  };
  TQueuedFile DownloadQueued(std::size_t index, TQueueAhead& ahead);
  // The queue's small files are done ahead of their turn (queue_ahead.h).
  friend class TQueueAhead;
  // A session to the mirror as the engine's own is set up.
  std::unique_ptr<platform::TInternetSession> NewSession() const;
  // Goes on with session (a connection the mirror took) as the engine's own.
  void UseSession(std::unique_ptr<platform::TInternetSession> session);
  // Counts a download's read into Downloaded and shows it on the file gauge.
  void ShowReceived(std::size_t received);
  // Puts an extracted file in place, its folder flushed now or with the queue's.
  void CommitExtraction(TReplacementFile& replacement);
  // The steps that SelfUpdate and SettingsFileUpdate share.
  void UpdateOwnFile(const std::string& entry, const std::string& expectedName,
                     const std::string& destinationSuffix, std::optional<mode_t> mode,
                     std::int32_t& flag, const std::string& failureStatus,
                     const std::function<void(const std::string&)>& check);

  platform::TMessageTarget& window_;
  std::chrono::milliseconds stallLimit_;
  std::unique_ptr<platform::TInternetSession> session_;
  std::string programFile_;
  // While DownloadFiles works through the queue: the folders of its
  // extractions, flushed once each when the queue ends.
  TFolderSyncs* queueFolderSyncs_ = nullptr;
  // While DownloadFiles works: the folders of the files it writes.
  std::unique_ptr<platform::TFoldersBeneath> writtenFolders_;
};

}  // namespace qy
