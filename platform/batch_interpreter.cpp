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

#include "platform/batch_digest.h"
#include "platform/batch_plan.h"
#include "platform/file_descriptor.h"
#include "platform/paths.h"
#include "platform/program_start.h"
#include "platform/regular_file.h"
#include "platform/running_program.h"
#include "platform/task_kill.h"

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

// Carries the lines out one after the other, every name in the batch's
// folder; remembers a failed swap for the "start" that follows it.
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
  std::string InFolder(const std::string& name) const { return ChildPath(folder_, name); }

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
    const std::string path = InFolder(command.name);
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
    const std::string from = InFolder(command.from);
    if (!EntryExists(from)) return Fail("cannot rename: no file " + Quoted(from));
    if (const int error = RenameWithoutReplacing(from, InFolder(command.to))) {
      Fail("cannot rename " + Quoted(from) + " to " + Quoted(command.to) + ": " + ErrnoText(error));
    }
  }

  // The new program takes the old one's mode bits, as any replacement does.
  void Swap(const TSwap& swap) {
    const std::string from = InFolder(swap.from);
    const std::string to = InFolder(swap.to);
    KeepModeOf(to, from);
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    const int error = errno;
    swapFailed_ = true;
    Fail("cannot put " + Quoted(from) + " in place of " + Quoted(to) + ": " + ErrnoText(error) +
         "; the old program stays");
  }

  void Do(const TStart& command) {
    const std::string path = InFolder(command.name);
    TProgramStart how;
    how.unsetEnv = {kRunBatchVariable, kBatchDigestVariable, kPauseBeforeVariable};
    how.workingFolder = folder_;
    if (swapFailed_) how.setEnv = {std::string(kNoBatchVariable) + "=1"};
    if (!StartProgram(path, how)) Fail("cannot start " + Quoted(path));
  }

  // Refused before the first line; never carried out.
  void Do(const TUnknownLine& line) {
    Fail("not a line of the batch: " + WithControlBytesShown(line.text));
  }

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

// Why the batch is not to be run, checked before its first line: its digest
// is not the writer's, the program's name cannot stand in it, or a line is not
// one that the writer writes for that name in the batch's folder. Fills the
// commands when it is to be run.
std::optional<std::string> RefusalOf(const std::string& text, const std::string& programName,
                                     const std::string& folder, const TBatchRunOptions& options,
                                     std::vector<TBatchCommand>& commands) {
  if (options.digest.empty()) return "no digest of the batch was given; nothing done";
  if (BatchDigest(text) != options.digest) {
    return "not the batch that was written for this update; nothing done";
  }
  if (!IsPlainName(programName)) {
    return "the program's name " + Quoted(WithControlBytesShown(programName)) +
           " is not a plain name; nothing done";
  }
  const std::optional<std::vector<std::string>> lines = BatchLines(text);
  if (!lines) return "its last line has no line end; nothing done";
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const TBatchCommand command = ParseBatchLine((*lines)[i], programName, folder);
    if (std::holds_alternative<TUnknownLine>(command)) {
      return "line " + std::to_string(i + 1) + ": not a line of the update batch of " +
             Quoted(WithControlBytesShown(programName)) + ", nothing done: " +
             WithControlBytesShown((*lines)[i]);
    }
    commands.push_back(command);
  }
  return std::nullopt;
}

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
  if (const char* digest = std::getenv(kBatchDigestVariable)) options.digest = digest;
  options.pauseBeforeLine = PauseLineFromEnvironment();
  return RunBatchFile(path, options);
}

int RunBatchFile(const std::string& path, const TBatchRunOptions& options) {
  std::error_code ec;
  const fs::path batch = fs::absolute(path, ec);
  std::string text;
  std::string folder;
  try {
    if (ec) throw std::system_error(ec, "cannot find the folder");
    text = ReadBatchText(batch.string());
    // The folder as the writer's current folder named it: without links.
    folder = fs::canonical(batch.parent_path()).string();
  } catch (const std::exception& e) {
    Report(options, path + ": " + e.what());
    return 1;
  }
  const std::string programName =
      options.programName.empty() ? NamePart(RunningProgramFile()) : options.programName;
  std::vector<TBatchCommand> commands;
  if (const auto refusal = RefusalOf(text, programName, folder, options, commands)) {
    Report(options, path + ": " + *refusal);
    return 1;
  }
  TBatchRun run(batch.filename().string(), folder, options);
  for (const TBatchStep& step : PlanBatch(commands)) {
    if (step.lineNumber == options.pauseBeforeLine) ::raise(SIGSTOP);
    run.Do(step);
  }
  return run.Status();
}

bool StartBatchInterpreter(const std::string& programFile, const std::string& batchPath,
                           const std::string& digest) {
  std::error_code ec;
  const fs::path batch = fs::absolute(batchPath, ec);
  if (ec) return false;
  TProgramStart how;
  how.setEnv = {std::string(kRunBatchVariable) + "=" + batch.string(),
                std::string(kBatchDigestVariable) + "=" + digest};
  how.workingFolder = batch.parent_path().string();
  return StartProgram(programFile, how);
}

}  // namespace qy::platform
