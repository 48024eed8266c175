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
#include "platform/batch_command.h"
#include "platform/batch_digest.h"
#include "platform/paths.h"

namespace qy {

namespace {

// The current folder as the platform reports it: no final "/" but at the root.
std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw InOutError(errno);
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

// The names go into the lines byte for byte, as the interpreter reads them.
std::vector<std::string> EndingLines(const std::string& exeName) {
  return {platform::EchoOffLine(), platform::TaskKillLine(exeName), platform::PingLine()};
}

std::vector<std::string> RestartingLines(const std::string& exeName) {
  return {platform::StartLine(exeName), platform::DeleteBatchLine()};
}

std::vector<std::string> SwappingLines(const std::string& curDir, const std::string& exeName) {
  return {platform::DeleteInFolderLine(curDir, platform::kListFileName),
          platform::DeleteInFolderLine(curDir, exeName), platform::RenameNewProgramLine(exeName)};
}

// Writes "Update.bat" anew, CR LF after every line, as a replacement of what
// stood at the name (a link there is replaced, never written through). A file
// that cannot be made raises the create error; a failed write raises the
// stream's write error and leaves the earlier file as it was.
TWrittenBatch WriteBatch(const std::string& curDir, const std::vector<std::string>& lines) {
  const std::string path = platform::ChildPath(curDir, platform::kBatchFileName);
  WriteReplacement(path, TPermissions::NewFile, [&](TStream& file) { TLineWriter(file).Lines(lines); });
  return TWrittenBatch{path, platform::BatchDigest(JoinLines(lines))};
}

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

TWrittenBatch WriteSelfUpdateBat(const std::string& exeName) {
  const std::string curDir = CurrentFolder();
  std::vector<std::string> lines = EndingLines(exeName);
  if (FileExists(platform::ChildPath(curDir, exeName + platform::kNewProgramSuffix))) {
    lines = Joined(lines, SwappingLines(curDir, exeName));
  }
  return WriteBatch(curDir, Joined(lines, RestartingLines(exeName)));
}

TWrittenBatch WriteRestartBat(const std::string& exeName) {
  const std::string curDir = CurrentFolder();
  return WriteBatch(curDir, Joined(EndingLines(exeName), RestartingLines(exeName)));
}

}  // namespace qy
