// The sectioned list-file format ("files.lst", "settings.lst", "skinparam") and its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.h"

namespace qy {

using TStringList = std::vector<std::string>;

// Cuts text into lines at CR LF, LF or CR; a NUL byte ends the text. The last
// line needs no line end, and an empty text has no lines.
TStringList SplitLines(const std::string& text);
// The lines as a text file holds them: each one followed by CR LF.
std::string JoinLines(const TStringList& lines);

// Pieces of text between delimiter characters, last piece first, empty pieces
// dropped. Element 0 is the line's last field.
TStringList SplitString(const std::string& text, const std::string& delimiters);

// The element at index, as a string list hands it out: an index below 0 or
// past the end raises "List index out of bounds (%d)".
const std::string& ItemAt(const TStringList& list, long long index);

// The most that one list file may hold: its reader keeps every line in memory.
// An honest update list of a very large client stays far below both.
constexpr std::int64_t kListFileMaxBytes = std::int64_t{64} << 20;
constexpr std::int64_t kListFileMaxLines = std::int64_t{1} << 20;

// Counts the bytes and the lines of a list file as its pieces pass, in order,
// and raises EListError ("The list file is larger than %d bytes", "The list
// file has more than %d lines") once it holds more than a reader takes. Lines
// are counted as the reader cuts them.
class TListFileMeter {
 public:
  void operator()(const char* data, std::size_t size);

 private:
  std::int64_t bytes_ = 0;
  std::int64_t lineEnds_ = 0;
  bool inLine_ = false;    // bytes of a line whose end has not come yet
  bool afterCR_ = false;   // an LF now ends no further line
  bool ended_ = false;     // a NUL came: nothing after it is text
};

class TListFile {
 public:
  // Reads the whole file; its open or read error reaches the caller, and so
  // does the meter's error for a file larger than a list file may be.
  static std::unique_ptr<TListFile> Create(const std::string& fileName);
  // Reads the stream from its position to its end; the stream stays the
  // caller's. The same limits.
  static std::unique_ptr<TListFile> CreateFromStream(TStream& stream);
  ~TListFile();

  // The section's trimmed, non-blank body lines, or the single line "FAIL".
  TStringList GetSection(const std::string& name) const;
  // The value of the key in the section, "" or "9999".
  std::string GetValue(const std::string& section, const std::string& key) const;
  // The builder's reduced reading: as GetValue, except that a blank line in the
  // section's body is passed over, so a missing key always gives "".
  std::string GetValueSkippingBlanks(const std::string& section, const std::string& key) const;
  // Loaded := the file holds at least one line (blank lines count).
  void IsLoaded(bool& loaded) const;

 private:
  explicit TListFile(TStringList lines);
  // blankResult: what a blank body line makes the result of a missing key.
  std::string FindValue(const std::string& section, const std::string& key,
                        const std::string& blankResult) const;
  TStringList FLines;
};

}  // namespace qy
