// Replacing a file whole and at once: the new content goes to a temporary file
// in the destination's folder, is flushed to the disk, and only then renamed
// over the destination. Whoever looks sees the old file or the complete new one.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/stream.h"
#include "platform/file_descriptor.h"

namespace qy {

enum class TPermissions {
  NewFile,          // as any new file of this process (0666 less the umask)
  KeepDestination,  // the destination's mode bits when it exists, else as NewFile
};

class TReplacementFile {
 public:
  // Creates the temporary file beside the destination, new and exclusively,
  // never through a link at its name. Raises std::system_error when the folder
  // refuses it.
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

  // Flushes the temporary file, gives it its permissions and renames it over
  // the destination. Raises std::system_error, the destination then as it was,
  // also when another file has taken the temporary name meanwhile. Nothing may
  // be written after it.
  void Commit();

 private:
  struct TTemporary {
    platform::TFileDescriptor descriptor;
    std::string name;
  };
  TReplacementFile(const std::string& destination, TPermissions permissions, TTemporary temporary);
  // Whether the temporary name still leads to the file that was created.
  bool TempNameIsOurs() const;

  std::string destination_;
  TPermissions permissions_;
  TFileStream stream_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool committed_ = false;
};

// Replaces the destination's content with bytes through a TReplacementFile.
void ReplaceFileContents(const std::string& destination, const std::string& bytes,
                         TPermissions permissions);

}  // namespace qy
