// The command interpreter for the system's batch files ("Update.bat"): it runs
// a batch as a process of its own, in the folder where the batch lies.
//
// The updater program doubles as the interpreter, so nothing else has to ship.
// Its main checks the environment first thing:
//
//   if (const char* batch = std::getenv(qy::platform::kRunBatchVariable))
//     return qy::platform::RunBatchFile(batch);
//
// and an updater whose environment has kNoBatchVariable set starts no batch.
// StartBatchInterpreter starts the updater program that way.
//
// The interpreter carries out only the batch that the updater wrote for this
// update: the writer's digest of the batch (platform/batch_digest.h) comes in
// kBatchDigestVariable, and a batch whose bytes have another digest is not
// carried out at all. Before the first line, every line is checked: it must
// be, byte for byte, one of the lines that the writer writes for the
// program's own name in the batch's folder (platform/batch_command.h); a batch
// with any other line is refused whole. The program's name is the base name
// of the interpreter's own program file: the updater is its own interpreter.
//
// What the lines do:
//   @echo off                   nothing (no command is ever shown)
//   taskkill /IM name /F        kills this user's processes whose program file
//                               is named name (never the interpreter) and waits
//                               until they are gone
//   ping 127.0.0.1 -n 3 > nul   waits two seconds
//   del "folder/name"           deletes the file; a missing one is no error
//   rename name.New name        gives the new program the program's name;
//                               the name must not exist
//   start name                  starts the program name of the batch's folder,
//                               detached, in that folder, without arguments and
//                               without the interpreter's variables
// Every name is a plain name in the batch's folder.
//
// One change over the batch's literal order: a "del" of a file that a later
// "rename" replaces is left to that rename, which replaces the file at once,
// so a whole program stands at its name at every moment; the new program takes
// the old one's mode bits. When that swap fails, the old program is still
// there, and the following "start" runs it with kNoBatchVariable=1: it does not
// start a batch again, so there is no loop.
//
// Test hook: with kPauseBeforeVariable set to a line number of the batch, the
// interpreter stops itself (SIGSTOP) just before it carries out that line, so
// that a test can end it there. Unset, as in every normal run, it does nothing;
// a program that "start" runs never gets it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace qy::platform {

// Its value is the path of the batch file that the started program runs.
inline constexpr char kRunBatchVariable[] = "QY_RUN_BATCH";
// Its value is the writer's digest of that batch (BatchDigest of its bytes).
inline constexpr char kBatchDigestVariable[] = "QY_RUN_BATCH_DIGEST";
// Set to "1" for a program started again after a failed swap.
inline constexpr char kNoBatchVariable[] = "QY_NO_BATCH";
// Test hook only: the line number before which the interpreter stops itself.
inline constexpr char kPauseBeforeVariable[] = "QY_BATCH_PAUSE_BEFORE";

struct TBatchRunOptions {
  // The writer's digest of the batch; a batch with another one is not run.
  std::string digest;
  // The name of the program whose batch it is; empty: the base name of this
  // process's program file.
  std::string programName;
  // The pause of "ping"; by default the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> wait;
  // Where failures and unknown lines are reported.
  std::ostream* errors = nullptr;  // standard error when null
  // How long "taskkill" waits for the killed processes to be gone.
  std::chrono::milliseconds killPatience{5000};
  // The test hook: stops (SIGSTOP) before the line of this number; 0: never.
  std::size_t pauseBeforeLine = 0;
};

// Runs the batch file's lines in order. Returns 0 when every line was done,
// 1 otherwise (the batch unreadable or refused included). The first form
// takes the digest from kBatchDigestVariable, and pauseBeforeLine from
// kPauseBeforeVariable when that is set.
int RunBatchFile(const std::string& path);
int RunBatchFile(const std::string& path, const TBatchRunOptions& options);

// Starts programFile as the interpreter of the batch: kRunBatchVariable set to
// the batch's absolute path and kBatchDigestVariable to digest, the writer's
// digest of it, the batch's folder as its current folder, in a process group
// of its own, not waited for. Returns false when it could not be started.
bool StartBatchInterpreter(const std::string& programFile, const std::string& batchPath,
                           const std::string& digest);

}  // namespace qy::platform
