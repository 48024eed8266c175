// Replacing a file whole and at once: the new content goes to a temporary file
// in the destination's folder, is flushed to the disk, and only then renamed
// over the destination. Whoever looks sees the old file or the complete new one.
#pragma once

#include <cstddef>
#include <string>

namespace qy::platform {

enum class TPermissions {
  NewFile,          // as any new file of this process (0666 less the umask)
  KeepDestination,  // the destination's mode bits when it exists, else as NewFile
};

class TReplacementFile {
 public:
  // Creates the temporary file beside the destination, under a fresh name that
  // no other file has. Raises std::system_error when the folder refuses it.
  TReplacementFile(const std::string& destination, TPermissions permissions);
  // Removes the temporary file unless it was committed.
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  const std::string& Destination() const { return destination_; }
  const std::string& TempName() const { return tempName_; }

  // Appends all the bytes to the temporary file; raises std::system_error.
  void Write(const void* data, std::size_t count);
  // Flushes the temporary file, gives it its permissions and renames it over
  // the destination. Raises std::system_error; the destination is then as it
  // was. Nothing may be written after it.
  void Commit();

 private:
  std::string destination_;
  std::string tempName_;
  TPermissions permissions_;
  int fd_ = -1;
  bool committed_ = false;
};

// Replaces the destination's content with bytes through a TReplacementFile.
void ReplaceFileContents(const std::string& destination, const std::string& bytes,
                         TPermissions permissions);

// Whether this process may write the existing file. A file without any write
// permission bit counts as read-only, for the superuser too.
bool IsWritableFile(const std::string& path);

}  // namespace qy::platform
