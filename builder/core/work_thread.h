// WorkThread, the release build: writes the client folder (the updater under
// its custom name and its settings file) and the updates folder (every listed
// file compressed, the updater and the settings file compressed, the update
// list) on a worker thread, and shows its progress and its end in the view
// through the thread base's synchronous main-thread call only.
#pragma once

#include <cstdint>
#include <string>

#include "builder/core/build_view.h"
#include "common/list_file.h"
#include "common/file_replace.h"
#include "common/stream.h"
#include "platform/thread.h"

namespace qy::builder {

// The size of the file in bytes, or -1 when no file of that path exists.
std::int32_t FileSizeOf(const std::string& path);

// The text of the failure that ends a build whose updater has no client folder
// to get its settings file.
std::string MissingClientFolderText();

// Whether a relative name (folders joined by "\") names a file inside the
// folder it is put under: not empty, and no part empty, "." or "..", where
// "/" counts as a folder mark too, as it does on the disk.
bool StaysInsideFolder(const std::string& relName);
// The failure that refuses a build with such a name.
std::string LeavingNameText(const std::string& relName);
// The failure that refuses a build with a relative name one of whose parts
// the update list cannot carry as it is (IsListableCaption).
std::string UnlistableNameText(const std::string& relName);

// Why a mirror row (address "=" title) cannot go into the settings list so
// that every updater reads back that address and title: an empty address or
// title, an address that is not an http:// or https:// address, or a further
// "=" or a "|" that would split the row elsewhere. Empty when it can.
std::string MirrorRowFault(const std::string& row);
// The failure that refuses a build with such a row; number counts from 1.
std::string MirrorRowText(std::size_t number, const std::string& row, const std::string& fault);

class WorkThread : public platform::TThread {
 public:
  // Created suspended; the caller sets the fields, then resumes it (with
  // free-on-terminate, as the build start does).
  explicit WorkThread(TBuildView& view) : view_(view) {}

  // Set before Resume only; from then on the thread's own.
  TStringList FNormalFiles;    // source paths; each becomes its TFileEntry line
  TStringList FCriticalFiles;  // the same for the critical files
  // The hosts rows (IP=host). The thread keeps its own copy, so that the
  // window's editor may go while a build runs.
  TStringList FHostsLines;
  TStringList FCriticalNames;  // relative names, in the order of FCriticalFiles
  TStringList FNormalNames;    // relative names, in the order of FNormalFiles
  std::int32_t FRevision = 0;
  std::int32_t FModHosts = 0;  // 1: write the hosts section
  std::string FUpdaterExe;     // the updater program that the build ships
  std::string FClientDir;      // empty: no client folder is written
  std::string FUpdatesDir;     // empty: no updates folder is written
  std::string FSkinFile;       // the chosen skin pack
  std::string FSelfEntry;      // made by the build
  std::string FSettingsEntry;  // made by the build
  std::string FClientName;     // the updater's file name in the client folder
  std::string FLinkName;       // empty when no shortcut; written as "none"
  std::string FRunCustom;
  std::string FNewsUrl;
  TStringList FMirrorLines;  // the mirror rows (address=title), a copy
  // The source being compressed, for the file bar; not owned.
  TStream* FProgressSource = nullptr;

  // Compresses and hashes the listed files into folder, replacing each path by
  // its TFileEntry line.
  void CompressFileList(const std::string& folder, const TStringList& names, TStringList& paths);
  // Writes "files.lst" into the updates folder, compresses it, deletes it.
  void WriteFilesList();
  // Writes "settings.lst" into the client folder.
  void WriteSettingsList();
  void CompressFile(const std::string& sourcePath, const std::string& destinationPath);
  void CompressFile(const std::string& sourcePath, const std::string& destinationPath, TDurability durability);
  void CompressStream(TStream& source, TStream& destination);
  // The compressing stream's progress handler, on the build thread.
  void CompressProgress(void* sender);

  // Run on the main thread only.
  void InitFileProgress();
  void ShowFileProgress();
  void StepTotalProgress();
  void BuildComplete();
  // The failure end: the window enabled again and the failure's text shown.
  void BuildFailed(const std::string& text);

 protected:
  // The whole build; an error ends it at the failing step with the failure end
  // and is kept as the thread's fatal error.
  void Execute() override;

 private:
  void Build();
  // Refuses, before anything is written, a release whose files would not
  // all lie inside the updates and client folders.
  void CheckRelativeNames() const;
  // Refuses, before anything is written, mirror rows that the settings list
  // cannot carry.
  void CheckMirrorRows() const;
  void WriteClientFolder(const std::string& settingsFile);
  void MakeSelfEntries(const std::string& settingsFile);
  void OnMainThread(void (WorkThread::*method)());
  // A file compressed ahead, at its turn: the file bar as its compression
  // moved it, and the total bar's step, in one main-thread call.
  void ShowPackedFile(std::int64_t sourceSize);

  TBuildView& view_;
};

}  // namespace qy::builder
