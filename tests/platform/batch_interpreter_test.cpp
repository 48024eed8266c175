#include "platform/batch_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/task_kill.h"

namespace qy::platform {
namespace {
using test::ReadFileBytes;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Sandbox;
using test::WaitUntil;

// Program names that this test process alone uses: tests run side by side, and
// "taskkill" must meet only the processes of the test that runs it.
std::string Tagged(const std::string& name) {
  return name + "-" + std::to_string(::getpid()) + ".exe";
}

std::string ReplaceTags(const std::string& text, const std::string& folder) {
  return ReplaceAll(ReplaceAll(text, "<F>", folder), "<T>", std::to_string(::getpid()));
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

  void WriteBatch(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += ReplaceTags(line, Folder()) + lineEnd;
    sandbox.WriteFile("client/Update.bat", text);
  }

  // Writes the batch as the updater does, in its folder.
  void WriteUpdaterBatch(const std::function<void(const std::string&)>& write,
                         const std::string& exeName) {
    const fs::path before = fs::current_path();
    fs::current_path(Folder());
    write(exeName);
    fs::current_path(before);
  }

  TBatchRunOptions Options() {
    TBatchRunOptions options;
    options.wait = [this](std::chrono::milliseconds pause) {
      waits.push_back(pause);
      if (duringWait) duringWait();
    };
    options.errors = &errors;
    return options;
  }

  int Run(const std::string& batch) { return RunBatchFile(batch, Options()); }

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
  std::string lineEnd = "\r\n";
};

const TLineCase kLineCases[] = {
    {"echo off does nothing", {{"a", "A"}}, {"@echo off"}, {{"a", "A"}}, {}, {}, 0},
    {"del of a quoted absolute path",
     {{"files.lst", "list"}, {"keep", "K"}},
     {"del \"<F>/files.lst\""},
     {{"keep", "K"}}, {}, {}, 0},
    {"del of a relative name in the batch's folder", {{"sub/x", "X"}, {"y", "Y"}},
     {"del \"sub/x\"", "del y"}, {}, {}, {}, 0},
    {"del of a missing file is no error", {{"a", "A"}}, {"del \"<F>/gone\""}, {{"a", "A"}}, {}, {}, 0},
    {"del leaves a folder alone", {{"sub/x", "X"}}, {"del \"<F>/sub\""}, {{"sub/x", "X"}}, {},
     {"line 1: cannot delete \"<F>/sub\": it is a folder"}, 1},
    {"a backslash is a character of the name", {{"a\\b", "X"}, {"b", "B"}}, {"del \"<F>/a\\b\""},
     {{"b", "B"}}, {}, {}, 0},
    {"rename gives a new name in the same folder", {{"a", "A"}}, {"rename a b"}, {{"b", "A"}}, {}, {}, 0},
    {"rename of a file in a subfolder keeps it there", {{"sub/a", "A"}}, {"rename sub/a b"},
     {{"sub/b", "A"}}, {}, {}, 0},
    {"rename never replaces a file", {{"a", "A"}, {"b", "B"}}, {"rename a b"},
     {{"a", "A"}, {"b", "B"}}, {}, {"line 1: cannot rename \"<F>/a\" to \"b\": File exists"}, 1},
    {"rename refuses a new name with a folder", {{"a", "A"}}, {"rename a sub/b"}, {{"a", "A"}}, {},
     {"line 1: cannot rename \"<F>/a\": the new name \"sub/b\" is not a bare name"}, 1},
    {"rename of unquoted names with spaces", {{"My Game.exe.New", "N"}},
     {"rename My Game.exe.New My Game.exe"}, {{"My Game.exe", "N"}}, {}, {}, 0},
    {"rename of quoted names", {{"a b", "A"}}, {"rename \"a b\" \"c d\""}, {{"c d", "A"}}, {}, {}, 0},
    {"rename of a missing file", {}, {"rename a b"}, {}, {},
     {"line 1: cannot rename: no file to rename in: a b"}, 1},
    {"ping waits a second less than its count", {},
     {"ping 127.0.0.1 -n 3 > nul", "ping 127.0.0.1 -n 1 > nul", "ping 127.0.0.1 -n 5 >nul"}, {},
     {2s, 0s, 4s}, {}, 0},
    {"command words and switches in any case, LF line ends", {{"a", "A"}, {"b", "B"}},
     {"@ECHO OFF", "DEL \"<F>/a\"", "Rename b c", "PING 127.0.0.1 -N 2 > NUL",
      "TaskKill /im Nobody-<T>.exe /f"},
     {{"c", "B"}}, {1s}, {}, 0, "\n"},
    {"unknown lines are reported and skipped", {{"a", "A"}},
     {"copy a b", "ping 10.0.0.1 -n 3 > nul", "ping 127.0.0.1 -n 0 > nul", "taskkill /IM a.exe",
      "echo on", "del \"a", "start", "del \"<F>/a\""},
     {}, {},
     {"line 1: unknown command, skipped: copy a b",
      "line 2: unknown command, skipped: ping 10.0.0.1 -n 3 > nul",
      "line 3: unknown command, skipped: ping 127.0.0.1 -n 0 > nul",
      "line 4: unknown command, skipped: taskkill /IM a.exe",
      "line 5: unknown command, skipped: echo on", "line 6: unknown command, skipped: del \"a",
      "line 7: unknown command, skipped: start"},
     1},
    {"blank lines keep the line numbers", {}, {"", "   ", "frobnicate"}, {}, {},
     {"line 3: unknown command, skipped: frobnicate"}, 1},
    {"start of a missing program", {}, {"start Missing.exe"}, {}, {},
     {"line 1: cannot start \"<F>/Missing.exe\""}, 1},
};

TEST_F(BatchInterpreterTest, LinesActOnTheBatchFolder) {
  for (const TLineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    for (const auto& [name, bytes] : c.before) sandbox.WriteFile("client/" + name, bytes);
    WriteBatch(c.lines, c.lineEnd);
    errors.str("");
    waits.clear();

    EXPECT_EQ(Run(Batch()), c.status);

    EXPECT_EQ(FilesIn(Folder()), c.after);
    EXPECT_EQ(waits, c.waits);
    std::string reported;
    for (const std::string& text : c.reported) reported += "Update.bat: " + ReplaceTags(text, Folder()) + "\n";
    EXPECT_EQ(errors.str(), reported);
  }
}

TEST_F(BatchInterpreterTest, PingWaitsOnTheClock) {
  WriteBatch({"ping 127.0.0.1 -n 2 > nul"});
  TBatchRunOptions options;
  options.errors = &errors;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunBatchFile(Batch(), options), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  std::cout << "ping -n 2 waited " << std::chrono::duration<double>(waited).count() << " s\n";
  EXPECT_GE(waited, 950ms);
  EXPECT_LT(waited, 1800ms);
}

TEST_F(BatchInterpreterTest, AnUnreadableBatchIsReported) {
  fs::create_directories(Folder() + "/Update.bat");
  EXPECT_EQ(Run(Batch()), 1);
  EXPECT_EQ(errors.str(), Batch() + ": not a regular file\n");
  errors.str("");
  EXPECT_EQ(Run(Folder() + "/Missing.bat"), 1);
  EXPECT_EQ(errors.str(), Folder() + "/Missing.bat: cannot open: No such file or directory\n");
}

TEST_F(BatchInterpreterTest, ABatchBeyondTheSizeLimitIsNotCarriedOut) {
  sandbox.WriteFile("client/Old.exe", "old");
  std::string text = "del \"" + Folder() + "/Old.exe\"\r\n";
  text += std::string(64 * 1024, '@');
  sandbox.WriteFile("client/Update.bat", text);
  EXPECT_EQ(Run(Batch()), 1);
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
    WriteBatch({"del \"<F>/Prog.exe\"", "ping 127.0.0.1 -n 2 > nul", "rename Prog.exe.New Prog.exe"});
    std::string seenDuringWait;
    duringWait = [&] { seenDuringWait = ReadFileBytes(Folder() + "/Prog.exe"); };
    errors.str("");

    EXPECT_EQ(Run(batch), 0);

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
    WriteUpdaterBatch(WriteSelfUpdateBat, exeName);
    {
      const test::ScopedVariable runBatch(kRunBatchVariable, Batch());
      errors.str("");
      waits.clear();

      EXPECT_EQ(Run(Batch()), 0);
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
  WriteUpdaterBatch(WriteSelfUpdateBat, exeName);
  EXPECT_FALSE(StartBatchInterpreter(Folder() + "/Missing.exe", Batch()));

  ASSERT_TRUE(StartBatchInterpreter(program, Batch()));  // from the sandbox root, not the folder

  EXPECT_TRUE(EndedByKill(running));
  EXPECT_TRUE(WaitUntil([&] { return !Sandbox::Exists(Batch()); }));
  const auto starts = AwaitStarts(Folder(), 2);
  Adopt(starts);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(ReadFileBytes(program), newBytes);
  EXPECT_EQ(starts[1].size, static_cast<long long>(newBytes.size()));
  EXPECT_EQ(starts[1].cwd, Folder());
  EXPECT_EQ(starts[1].runBatch, "-");
  EXPECT_EQ(starts[1].noBatch, "-");
}

// The new program is gone when the batch runs: the old one stays and is
// started once more, marked so that it starts no batch of its own.
TEST_F(BatchInterpreterTest, AFailedSwapRestartsTheOldProgramOnceMarked) {
  const std::string exeName = Tagged("QeUpdater");
  const std::string program = Folder() + "/" + exeName;
  const std::string oldBytes = InstallProgram(program);
  InstallProgram(program + ".New", "the new copy");
  const pid_t running = StartUpdater(program);
  WriteUpdaterBatch(WriteSelfUpdateBat, exeName);
  fs::remove(program + ".New");

  EXPECT_EQ(Run(Batch()), 1);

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
    WriteSelfUpdateBat(run.exeName);
    fs::current_path(before);
    bool interpreterStarted = false;
    {
      const test::ScopedVariable pauseBefore(kPauseBeforeVariable, line);
      interpreterStarted = StartBatchInterpreter(run.program, run.folder + "/Update.bat");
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
    WriteSelfUpdateBat(run.exeName);
    fs::current_path(before);
    ASSERT_TRUE(StartBatchInterpreter(run.program, run.folder + "/Update.bat"));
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

  EXPECT_EQ(Run(Batch()), 0);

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

  EXPECT_EQ(Run(Batch()), 0);

  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(StillRunning(otherUsers));
}

}  // namespace
}  // namespace qy::platform
