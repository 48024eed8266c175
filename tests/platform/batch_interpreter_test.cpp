#include "platform/batch_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/batch_files.h"
#include "common/misc.h"
#include "fixtures/sandbox.h"
#include "fixtures/scoped_variable.h"
#include "fixtures/test_helpers.h"
#include "platform/batch_digest.h"
#include "platform/program_start.h"
#include "platform/task_kill.h"

namespace qy::platform {
namespace {
using test::ReadFileBytes;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Sandbox;
using test::DescriptorsOf;
using test::WaitUntil;

// Program names that this test process alone uses: tests run side by side, and
// "taskkill" must meet only the processes of the test that runs it.
std::string Tagged(const std::string& name) {
  return name + "-" + std::to_string(::getpid()) + ".exe";
}

// <F>: the batch's folder, <N>: the program's name, <T>: this process's id.
std::string ReplaceTags(const std::string& text, const std::string& folder, const std::string& name = "") {
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "<F>", folder), "<N>", name), "<T>", std::to_string(::getpid()));
}

// A copy of the helper program, which stands in for the updater; extra bytes
// after it make another copy with other bytes that runs the same.
std::string InstallProgram(const std::string& path, const std::string& extraBytes = "") {
  fs::copy_file(QY_BATCH_HELPER, path, fs::copy_options::overwrite_existing);
  std::ofstream(path, std::ios::binary | std::ios::app) << extraBytes;
  return ReadFileBytes(path);
}

pid_t Spawn(const std::string& program, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool StillRunning(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// How a copy of the helper was started, as it noted in "starts.log".
struct TStartRecord {
  pid_t pid = 0;
  long long size = 0;
  int args = -1;
  std::string noBatch;
  std::string runBatch;
  std::string batchDigest;
  std::string cwd;
};

std::vector<TStartRecord> StartsIn(const std::string& folder) {
  std::vector<TStartRecord> records;
  std::ifstream log(folder + "/starts.log");
  std::string line;
  while (std::getline(log, line)) {
    TStartRecord r;
    const std::size_t cwdAt = line.find(" cwd=");
    if (cwdAt == std::string::npos) continue;
    r.cwd = line.substr(cwdAt + 5);
    std::istringstream fields(line.substr(0, cwdAt));
    std::string field;
    while (fields >> field) {
      const std::string name = field.substr(0, field.find('='));
      const std::string value = field.substr(field.find('=') + 1);
      if (name == "pid") r.pid = std::stoi(value);
      if (name == "size") r.size = std::stoll(value);
      if (name == "args") r.args = std::stoi(value);
      if (name == "no_batch") r.noBatch = value;
      if (name == "run_batch") r.runBatch = value;
      if (name == "batch_digest") r.batchDigest = value;
    }
    records.push_back(r);
  }
  return records;
}

std::vector<TStartRecord> AwaitStarts(const std::string& folder, std::size_t count) {
  WaitUntil([&] { return StartsIn(folder).size() >= count; });
  return StartsIn(folder);
}

// Every file under the folder but the batch, by relative path, with its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == "Update.bat") continue;
    files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
  }
  return files;
}

class BatchInterpreterTest : public test::SandboxTest {
 protected:
  ~BatchInterpreterTest() override {
    for (pid_t pid : started) {
      if (pid <= 0) continue;  // never a signal to a whole group or to every process
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::unsetenv(kRunBatchVariable);
  }

  // The client folder, as the updater that wrote the batch saw it.
  std::string Folder() const {
    fs::create_directories(sandbox.Root() / "client");
    return fs::canonical(sandbox.Root() / "client").string();
  }
  std::string Batch() const { return Folder() + "/Update.bat"; }

  // The batch of the lines, each ending with CR LF, with its tags replaced.
  void WriteBatch(const std::vector<std::string>& lines, const std::string& name = "") {
    std::string text;
    for (const std::string& line : lines) text += ReplaceTags(line, Folder(), name) + "\r\n";
    sandbox.WriteFile("client/Update.bat", text);
  }

  // Writes the batch as the updater does, in its folder.
  TWrittenBatch WriteUpdaterBatch(const std::function<TWrittenBatch(const std::string&)>& write,
                                  const std::string& exeName) {
    const fs::path before = fs::current_path();
    fs::current_path(Folder());
    const TWrittenBatch written = write(exeName);
    fs::current_path(before);
    return written;
  }

  // The options of a run of the batch of the program name, handed the digest
  // of the batch's bytes as they are now (the one who wrote them runs them).
  TBatchRunOptions Options(const std::string& programName) {
    TBatchRunOptions options;
    options.programName = programName;
    if (fs::is_regular_file(Batch())) options.digest = BatchDigest(ReadFileBytes(Batch()));
    options.wait = [this](std::chrono::milliseconds pause) {
      waits.push_back(pause);
      if (duringWait) duringWait();
    };
    options.errors = &errors;
    return options;
  }

  int Run(const std::string& batch, const std::string& programName) {
    return RunBatchFile(batch, Options(programName));
  }
  // A run of the batch that the updater wrote, with the writer's digest.
  int Run(const TWrittenBatch& written, const std::string& programName) {
    TBatchRunOptions options = Options(programName);
    options.digest = written.digest;
    return RunBatchFile(written.path, options);
  }

  // Starts the program as the running updater; returns its pid once it runs.
  pid_t StartUpdater(const std::string& program) {
    const std::size_t before = StartsIn(Folder()).size();
    const pid_t pid = Spawn(program, Folder());
    started.push_back(pid);
    EXPECT_EQ(AwaitStarts(Folder(), before + 1).size(), before + 1) << program << " did not start";
    return pid;
  }

  // Whether the child ended by SIGKILL; reaps it.
  bool EndedByKill(pid_t pid) {
    std::erase(started, pid);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Ends the processes a test caused to start, whoever started them.
  void Adopt(const std::vector<TStartRecord>& records) {
    for (const auto& r : records) started.push_back(r.pid);
  }

  std::ostringstream errors;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> duringWait;
  std::vector<pid_t> started;
};

struct TLineCase {
  const char* name;
  std::map<std::string, std::string> before;
  std::vector<std::string> lines;
  std::map<std::string, std::string> after;
  std::vector<std::chrono::milliseconds> waits;
  std::vector<std::string> reported;  // texts on standard error, in order
  int status;
};

// The lines of the program's batch; <N> is the program's name.
const TLineCase kLineCases[] = {
    {"echo off does nothing", {{"a", "A"}}, {"@echo off"}, {{"a", "A"}}, {}, {}, 0},
    {"del of the list and of the program in the batch's folder",
     {{"files.lst", "list"}, {"<N>", "P"}, {"keep", "K"}},
     {"del \"<F>/files.lst\"", "del \"<F>/<N>\""},
     {{"keep", "K"}}, {}, {}, 0},
    {"del of a missing file is no error", {{"a", "A"}}, {"del \"<F>/files.lst\""}, {{"a", "A"}}, {}, {}, 0},
    {"del leaves a folder alone", {{"files.lst/x", "X"}}, {"del \"<F>/files.lst\""}, {{"files.lst/x", "X"}}, {},
     {"line 1: cannot delete \"<F>/files.lst\": it is a folder"}, 1},
    {"rename gives the new program the program's name", {{"<N>.New", "N"}}, {"rename <N>.New <N>"},
     {{"<N>", "N"}}, {}, {}, 0},
    {"rename never replaces a file", {{"<N>.New", "N"}, {"<N>", "P"}}, {"rename <N>.New <N>"},
     {{"<N>.New", "N"}, {"<N>", "P"}}, {}, {"line 1: cannot rename \"<F>/<N>.New\" to \"<N>\": File exists"}, 1},
    {"rename of a missing file", {}, {"rename <N>.New <N>"}, {}, {},
     {"line 1: cannot rename: no file \"<F>/<N>.New\""}, 1},
    {"ping waits a second less than its count", {}, {"ping 127.0.0.1 -n 3 > nul", "ping 127.0.0.1 -n 3 > nul"},
     {}, {2s, 2s}, {}, 0},
    {"start of a missing program", {}, {"start <N>"}, {}, {}, {"line 1: cannot start \"<F>/<N>\""}, 1},
};

TEST_F(BatchInterpreterTest, LinesActOnTheBatchFolder) {
  const std::string name = Tagged("Prog");
  for (const TLineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    for (const auto& [file, bytes] : c.before) sandbox.WriteFile("client/" + ReplaceTags(file, "", name), bytes);
    WriteBatch(c.lines, name);
    errors.str("");
    waits.clear();

    EXPECT_EQ(Run(Batch(), name), c.status);

    std::map<std::string, std::string> after;
    for (const auto& [file, bytes] : c.after) after[ReplaceTags(file, "", name)] = bytes;
    EXPECT_EQ(FilesIn(Folder()), after);
    EXPECT_EQ(waits, c.waits);
    std::string reported;
    for (const std::string& text : c.reported) reported += "Update.bat: " + ReplaceTags(text, Folder(), name) + "\n";
    EXPECT_EQ(errors.str(), reported);
  }
}

// A batch with a line that the writer does not write for the program's name
// in the batch's folder is refused whole: not even its lines before that one
// are carried out. The first line of each deletes the list, which stays.
TEST_F(BatchInterpreterTest, ABatchWithALineOutsideTheWritersLinesIsRefusedWhole) {
  const std::string name = Tagged("Prog");
  const std::string other = Tagged("Other");
  const std::string outside = sandbox.WriteFile("outside/victim", "V");
  const std::vector<std::string> refusedLines = {
      "del \"" + outside + "\"",
      "del \"<F>/../outside/victim\"",
      "del \"<F>/sub/x\"",
      "del \"files.lst\"",
      "del \"<F>/<N>.New\"",
      "del <F>/files.lst",
      "start " + other,
      "start ../<N>",
      "start <F>/<N>",
      "start \"<N>\"",
      "start <N> ",
      " start <N>",
      std::string("start <N>\0.x", 12),
      "START <N>",
      "taskkill /IM " + other + " /F",
      "taskkill /IM <N> /F /T",
      "rename <N>.New " + other,
      "rename " + other + ".New <N>",
      "rename <N>.New sub/<N>",
      "ping 127.0.0.1 -n 3000 > nul",
      "ping 10.0.0.1 -n 3 > nul",
      "@echo on",
      "copy <N>.New <N>",
      "",
      "start <N>\nstart " + other,
  };
  for (const std::string& line : refusedLines) {
    const std::string shown = ReplaceAll(ReplaceAll(ReplaceTags(line, Folder(), name), std::string(1, '\0'), "\\x00"),
                                         "\n", "\\x0a");
    SCOPED_TRACE(shown);
    fs::remove_all(Folder());
    InstallProgram(Folder() + "/" + other);
    sandbox.WriteFile("client/files.lst", "list");
    sandbox.WriteFile("client/sub/x", "X");
    WriteBatch({"del \"<F>/files.lst\"", line}, name);
    errors.str("");

    EXPECT_EQ(Run(Batch(), name), 1);

    EXPECT_EQ(errors.str(), Batch() + ": line 2: not a line of the update batch of \"" + name +
                                "\", nothing done: " + shown + "\n");
    EXPECT_TRUE(Sandbox::Exists(Folder() + "/files.lst")) << "a line before it was carried out";
    EXPECT_TRUE(Sandbox::Exists(Folder() + "/sub/x"));
    EXPECT_TRUE(Sandbox::Exists(outside));
    EXPECT_TRUE(StartsIn(Folder()).empty()) << "a program was started";
  }
}

// Before any line: the batch must have the digest it was written with, and
// end with a line end; the program's name must be a plain name.
TEST_F(BatchInterpreterTest, ABatchIsRunOnlyWithItsWritersDigest) {
  const std::string name = Tagged("Prog");
  struct TCase {
    const char* name;
    std::function<void(TBatchRunOptions&)> change;
    std::string text;
    std::string reported;
  };
  const std::string lines = "@echo off\r\ndel \"<F>/files.lst\"\r\n";
  const TCase cases[] = {
      {"no digest", [](TBatchRunOptions& o) { o.digest.clear(); }, lines,
       "no digest of the batch was given; nothing done"},
      {"the digest of other bytes", [](TBatchRunOptions& o) { o.digest = BatchDigest("@echo off\r\n"); }, lines,
       "not the batch that was written for this update; nothing done"},
      {"the digest in capitals",
       [](TBatchRunOptions& o) {
         for (char& c : o.digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       lines, "not the batch that was written for this update; nothing done"},
      {"no line end after the last line", {}, "del \"<F>/files.lst\"\r\n@echo off",
       "its last line has no line end; nothing done"},
      {"LF alone as line end", {}, "del \"<F>/files.lst\"\n", "its last line has no line end; nothing done"},
      {"a program name with a folder", [](TBatchRunOptions& o) { o.programName = "sub/Prog.exe"; }, lines,
       "the program's name \"sub/Prog.exe\" is not a plain name; nothing done"},
      {"the program name \"..\"", [](TBatchRunOptions& o) { o.programName = ".."; }, lines,
       "the program's name \"..\" is not a plain name; nothing done"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox.WriteFile("client/files.lst", "list");
    sandbox.WriteFile("client/Update.bat", ReplaceTags(c.text, Folder(), name));
    TBatchRunOptions options = Options(name);
    if (c.change) c.change(options);
    errors.str("");

    EXPECT_EQ(RunBatchFile(Batch(), options), 1);

    EXPECT_EQ(errors.str(), Batch() + ": " + c.reported + "\n");
    EXPECT_TRUE(Sandbox::Exists(Folder() + "/files.lst"));
  }
}

TEST_F(BatchInterpreterTest, PingWaitsOnTheClock) {
  WriteBatch({"ping 127.0.0.1 -n 3 > nul"});
  TBatchRunOptions options = Options(Tagged("Prog"));
  options.wait = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunBatchFile(Batch(), options), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  std::cout << "ping -n 3 waited " << std::chrono::duration<double>(waited).count() << " s\n";
  EXPECT_GE(waited, 1950ms);
  EXPECT_LT(waited, 2800ms);
}

TEST_F(BatchInterpreterTest, AnUnreadableBatchIsReported) {
  fs::create_directories(Folder() + "/Update.bat");
  EXPECT_EQ(Run(Batch(), Tagged("Prog")), 1);
  EXPECT_EQ(errors.str(), Batch() + ": not a regular file\n");
  errors.str("");
  EXPECT_EQ(Run(Folder() + "/Missing.bat", Tagged("Prog")), 1);
  EXPECT_EQ(errors.str(), Folder() + "/Missing.bat: cannot open: No such file or directory\n");
}

TEST_F(BatchInterpreterTest, ABatchBeyondTheSizeLimitIsNotCarriedOut) {
  sandbox.WriteFile("client/Old.exe", "old");
  std::string text = "del \"" + Folder() + "/Old.exe\"\r\n";
  text += std::string(64 * 1024, '@');
  sandbox.WriteFile("client/Update.bat", text);
  EXPECT_EQ(Run(Batch(), "Old.exe"), 1);
  EXPECT_EQ(errors.str(), Batch() + ": too large for a batch file\n");
  EXPECT_TRUE(fs::exists(Folder() + "/Old.exe")) << "no line of it was carried out";
}

// The batch deletes the old program before it renames the new one over it;
// here the old one stays until the rename replaces it in one step, however
// the batch's path spells the folder.
TEST_F(BatchInterpreterTest, TheProgramStandsAtItsNameThroughTheSwap) {
  fs::create_directory_symlink(Folder(), sandbox.Root() / "link");
  for (const std::string& batch : {Batch(), sandbox.Path("link/Update.bat")}) {
    SCOPED_TRACE(batch);
    fs::permissions(sandbox.WriteFile("client/Prog.exe", "old program"), fs::perms(0750));
    const std::string newProgram = sandbox.WriteFile("client/Prog.exe.New", "new program");
    fs::permissions(newProgram, fs::perms(0644));
    struct stat newInfo {};
    ASSERT_EQ(::stat(newProgram.c_str(), &newInfo), 0);
    WriteBatch({"del \"<F>/Prog.exe\"", "ping 127.0.0.1 -n 3 > nul", "rename Prog.exe.New Prog.exe"});
    std::string seenDuringWait;
    duringWait = [&] { seenDuringWait = ReadFileBytes(Folder() + "/Prog.exe"); };
    errors.str("");

    EXPECT_EQ(Run(batch, "Prog.exe"), 0);

    EXPECT_EQ(seenDuringWait, "old program");
    EXPECT_EQ(FilesIn(Folder()), (std::map<std::string, std::string>{{"Prog.exe", "new program"}}));
    struct stat info {};
    ASSERT_EQ(::stat((Folder() + "/Prog.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, newInfo.st_ino);  // renamed, not copied
    EXPECT_EQ(info.st_mode & 07777, 0750u);     // the old program's mode
    EXPECT_EQ(errors.str(), "");
  }
}

// The batch as the updater writes it, run on a running updater: it is killed,
// the new program takes its place, and is started in the client folder.
TEST_F(BatchInterpreterTest, SelfUpdateBatchSwapsAndRestartsTheUpdater) {
  for (const std::string& exeName : {Tagged("QeUpdater"), Tagged("My Game Updater")}) {
    SCOPED_TRACE(exeName);
    fs::remove_all(Folder());
    const std::string program = Folder() + "/" + exeName;
    InstallProgram(program);
    const std::string newBytes = InstallProgram(program + ".New", "the new copy");
    sandbox.WriteFile("client/files.lst", "list");
    const pid_t running = StartUpdater(program);
    const TWrittenBatch written = WriteUpdaterBatch(WriteSelfUpdateBat, exeName);
    EXPECT_EQ(written.path, Batch());
    {
      const test::ScopedVariable runBatch(kRunBatchVariable, Batch());
      const test::ScopedVariable digest(kBatchDigestVariable, written.digest);
      errors.str("");
      waits.clear();

      EXPECT_EQ(Run(written, exeName), 0);
    }

    EXPECT_TRUE(EndedByKill(running));
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{2s});
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(ReadFileBytes(program), newBytes);
    EXPECT_FALSE(Sandbox::Exists(program + ".New"));
    EXPECT_FALSE(Sandbox::Exists(Folder() + "/files.lst"));
    EXPECT_FALSE(Sandbox::Exists(Batch()));
    const auto starts = AwaitStarts(Folder(), 2);
    Adopt(starts);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].size, static_cast<long long>(newBytes.size()));
    EXPECT_EQ(starts[1].cwd, Folder());
    EXPECT_EQ(starts[1].args, 0);
    EXPECT_EQ(starts[1].runBatch, "-");
    EXPECT_EQ(starts[1].batchDigest, "-");
    EXPECT_EQ(starts[1].noBatch, "-");
  }
}

// The updater program itself runs the batch, as a process of its own with the
// same name as the processes it ends.
TEST_F(BatchInterpreterTest, TheUpdaterProgramRunsTheBatchAsItsOwnProcess) {
  const std::string exeName = Tagged("QeUpdater");
  const std::string program = Folder() + "/" + exeName;
  InstallProgram(program);
  const std::string newBytes = InstallProgram(program + ".New", "the new copy");
  const pid_t running = StartUpdater(program);
  const TWrittenBatch written = WriteUpdaterBatch(WriteSelfUpdateBat, exeName);
  EXPECT_FALSE(StartBatchInterpreter(Folder() + "/Missing.exe", Batch(), written.digest));

  // From the sandbox root, not the folder.
  ASSERT_TRUE(StartBatchInterpreter(program, Batch(), written.digest));

  EXPECT_TRUE(EndedByKill(running));
  EXPECT_TRUE(WaitUntil([&] { return !Sandbox::Exists(Batch()); }));
  const auto starts = AwaitStarts(Folder(), 2);
  Adopt(starts);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(ReadFileBytes(program), newBytes);
  EXPECT_EQ(starts[1].size, static_cast<long long>(newBytes.size()));
  EXPECT_EQ(starts[1].cwd, Folder());
  EXPECT_EQ(starts[1].runBatch, "-");
  EXPECT_EQ(starts[1].batchDigest, "-");
  EXPECT_EQ(starts[1].noBatch, "-");
}

// Starts the program as the interpreter of the batch, as StartBatchInterpreter
// does, but as a child of the test, its standard error going to errorsFile.
pid_t SpawnInterpreter(const std::string& program, const std::string& batch, const std::string& digest,
                       const std::string& errorsFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, fs::path(batch).parent_path().c_str());
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> env = {std::string(kRunBatchVariable) + "=" + batch,
                                  std::string(kBatchDigestVariable) + "=" + digest};
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Another user of a shared client folder replaces the batch after the
// updater wrote it and before its interpreter reads it: the interpreter, given
// the digest of what was written, carries out nothing of the planted batch,
// whether its lines are foreign or the updater's own in another order.
TEST_F(BatchInterpreterTest, ABatchReplacedAfterItWasWrittenIsNotCarriedOut) {
  const std::string exeName = Tagged("QeUpdater");
  const std::string planted = Tagged("Planted");
  const std::string program = Folder() + "/" + exeName;
  const std::string victim = sandbox.WriteFile("outside/victim", "V");
  const std::vector<std::vector<std::string>> plantedBatches = {
      {"@echo off", "del \"" + victim + "\"", "start " + planted},
      {"@echo off", "taskkill /IM <N> /F", "del \"<F>/<N>\"", "del \"Update.bat\""},
  };
  for (const auto& lines : plantedBatches) {
    SCOPED_TRACE(lines[1]);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    const std::string oldBytes = InstallProgram(program);
    InstallProgram(program + ".New", "the new copy");
    InstallProgram(Folder() + "/" + planted, "the planted program");
    sandbox.WriteFile("client/files.lst", "list");
    const pid_t running = StartUpdater(program);
    const TWrittenBatch written = WriteUpdaterBatch(WriteSelfUpdateBat, exeName);

    // Made beside it and renamed over it, as anyone who may write the folder can.
    std::string text;
    for (const std::string& line : lines) text += ReplaceTags(line, Folder(), exeName) + "\r\n";
    fs::rename(sandbox.WriteFile("client/planted.bat", text), Batch());

    const std::string errorsFile = sandbox.Path("interpreter-errors.txt");
    const pid_t interpreter = SpawnInterpreter(program, Batch(), written.digest, errorsFile);
    int status = 0;
    ASSERT_EQ(::waitpid(interpreter, &status, 0), interpreter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

    EXPECT_EQ(ReadFileBytes(errorsFile),
              Batch() + ": not the batch that was written for this update; nothing done\n");
    EXPECT_TRUE(Sandbox::Exists(victim)) << "a file outside the client folder was deleted";
    EXPECT_EQ(StartsIn(Folder()).size(), 1u) << "a program was started";
    EXPECT_TRUE(StillRunning(running)) << "the updater was ended";
    EXPECT_TRUE(ReadFileBytes(program) == oldBytes) << "the program was changed";
    EXPECT_TRUE(Sandbox::Exists(program + ".New"));
    EXPECT_EQ(ReadFileBytes(Batch()), text);
    for (const TStartRecord& r : StartsIn(Folder())) {
      if (r.pid != running) started.push_back(r.pid);
    }
    ::kill(running, SIGKILL);
    EndedByKill(running);
  }
}

// The new program is gone when the batch runs: the old one stays and is
// started once more, marked so that it starts no batch of its own.
TEST_F(BatchInterpreterTest, AFailedSwapRestartsTheOldProgramOnceMarked) {
  const std::string exeName = Tagged("QeUpdater");
  const std::string program = Folder() + "/" + exeName;
  const std::string oldBytes = InstallProgram(program);
  InstallProgram(program + ".New", "the new copy");
  const pid_t running = StartUpdater(program);
  const TWrittenBatch written = WriteUpdaterBatch(WriteSelfUpdateBat, exeName);
  fs::remove(program + ".New");

  EXPECT_EQ(Run(written, exeName), 1);

  EXPECT_TRUE(EndedByKill(running));
  EXPECT_EQ(ReadFileBytes(program), oldBytes);
  EXPECT_FALSE(Sandbox::Exists(Batch()));
  EXPECT_EQ(errors.str(), "Update.bat: line 6: cannot put \"" + program + ".New\" in place of \"" +
                              program + "\": No such file or directory; the old program stays\n");
  const auto starts = AwaitStarts(Folder(), 2);
  Adopt(starts);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].size, static_cast<long long>(oldBytes.size()));
  EXPECT_EQ(starts[1].noBatch, "1");
  EXPECT_EQ(starts[1].cwd, Folder());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(StartsIn(Folder()).size(), 2u);  // once
}

// Whether the process is stopped (by a signal), as /proc/PID/stat says.
bool IsStopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

// The self-update batch ended by SIGKILL before one of its lines:
//   1 @echo off, 2 taskkill, 3 ping, 4 del files.lst, 5 del the program,
//   6 rename the new program over it, 7 start, 8 del Update.bat.
struct TKillCase {
  std::size_t pauseBefore;
  bool newProgramStands;  // the swap was done before the kill
};

const TKillCase kKillCases[] = {{1, false}, {2, false}, {3, false}, {4, false},
                                {5, false}, {6, false}, {7, true},  {8, true}};

// Wherever the interpreter is killed, a whole program stands at the name,
// the old or the new one, and runs; the next start of the updater completes
// the update: an old program fetches the new one again and runs the batch
// anew, a new one has nothing left to do. The cases run side by side, each in
// a folder of its own with a program name of its own.
TEST_F(BatchInterpreterTest, AKilledSwapLeavesAWholeProgramAndTheNextStartCompletesIt) {
  struct TCaseRun {
    const TKillCase* c = nullptr;
    std::string folder, exeName, program, oldBytes, newBytes;
    pid_t interpreter = -1;
    bool runsTheBatchAgain = false;
    std::size_t startsBeforeAgain = 0;
  };
  std::vector<TCaseRun> runs;
  // Whatever of a case still runs or stays paused ends with the test, even
  // when an assertion ends it early.
  struct TEndCases {
    const std::vector<TCaseRun>& runs;
    ~TEndCases() {
      for (const TCaseRun& run : runs) EndUserProcesses(run.exeName, 5s);
    }
  } endCases{runs};
  runs.reserve(std::size(kKillCases));
  for (const TKillCase& c : kKillCases) {
    TCaseRun& run = runs.emplace_back();
    run.c = &c;
    const std::string line = std::to_string(c.pauseBefore);
    fs::create_directories(sandbox.Path("case-" + line));
    run.folder = fs::canonical(sandbox.Path("case-" + line)).string();
    run.exeName = Tagged("Killed" + line);
    run.program = run.folder + "/" + run.exeName;
    run.oldBytes = InstallProgram(run.program);
    run.newBytes = InstallProgram(run.program + ".New", "the new copy");
    sandbox.WriteFile("case-" + line + "/files.lst", "list");
    started.push_back(Spawn(run.program, run.folder));
    ASSERT_EQ(AwaitStarts(run.folder, 1).size(), 1u) << run.exeName;
    const fs::path before = fs::current_path();
    fs::current_path(run.folder);
    const TWrittenBatch written = WriteSelfUpdateBat(run.exeName);
    fs::current_path(before);
    bool interpreterStarted = false;
    {
      const test::ScopedVariable pauseBefore(kPauseBeforeVariable, line);
      interpreterStarted = StartBatchInterpreter(run.program, written.path, written.digest);
    }
    ASSERT_TRUE(interpreterStarted);
  }

  for (TCaseRun& run : runs) {
    SCOPED_TRACE("killed before line " + std::to_string(run.c->pauseBefore));
    ASSERT_TRUE(WaitUntil([&] {
      for (const TProcessHandle& process : FindUserProcesses(run.exeName)) {
        if (IsStopped(process.pid)) run.interpreter = process.pid;
      }
      return run.interpreter > 0;
    })) << "the interpreter did not pause";
    ASSERT_EQ(::kill(run.interpreter, SIGKILL), 0);
    EXPECT_TRUE(EndedByKill(run.interpreter));

    EXPECT_TRUE(ReadFileBytes(run.program) == (run.c->newProgramStands ? run.newBytes : run.oldBytes))
        << "not the whole " << (run.c->newProgramStands ? "new" : "old") << " program";
    EXPECT_EQ(fs::status(run.program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(Sandbox::Exists(run.program + ".New"), !run.c->newProgramStands);
    EXPECT_TRUE(Sandbox::Exists(run.folder + "/Update.bat")) << "its last line was never done";
    // Only the batch's own "start" (line 7) ran the updater again.
    const std::size_t startsSoFar = run.c->pauseBefore > 7 ? 2 : 1;
    const auto starts = StartsIn(run.folder);
    Adopt(starts);
    EXPECT_EQ(starts.size(), startsSoFar);

    // The next start: whatever program stands at the name runs.
    started.push_back(Spawn(run.program, run.folder));
    const auto next = AwaitStarts(run.folder, startsSoFar + 1);
    ASSERT_EQ(next.size(), startsSoFar + 1);
    run.runsTheBatchAgain = next.back().size != static_cast<long long>(run.newBytes.size());
    EXPECT_EQ(run.runsTheBatchAgain, !run.c->newProgramStands);
    if (!run.runsTheBatchAgain) continue;
    run.startsBeforeAgain = next.size();
    InstallProgram(run.program + ".New", "the new copy");
    const fs::path before = fs::current_path();
    fs::current_path(run.folder);
    const TWrittenBatch written = WriteSelfUpdateBat(run.exeName);
    fs::current_path(before);
    ASSERT_TRUE(StartBatchInterpreter(run.program, written.path, written.digest));
  }

  for (const TCaseRun& run : runs) {
    SCOPED_TRACE("killed before line " + std::to_string(run.c->pauseBefore));
    if (run.runsTheBatchAgain) {
      const auto starts = AwaitStarts(run.folder, run.startsBeforeAgain + 1);
      Adopt(starts);
      ASSERT_EQ(starts.size(), run.startsBeforeAgain + 1) << "the batch did not start the updater again";
      EXPECT_TRUE(WaitUntil([&] { return !Sandbox::Exists(run.folder + "/Update.bat"); }));
      EXPECT_EQ(starts.back().size, static_cast<long long>(run.newBytes.size()));
      EXPECT_EQ(starts.back().runBatch, "-");
      EXPECT_EQ(starts.back().noBatch, "-");
    }
    EXPECT_TRUE(ReadFileBytes(run.program) == run.newBytes) << "not the whole new program";
    EXPECT_FALSE(Sandbox::Exists(run.program + ".New"));
  }
}

// Descriptors that a started program would inherit unless the start closes
// them: a pipe, a file and a socket opened without close-on-exec.
struct TInheritableDescriptors {
  TInheritableDescriptors() {
    EXPECT_EQ(::pipe(pipe), 0);
    file = ::open("/proc/self/exe", O_RDONLY);
    socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(file, 0);
    EXPECT_GE(socket, 0);
  }
  ~TInheritableDescriptors() {
    for (const int fd : {pipe[0], pipe[1], file, socket}) {
      if (fd >= 0) ::close(fd);
    }
  }
  int pipe[2] = {-1, -1};
  int file = -1;
  int socket = -1;
};

const std::vector<std::string> kStandardDescriptors = {"0", "1", "2"};

// A started program gets standard input, output and error, and nothing else
// of the process that started it: neither from the program start itself nor
// through the interpreter, which gets nothing else either.
TEST_F(BatchInterpreterTest, AStartedProgramGetsOnlyTheStandardDescriptors) {
  const TInheritableDescriptors open;
  const std::string exeName = Tagged("QeUpdater");
  const std::string program = Folder() + "/" + exeName;
  InstallProgram(program);

  TProgramStart how;
  how.workingFolder = Folder();
  ASSERT_TRUE(StartProgram(program, how));
  const auto first = AwaitStarts(Folder(), 1);
  Adopt(first);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(DescriptorsOf(first[0].pid), kStandardDescriptors) << "started by the program start";

  const TWrittenBatch written = WriteUpdaterBatch(WriteRestartBat, exeName);
  {
    const test::ScopedVariable pauseBefore(kPauseBeforeVariable, "2");
    ASSERT_TRUE(StartBatchInterpreter(program, written.path, written.digest));
  }
  pid_t interpreter = -1;
  ASSERT_TRUE(WaitUntil([&] {
    for (const TProcessHandle& process : FindUserProcesses(exeName)) {
      if (IsStopped(process.pid)) interpreter = process.pid;
    }
    return interpreter > 0;
  })) << "the interpreter did not pause";
  started.push_back(interpreter);
  EXPECT_EQ(DescriptorsOf(interpreter), kStandardDescriptors) << "the interpreter";
  ASSERT_EQ(::kill(interpreter, SIGCONT), 0);

  const auto restarted = AwaitStarts(Folder(), 2);
  Adopt(restarted);
  ASSERT_EQ(restarted.size(), 2u);
  EXPECT_EQ(DescriptorsOf(restarted[1].pid), kStandardDescriptors) << "started by the batch";
}

TEST_F(BatchInterpreterTest, TaskKillEndsThisUsersProcessesOfThatName) {
  const std::string name = Tagged("Victim");
  const std::string other = sandbox.Path("other");
  fs::create_directories(other);
  InstallProgram(Folder() + "/" + name);
  InstallProgram(other + "/" + name);
  InstallProgram(Folder() + "/" + name + ".bak");
  const pid_t victim = Spawn(Folder() + "/" + name, Folder());
  const pid_t deletedVictim = Spawn(other + "/" + name, other);
  const pid_t bystander = Spawn(Folder() + "/" + name + ".bak", Folder());
  started = {victim, deletedVictim, bystander};
  fs::remove(other + "/" + name);
  ASSERT_EQ(ImageNameOf(victim), name);
  ASSERT_EQ(ImageNameOf(deletedVictim), name);  // without " (deleted)"
  ASSERT_EQ(ImageNameOf(bystander), name + ".bak");
  WriteBatch({"taskkill /IM " + name + " /F"});

  EXPECT_EQ(Run(Batch(), name), 0);

  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(EndedByKill(victim));
  EXPECT_TRUE(EndedByKill(deletedVictim));
  EXPECT_TRUE(StillRunning(bystander));
}

TEST_F(BatchInterpreterTest, TaskKillSparesOtherUsersProcesses) {
  if (::getuid() != 0) GTEST_SKIP() << "needs the superuser to run a process as another user";
  const std::string name = Tagged("Victim");
  InstallProgram(Folder() + "/" + name);
  const int programFd = ::open((Folder() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(programFd, 0);
  const pid_t otherUsers = ::fork();
  if (otherUsers == 0) {
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) ::fexecve(programFd, argv, environ);
    ::_exit(127);
  }
  ::close(programFd);
  started = {otherUsers};
  ASSERT_TRUE(WaitUntil([&] { return ImageNameOf(otherUsers) == name; }));
  WriteBatch({"taskkill /IM " + name + " /F"});

  EXPECT_EQ(Run(Batch(), name), 0);

  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(StillRunning(otherUsers));
}

}  // namespace
}  // namespace qy::platform
