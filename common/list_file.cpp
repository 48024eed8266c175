#include "common/list_file.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/misc.h"

namespace qy {

namespace {

constexpr std::size_t kReadBlock = 65536;

// Everything from the stream's position to its end, metered as a list file.
std::string ReadListText(TStream& stream) {
  TListFileMeter meter;
  std::string text;
  std::vector<char> block(kReadBlock);
  for (std::size_t got; (got = stream.Read(block.data(), block.size())) > 0;) {
    meter(block.data(), got);
    text.append(block.data(), got);
  }
  return text;
}

// Index of the first line whose trimmed form is the open line of the
// section, or lines.size() when there is none.
std::size_t FindOpenLine(const TStringList& lines, const std::string& name) {
  const std::string open = "[" + name + "]";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i]) == open) return i;
  }
  return lines.size();
}

}  // namespace

void TListFileMeter::operator()(const char* data, std::size_t size) {
  bytes_ += static_cast<std::int64_t>(size);
  if (bytes_ > kListFileMaxBytes)
    throw EListError("The list file is larger than " + std::to_string(kListFileMaxBytes) + " bytes");
  for (std::size_t i = 0; i < size && !ended_; ++i) {
    const char c = data[i];
    if (c == '\0') {
      ended_ = true;
    } else if (c == '\n' && afterCR_) {
      afterCR_ = false;  // the LF of a CR LF
    } else if (c == '\r' || c == '\n') {
      ++lineEnds_;
      inLine_ = false;
      afterCR_ = c == '\r';
    } else {
      inLine_ = true;
      afterCR_ = false;
    }
  }
  if (lineEnds_ + (inLine_ ? 1 : 0) > kListFileMaxLines)
    throw EListError("The list file has more than " + std::to_string(kListFileMaxLines) + " lines");
}

const std::string& ItemAt(const TStringList& list, long long index) {
  if (index < 0 || index >= static_cast<long long>(list.size())) throw ListIndexError(index);
  return list[static_cast<std::size_t>(index)];
}

// Cuts text into lines at CR LF, LF or CR; a NUL byte ends the text. The last
// line needs no line end, and an empty text has no lines.
TStringList SplitLines(const std::string& text) {
  TStringList lines;
  const std::size_t end = std::min(text.find('\0'), text.size());
  std::size_t at = 0;
  while (at < end) {
    std::size_t stop = at;
    while (stop < end && text[stop] != '\r' && text[stop] != '\n') ++stop;
    lines.push_back(text.substr(at, stop - at));
    at = stop;
    if (at < end && text[at] == '\r') ++at;
    if (at < end && text[at] == '\n') ++at;
  }
  return lines;
}

std::string JoinLines(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

TStringList SplitString(const std::string& text, const std::string& delimiters) {
  TStringList pieces;
  std::size_t end = text.size();
  for (;;) {
    const std::size_t cut = end == 0 ? std::string::npos : text.find_last_of(delimiters, end - 1);
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (cut == std::string::npos) return pieces;
    end = cut;
  }
}

TListFile::TListFile(TStringList lines) : FLines(std::move(lines)) {}

TListFile::~TListFile() = default;

std::unique_ptr<TListFile> TListFile::Create(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::Mode::OpenRead);
  return CreateFromStream(file);
}

std::unique_ptr<TListFile> TListFile::CreateFromStream(TStream& stream) {
  return std::unique_ptr<TListFile>(new TListFile(SplitLines(ReadListText(stream))));
}

TStringList TListFile::GetSection(const std::string& name) const {
  TStringList body;
  const std::size_t open = FindOpenLine(FLines, name);
  if (open < FLines.size()) {
    const std::string close = "[/" + name + "]";
    for (std::size_t i = open + 1;; ++i) {
      const std::string line = Trim(ItemAt(FLines, static_cast<long long>(i)));
      if (line == close) break;
      if (!line.empty()) body.push_back(line);
    }
  }
  if (body.empty()) body.push_back("FAIL");
  return body;
}

std::string TListFile::GetValue(const std::string& section, const std::string& key) const {
  return FindValue(section, key, "9999");
}

std::string TListFile::GetValueSkippingBlanks(const std::string& section, const std::string& key) const {
  return FindValue(section, key, "");
}

std::string TListFile::FindValue(const std::string& section, const std::string& key,
                                 const std::string& blankResult) const {
  std::string result;
  const std::size_t open = FindOpenLine(FLines, section);
  if (open >= FLines.size()) return result;
  const std::string close = "[/" + section + "]";
  for (std::size_t i = open + 1;; ++i) {
    const std::string line = Trim(ItemAt(FLines, static_cast<long long>(i)));
    if (line.empty()) {
      result = blankResult;
      continue;
    }
    const TStringList fields = SplitString(line, "|");
    // The first field is the list's last element; a line of bare delimiters
    // has none, and asking for it is an index error like any other.
    const std::string& first = ItemAt(fields, static_cast<long long>(fields.size()) - 1);
    if (first == key) return fields.front();
    if (line == close) return result;
  }
}

void TListFile::IsLoaded(bool& loaded) const { loaded = !FLines.empty(); }

}  // namespace qy
