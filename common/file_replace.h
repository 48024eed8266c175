// Replacing a file whole and at once: the new content goes to a temporary file
// in the destination's folder, is flushed to the disk, and only then renamed
// over the destination. Whoever looks sees the old file or the complete new one.
//
// Temporary files are named ".<name>.<12 letters or digits>.qytmp" and are
// held under an exclusive flock(2) by the descriptor that created them, for as
// long as they live. A temporary that can be locked has lost its creator (a
// killed run): the next replacement of the same name removes it. A process
// lists a folder for them once, at its first replacement there: a killed
// run's temporaries are all there by then, and those that come later are
// live writers' (a folder of many files is not listed again for every one).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/stream.h"
#include "platform/file_descriptor.h"

namespace qy {

enum class TPermissions {
  // As a new file of this process: 0666 less the umask, and the umask's
  // execute bits too when the content begins like a program ("\x7fELF", "#!").
  NewFile,
  // When the destination is a regular file: its permission bits (without the
  // set-user, set-group and sticky bits), its owner and its group (as far as
  // this process may give them). Otherwise as NewFile.
  KeepDestination,
};

// When a replacement's content reaches the disk.
enum class TDurability {
  // Flushed before its rename (and the folder after it): a crash leaves the
  // old file or the complete new one.
  FlushedFirst,
  // Renamed at once, unflushed: one of a batch of files that are all flushed
  // together later (SyncFileSystemOf) before anything that names them is put
  // in place. Until then a crash may leave the new name with partial content.
  FlushedWithBatch,
};

// Flushes everything written on the file system that holds folder (one
// syncfs): the content and the renames of a batch of FlushedWithBatch files.
// Raises std::system_error.
void SyncFileSystemOf(const std::string& folder);

// Folders whose renames are flushed to the disk later, each once, rather than
// at every replacement: for a run that replaces many files in a few folders.
// Every replacement's content is still flushed before its rename, so a crash
// leaves each file old or new, never a mix; what waits is only that a rename
// is sure to outlast a crash. Sync (or the destructor) flushes the folders.
class TFolderSyncs {
 public:
  TFolderSyncs() = default;
  ~TFolderSyncs() { Sync(); }
  TFolderSyncs(const TFolderSyncs&) = delete;
  TFolderSyncs& operator=(const TFolderSyncs&) = delete;

  void Add(const std::string& folder);
  // Flushes each folder added since the last Sync, once; a folder that cannot
  // be flushed loses no content (the renames are done).
  void Sync();

 private:
  std::vector<std::string> folders_;
};

class TReplacementFile {
 public:
  // Creates the temporary file beside the destination, new and exclusively,
  // never through a link at its name, after removing the stale temporaries of
  // the same destination. Raises std::system_error when the folder refuses it.
  TReplacementFile(const std::string& destination, TPermissions permissions);
  // Removes the temporary file unless it was committed.
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  const std::string& TempName() const { return stream_.FileName(); }
  // The temporary file, open for reading and writing through the descriptor
  // that created it: what is written, read back or digested here is what
  // Commit puts in place. Its failures are the stream errors.
  TFileStream& Stream() { return stream_; }

  // The file gets exactly these permission bits at Commit, whatever the
  // permissions given at construction say.
  void SetMode(mode_t mode) { mode_ = mode & 07777; }
  // A destination that does not keep its own permissions (a new one, or any
  // with NewFile) gets exactly these bits at Commit instead of a new file's.
  void SetNewFileMode(mode_t mode) { newMode_ = mode & 07777; }
  // The file gets the permission bits, owner and group of the file described
  // by source at Commit (owner and group as far as this process may give them).
  void KeepPermissionsOf(const struct stat& source);

  // Gives the temporary file its permissions and flushes it to the disk now,
  // so that Commit has only the rename left: the file may be flushed on one
  // thread and put in place later, on another. Raises std::system_error.
  // Nothing may be written after it.
  void Flush();

  // Gives the temporary file its permissions, flushes it to the disk (unless
  // Flush did) and only then renames it over the destination (a link at the destination's name is
  // replaced, never followed). Raises std::system_error, the destination then
  // as it was, also when another file has taken the temporary name meanwhile.
  // Nothing may be written after it.
  void Commit();
  // The same, with the folder's flush left to folderSyncs.
  void Commit(TFolderSyncs& folderSyncs);
  // Gives the temporary file its permissions and renames it over the
  // destination without flushing anything: for a FlushedWithBatch file.
  void CommitUnflushed();

 private:
  void CommitContent();
  // Renames the temporary over the destination, once it is shown to be ours.
  void Rename();
  struct TTemporary {
    platform::TFileDescriptor descriptor;
    std::string name;
  };
  TReplacementFile(const std::string& destination, TPermissions permissions, TTemporary temporary);
  // Whether the temporary name still leads to the file that was created.
  bool TempNameIsOurs() const;
  void ApplyPermissions();
  bool BeginsLikeAProgram();

  std::string destination_;
  TPermissions permissions_;
  TFileStream stream_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t newFileMode_ = 0;  // 0777 less the umask
  std::optional<mode_t> mode_;
  std::optional<mode_t> newMode_;
  struct TOwner {
    uid_t user;
    gid_t group;
  };
  std::optional<TOwner> owner_;
  bool flushed_ = false;
  bool committed_ = false;
};

// Replaces the destination by what write puts into a TReplacementFile's
// stream. A failure to make the file or to commit it raises the create error
// ("Cannot create file "%s". %s", for destination); whatever write raises (a
// failed write: the stream's write error) goes to the caller as it is. On any
// failure the destination stays as it was. newFileMode, when given, is the
// permission bits of a destination that does not keep its own
// (TReplacementFile::SetNewFileMode).
void WriteReplacement(const std::string& destination, TPermissions permissions,
                      const std::function<void(TFileStream&)>& write,
                      TDurability durability = TDurability::FlushedFirst,
                      std::optional<mode_t> newFileMode = std::nullopt);

// Replaces the destination's content with bytes through a TReplacementFile.
void ReplaceFileContents(const std::string& destination, const std::string& bytes,
                         TPermissions permissions);

// Replaces the destination by a copy of the source, through a TReplacementFile;
// the copy gets the source's permission bits, owner and group (as far as this
// process may give them). The source is read only when it
// is a regular file, and a link at its name is not followed (EFOpenError).
void ReplaceByCopy(const std::string& destination, const std::string& source);

// Whether a failure to make a file beside a destination, or to rename one over
// it, means that this folder allows no replacement there (no write access to
// the folder, a read-only folder, a destination that is a mount point or lies
// on another file system), so that only an in-place rewrite can change it.
bool FolderRefusesReplacement(int error);

// Rewrites the file that fd is open on (for writing) to hold exactly bytes, in
// place, then cuts it to their length and flushes it: for a file that cannot
// be replaced. The room for the new content is taken first, so that a full disk
// or a file-size limit refuses before any byte changes; when a write fails
// later, oldBytes (the file's content before) are put back as far as possible.
// Owner, group and mode stay the file's own. Raises std::system_error.
void RewriteInPlace(int fd, const std::string& bytes, const std::string& oldBytes);

}  // namespace qy
