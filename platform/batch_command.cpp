/*
 * Builds each text line that the updater's batch writer emits, and parses a line back only by
 * comparing it byte for byte against those same builders for a given program name and folder, so
 * the writer and the reader share one definition. Helpers split a batch text into CR LF lines,
 * check that a name stays in its folder, and show control bytes in a readable form for reports.
 */
#include "platform/batch_command.h"

#include "platform/paths.h"

namespace qy::platform {

namespace {

// Only wraps the text in double quotes and escapes nothing, so a quote inside the text stays as it
// is.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string EchoOffLine() { return "@echo off"; }

std::string TaskKillLine(const std::string& programName) { return "taskkill /IM " + programName + " /F"; }

std::string PingLine() { return "ping 127.0.0.1 -n 3 > nul"; }

std::string DeleteInFolderLine(const std::string& folder, const std::string& name) {
  return "del " + Quoted(ChildPath(folder, name));
}

std::string RenameNewProgramLine(const std::string& programName) {
  return "rename " + programName + kNewProgramSuffix + " " + programName;
}

std::string StartLine(const std::string& programName) { return "start " + programName; }

std::string DeleteBatchLine() { return "del " + Quoted(kBatchFileName); }

std::string WithControlBytesShown(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: CR (0x0d) becomes "\x0d", because 0x0d >> 4 is 0, which gives '0', and 0x0d & 0x0f
    // is 13, which gives 'd'. Bytes from 0x80 up pass through unchanged.
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0f];
    } else {
      shown += c;
    }
  }
  return shown;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<std::vector<std::string>> BatchLines(const std::string& text) {
  static const std::string kLineEnd = "\r\n";
  std::vector<std::string> lines;
  std::size_t at = 0;
  // "a\r\nb\r\n" gives {"a", "b"}, and "a\r\nb" gives nullopt. Empty text gives an empty vector,
  // and "\r\n\r\n" gives two empty lines.
  while (at < text.size()) {
    const std::size_t end = text.find(kLineEnd, at);
    if (end == std::string::npos) return std::nullopt;
    lines.push_back(text.substr(at, end - at));
    at = end + kLineEnd.size();
  }
  return lines;
}

TBatchCommand ParseBatchLine(const std::string& line, const std::string& programName,
                             const std::string& folder) {
  if (line == EchoOffLine()) return TEchoOff{};
  if (line == TaskKillLine(programName)) return TTaskKill{programName};
  if (line == PingLine()) return TPingWait{3};
  if (line == DeleteInFolderLine(folder, kListFileName)) return TDelete{kListFileName};
  if (line == DeleteInFolderLine(folder, programName)) return TDelete{programName};
  if (line == RenameNewProgramLine(programName)) return TRename{programName + kNewProgramSuffix, programName};
  if (line == StartLine(programName)) return TStart{programName};
  if (line == DeleteBatchLine()) return TDelete{kBatchFileName};
  return TUnknownLine{line};
}

}  // namespace qy::platform
