/*
 * An INI file read and written line by line: each call reads the whole file afresh, finds the
 * section's span and the key's line by ASCII comparison without regard to case, and a write
 * rebuilds the line list and replaces the file's contents in one step. Nothing but the file name
 * is kept between calls, so every read sees the last write. A missing or unreadable file reads as
 * no lines: reads give their defaults and a write starts from an empty list.
 */
#include "builder/core/ini_file.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "common/line_writer.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "common/stream.h"
#include "common/file_replace.h"
#include "common/numbers.h"
#include "platform/ascii.h"

namespace qy::builder {

namespace {


// The section's name when the line opens one.
std::optional<std::string> SectionName(const std::string& line) {
  // The line is trimmed first; anything after the first "]" is ignored, so "[ Main ] x" gives
  // "Main" and "[]" gives an empty name.
  const std::string text = Trim(line);
  const std::size_t close = text.find(']');
  if (text.empty() || text.front() != '[' || close == std::string::npos) return std::nullopt;
  return Trim(text.substr(1, close - 1));
}

// The key of a "key=value" line.
std::optional<std::string> KeyOf(const std::string& line) {
  const std::size_t equals = line.find('=');
  // A line such as "[a=b]" opens a section and is no key.
  if (equals == std::string::npos || SectionName(line)) return std::nullopt;
  // " Name = x" gives the key "Name".
  return Trim(line.substr(0, equals));
}

// The lines of the file; none when it does not exist or cannot be read.
TStringList LinesOf(const std::string& fileName) {
  try {
    TFileStream file(fileName, TFileStream::Mode::OpenRead);
    return SplitLines(ReadToEnd(file));
  } catch (const EStreamError&) {
    // Only stream failures count as no file; other errors pass on.
    return {};
  }
}

// The lines of one section: its open line and the lines up to the next section.
struct TSectionSpan {
  std::size_t open = 0;
  std::size_t end = 0;  // one past its last line
};

std::optional<TSectionSpan> FindSection(const TStringList& lines, const std::string& section) {
  // The first matching section wins; a later section of the same name is never read or written.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name || !platform::SameTextAscii(*name, section)) continue;
    TSectionSpan span{i, i + 1};
    while (span.end < lines.size() && !SectionName(lines[span.end])) ++span.end;
    return span;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const TStringList& lines, const TSectionSpan& span,
                                   const std::string& key) {
  // Starts after the open line; the first matching key wins.
  for (std::size_t i = span.open + 1; i < span.end; ++i) {
    const auto found = KeyOf(lines[i]);
    if (found && platform::SameTextAscii(*found, key)) return i;
  }
  return std::nullopt;
}

std::string Unquoted(const std::string& value) {
  // Only a matching pair is removed: "'a\"" and a lone quote stay as they are.
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  TStringList lines = LinesOf(fileName_);
  const auto span = FindSection(lines, section);
  if (!span) {
    lines.push_back("[" + section + "]");
    lines.push_back(key + "=" + value);
  } else if (const auto at = FindKey(lines, *span, key)) {
    // The key keeps its spelling as found, but the blanks around "=" and the old value go: " Name
    // = x" becomes "Name=value".
    lines[*at] = *KeyOf(lines[*at]) + "=" + value;
  } else {
    std::size_t after = span->end;
    while (after > span->open + 1 && Trim(lines[after - 1]).empty()) --after;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), key + "=" + value);
  }
  try {
    ReplaceFileContents(fileName_, JoinLines(lines), TPermissions::KeepDestination);
  } catch (const std::system_error&) {
    throw EIniFileException("Unable to write to " + fileName_);
  }
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const TStringList lines = LinesOf(fileName_);
  const auto span = FindSection(lines, section);
  if (!span) return defaultValue;
  const auto at = FindKey(lines, *span, key);
  if (!at) return defaultValue;
  const std::string& line = lines[*at];
  // The value starts after the first "=", so "url=a=b" reads "a=b".
  return Unquoted(Trim(line.substr(line.find('=') + 1)));
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) const {
  // A missing key reads as an empty text and goes through ParseInt32 like any other.
  const std::string text = ReadString(section, key, "");
  try {
    return ParseInt32(text);
  } catch (const EConvertError&) {
    return defaultValue;
  }
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  // A value that ParseInt32 refuses gives defaultValue, so only numeric values decide.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

}  // namespace qy::builder
