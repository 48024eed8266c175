#include "updater/engine/hosts_text.h"

#include "common/misc.h"
#include "common/release_files.h"

namespace qy {

const char* const kHostsBlockStart = "#-------- Added by QeUpdater --------";
const char* const kHostsBlockEnd = "#-----------------";

namespace {

constexpr char kCtrlZ = 26;

enum class TEntryState { Absent, Replaced, Present };

TEntryState ApplyEntry(TStringList& lines, const THostsEntry& entry) {
  TEntryState state = TEntryState::Absent;
  for (std::string& line : lines) {
    if (FindFrom(1, line, entry.Host) == 0) continue;
    if (line.front() == '#') continue;
    if (FindFrom(1, line, entry.Ip + "\t") > 0 || FindFrom(1, line, entry.Ip + " ") > 0) {
      state = TEntryState::Present;
    } else {
      line = "#" + line;
      state = TEntryState::Replaced;
    }
  }
  return state;
}

// A byte below 32 would end or cut its line for the next reader (Ctrl-Z, CR)
// or change what the line means (TAB, NUL): such an entry is never applied.
bool HasControlByte(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32) return true;
  return false;
}

// The added line "Ip<TAB>Host" must read back as it was written, and the
// reader trims spaces from both ends of a line: an address that begins with a
// space or a host that ends with one would never be found again, and the
// entry would be added anew on every run.
bool ReadsBackAsWritten(const THostsEntry& entry) {
  return !HasControlByte(entry.Ip) && !HasControlByte(entry.Host) && entry.Ip.front() != ' ' &&
         entry.Host.back() != ' ';
}

}  // namespace

TStringList ParseHostsText(const std::string& bytes) {
  TStringList lines;
  std::string line;
  bool atLineStart = true;  // no byte of the current line read yet
  bool lineCut = false;     // a Ctrl-Z inside the line: the rest up to its end is dropped
  for (const char c : bytes) {
    if (c == '\n') {
      lines.push_back(Trim(line));
      line.clear();
      atLineStart = true;
      lineCut = false;
      continue;
    }
    if (c == kCtrlZ && atLineStart) return lines;
    atLineStart = false;
    if (lineCut || c == '\r') continue;
    if (c == kCtrlZ) {
      lineCut = true;
      continue;
    }
    line += c;
  }
  if (!atLineStart) lines.push_back(Trim(line));  // a last line without a line end
  return lines;
}

THostsMerge MergeHostsEntries(TStringList lines, const TStringList& entries) {
  THostsMerge merge;
  for (const std::string& line : entries) {
    const THostsEntry entry = ReadHostsEntry(line);
    if (!ReadsBackAsWritten(entry)) continue;
    if (ApplyEntry(lines, entry) != TEntryState::Present)
      merge.Added.push_back(entry.Ip + "\t" + entry.Host);
  }
  merge.Lines = std::move(lines);
  return merge;
}

}  // namespace qy
