#include "platform/batch_interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/batch_plan.h"
#include "platform/program_start.h"
#include "platform/task_kill.h"
#include "platform/file_descriptor.h"
#include "platform/regular_file.h"

namespace qy::platform {

namespace {

namespace fs = std::filesystem;

// Far more than any batch the system writes.
constexpr std::size_t kMaxBatchSize = 64 * 1024;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string ErrnoText(int error) { return std::strerror(error); }

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The batch's bytes, when it is a regular file of a sane size.
std::string ReadBatchText(const std::string& path) {
  const TFileDescriptor fd = OpenRegularFile(path, O_RDONLY, TLinkAtName::Follow);
  if (!fd.IsOpen()) {
    if (errno == EISDIR || errno == kNotARegularFile) throw std::runtime_error("not a regular file");
    throw std::system_error(errno, std::generic_category(), "cannot open");
  }
  std::optional<std::string> text = ReadToLimit(fd, kMaxBatchSize);
  if (text) return std::move(*text);
  if (errno == EFBIG) throw std::runtime_error("too large for a batch file");
  throw std::system_error(errno, std::generic_category(), "cannot read");
}

// Renames unless something has the new name already; returns 0 or the error number.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system that cannot refuse to replace: ask first.
  if (EntryExists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Gives the file the mode bits of the destination it is to replace, when both are
// regular files; otherwise leaves it as it is.
void KeepModeOf(const std::string& destination, const std::string& file) {
  struct stat old {};
  if (::lstat(destination.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  const TFileDescriptor fd = OpenRegularFile(file, O_RDONLY, TLinkAtName::Refuse);
  if (fd.IsOpen()) (void)::fchmod(fd.Get(), old.st_mode & 07777);
}

void Report(const TBatchRunOptions& options, const std::string& message) {
  std::ostream& out = options.errors ? *options.errors : std::cerr;
  out << message << std::endl;
}

// Carries the lines out one after the other; remembers a failed swap for the
// "start" that follows it.
class TBatchRun {
 public:
  TBatchRun(std::string batchName, std::string folder, const TBatchRunOptions& options)
      : batchName_(std::move(batchName)), folder_(std::move(folder)), options_(options) {}

  void Do(const TBatchStep& step) {
    step_ = &step;
    std::visit([this](const auto& command) { Do(command); }, step.command);
  }

  int Status() const { return failed_ ? 1 : 0; }

 private:
  void Do(const TEchoOff&) {}

  void Do(const TTaskKill& command) {
    const TTaskKillResult result = EndUserProcesses(command.imageName, options_.killPatience);
    if (result.remaining > 0) {
      Fail(std::to_string(result.remaining) + " process(es) named " + Quoted(command.imageName) +
           " did not end");
    }
  }

  void Do(const TPingWait& command) {
    const std::chrono::milliseconds pause = std::chrono::seconds(command.count - 1);
    if (options_.wait) {
      options_.wait(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
  }

  void Do(const TDelete& command) {
    if (step_->foldedIntoSwap) return;
    const std::string path = ResolvedIn(folder_, command.path);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) Fail("cannot delete " + Quoted(path) + ": " + ErrnoText(errno));
      return;
    }
    if (S_ISDIR(info.st_mode)) return Fail("cannot delete " + Quoted(path) + ": it is a folder");
    if (::unlink(path.c_str()) != 0) Fail("cannot delete " + Quoted(path) + ": " + ErrnoText(errno));
  }

  void Do(const TRename& command) {
    if (step_->swap) return Swap(*step_->swap);
    const std::vector<TRenameNames> readings = RenameReadings(command.arguments);
    for (const TRenameNames& names : readings) {
      const std::string from = ResolvedIn(folder_, names.from);
      if (!EntryExists(from)) continue;
      if (names.to.find('/') != std::string::npos) {
        return Fail("cannot rename " + Quoted(from) + ": the new name " + Quoted(names.to) +
                    " is not a bare name");
      }
      const std::string to = (fs::path(from).parent_path() / names.to).string();
      if (const int error = RenameWithoutReplacing(from, to)) {
        Fail("cannot rename " + Quoted(from) + " to " + Quoted(names.to) + ": " + ErrnoText(error));
      }
      return;
    }
    if (readings.empty()) return Fail("cannot read the names of: rename " + command.arguments);
    Fail("cannot rename: no file to rename in: " + command.arguments);
  }

  // The new program takes the old one's mode bits, as any replacement does.
  void Swap(const TSwap& swap) {
    KeepModeOf(swap.to, swap.from);
    if (::rename(swap.from.c_str(), swap.to.c_str()) == 0) return;
    const int error = errno;
    swapFailed_ = true;
    Fail("cannot put " + Quoted(swap.from) + " in place of " + Quoted(swap.to) + ": " +
         ErrnoText(error) + "; the old program stays");
  }

  void Do(const TStart& command) {
    const std::string path = ResolvedIn(folder_, command.name);
    TProgramStart how;
    how.unsetEnv = {kRunBatchVariable, kPauseBeforeVariable};
    how.workingFolder = folder_;
    if (swapFailed_) how.setEnv = {std::string(kNoBatchVariable) + "=1"};
    if (!StartProgram(path, how)) Fail("cannot start " + Quoted(path));
  }

  void Do(const TUnknownLine& line) { Fail("unknown command, skipped: " + line.text); }

  void Fail(const std::string& message) {
    failed_ = true;
    Report(options_, batchName_ + ": line " + std::to_string(step_->lineNumber) + ": " + message);
  }

  std::string batchName_;
  std::string folder_;
  const TBatchRunOptions& options_;
  const TBatchStep* step_ = nullptr;
  bool swapFailed_ = false;
  bool failed_ = false;
};

// The test hook's line number; 0 when the variable is unset or no number.
std::size_t PauseLineFromEnvironment() {
  const char* value = std::getenv(kPauseBeforeVariable);
  if (!value) return 0;
  const std::string text(value);
  std::size_t line = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), line);
  return error == std::errc{} && end == text.data() + text.size() ? line : 0;
}

}  // namespace

int RunBatchFile(const std::string& path) {
  TBatchRunOptions options;
  options.pauseBeforeLine = PauseLineFromEnvironment();
  return RunBatchFile(path, options);
}

int RunBatchFile(const std::string& path, const TBatchRunOptions& options) {
  std::error_code ec;
  const fs::path batch = fs::absolute(path, ec);
  std::string text;
  try {
    if (ec) throw std::system_error(ec, "cannot find the folder");
    text = ReadBatchText(batch.string());
  } catch (const std::exception& e) {
    Report(options, path + ": " + e.what());
    return 1;
  }
  const std::string folder = batch.parent_path().string();
  TBatchRun run(batch.filename().string(), folder, options);
  for (const TBatchStep& step : PlanBatch(BatchLines(text), folder)) {
    if (step.lineNumber == options.pauseBeforeLine) ::raise(SIGSTOP);
    run.Do(step);
  }
  return run.Status();
}

bool StartBatchInterpreter(const std::string& programFile, const std::string& batchPath) {
  std::error_code ec;
  const fs::path batch = fs::absolute(batchPath, ec);
  if (ec) return false;
  TProgramStart how;
  how.setEnv = {std::string(kRunBatchVariable) + "=" + batch.string()};
  how.workingFolder = batch.parent_path().string();
  return StartProgram(programFile, how);
}

}  // namespace qy::platform
