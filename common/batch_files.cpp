#include "common/batch_files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/line_writer.h"
#include "common/misc.h"
#include "common/stream.h"

namespace qy {

namespace {

const char kQuote = '"';

// The current folder as the platform reports it: no final "/" but at the root.
std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw InOutError(errno);
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string Quoted(const std::string& text) { return kQuote + text + kQuote; }

std::vector<std::string> EndingLines(const std::string& exeName) {
  return {"@echo off", "taskkill /IM " + exeName + " /F", "ping 127.0.0.1 -n 3 > nul"};
}

std::vector<std::string> RestartingLines(const std::string& exeName) {
  return {"start " + exeName, "del " + Quoted("Update.bat")};
}

std::vector<std::string> SwappingLines(const std::string& curDir, const std::string& exeName) {
  return {"del " + Quoted(curDir + "/files.lst"), "del " + Quoted(curDir + "/" + exeName),
          "rename " + exeName + ".New " + exeName};
}

// Writes "Update.bat" anew, CR LF after every line, as a replacement of what
// stood at the name (a link there is replaced, never written through). A file
// that cannot be made raises the create error; a failed write raises the
// stream's write error and leaves the earlier file as it was.
void WriteBatch(const std::string& curDir, const std::vector<std::string>& lines) {
  WriteReplacement(curDir + "/Update.bat", TPermissions::NewFile,
                   [&](TStream& file) { TLineWriter(file).Lines(lines); });
}

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

void WriteSelfUpdateBat(const std::string& exeName) {
  const std::string curDir = CurrentFolder();
  std::vector<std::string> lines = EndingLines(exeName);
  if (FileExists(curDir + "/" + exeName + ".New")) {
    lines = Joined(lines, SwappingLines(curDir, exeName));
  }
  WriteBatch(curDir, Joined(lines, RestartingLines(exeName)));
}

void WriteRestartBat(const std::string& exeName) {
  const std::string curDir = CurrentFolder();
  WriteBatch(curDir, Joined(EndingLines(exeName), RestartingLines(exeName)));
}

}  // namespace qy
