// An INI file read and updated in place as the Windows profile functions do:
// sections and keys found without regard to letter case, a changed key keeps
// its line, a new key goes to the end of its section and a new section to the
// end of the file, "key=value" without blanks, CR LF line ends. Every write
// replaces the file at once; lines it does not touch stay as they were.
#pragma once

#include <cstdint>
#include <string>

#include "common/errors.h"

namespace qy::builder {

using EIniFileException = TErrorKind<"EIniFileException">;

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  // Raises "Unable to write to %s" when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // The value trimmed of blanks and of one pair of enclosing quotes ("" or
  // ''); defaultValue when the section or the key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // The value as a decimal integer; defaultValue when missing or no number.
  std::int32_t ReadInteger(const std::string& section, const std::string& key,
                           std::int32_t defaultValue) const;
  // Read as an integer: any number but 0 is true.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

 private:
  std::string fileName_;
};

}  // namespace qy::builder
