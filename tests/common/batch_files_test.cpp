/*
 * Tests the two batch writers, WriteRestartBat and WriteSelfUpdateBat. Both write Update.bat into
 * the current folder with CRLF line ends and return its path and a digest of its bytes.
 * RestartLines and SwapLines give the exact text expected. The restart batch kills the program,
 * waits, starts it again and deletes itself. The swap batch also deletes files.lst and the old
 * program and renames the .New file over it, and it is chosen only when a regular file named
 * exe.New exists. Other tests cover rewriting, failed creation and writes, a symbolic link at the
 * name, and a current folder that is gone.
 */
#include "common/batch_files.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "platform/batch_digest.h"

namespace qy {
namespace {

namespace fs = std::filesystem;

class BatchFiles : public test::SandboxTest {
 protected:
  // Uses the sandbox root as the current folder; canonical gives the resolved form in which the
  // writer's absolute paths are expected.
  std::string CurDir() const { return fs::canonical(sandbox.Root()).string(); }
  // The file is read as raw bytes, so the CRLF line ends are compared exactly.
  std::string Batch() const { return test::ReadFileBytes(CurDir() + "/Update.bat"); }

  static std::string RestartLines(const std::string& exe) {
    return "@echo off\r\n"
           "taskkill /IM " + exe + " /F\r\n"
           "ping 127.0.0.1 -n 3 > nul\r\n"
           "start " + exe + "\r\n"
           "del \"Update.bat\"\r\n";
  }
  // The deletes use absolute paths under CurDir, while rename and start use bare names that depend
  // on the batch running in that folder.
  std::string SwapLines(const std::string& exe) const {
    return "@echo off\r\n"
           "taskkill /IM " + exe + " /F\r\n"
           "ping 127.0.0.1 -n 3 > nul\r\n"
           "del \"" + CurDir() + "/files.lst\"\r\n"
           "del \"" + CurDir() + "/" + exe + "\"\r\n"
           "rename " + exe + ".New " + exe + "\r\n"
           "start " + exe + "\r\n"
           "del \"Update.bat\"\r\n";
  }
};

TEST_F(BatchFiles, RestartBatEndsAndStartsTheUpdater) {
  // The name with spaces goes into taskkill, rename and start unquoted, and the expected text
  // fixes that.
  for (const std::string exe : {"QeUpdater.exe", "My Game Updater.exe"}) {
    // A .New file does not change the restart batch.
    sandbox.WriteFile(exe + ".New", "a new program is no concern of the restart");
    WriteRestartBat(exe);
    EXPECT_EQ(Batch(), RestartLines(exe)) << exe;
  }
}

TEST_F(BatchFiles, SelfUpdateBatSwapsOnlyWhenTheNewProgramIsThere) {
  for (const std::string exe : {"QeUpdater.exe", "My Game Updater.exe"}) {
    const std::string newProgram = sandbox.Path(exe + ".New");
    // The .New file is removed first, so the first write in each round sees no new program.
    fs::remove(newProgram);
    WriteSelfUpdateBat(exe);
    EXPECT_EQ(Batch(), RestartLines(exe)) << exe << " without .New";

    sandbox.WriteFile(exe + ".New", "new program");
    WriteSelfUpdateBat(exe);
    EXPECT_EQ(Batch(), SwapLines(exe)) << exe << " with .New";
  }
}

// What the interpreter is handed: the batch's path and the digest of the
// bytes that were written, which tells them from any others.
TEST_F(BatchFiles, TheWrittenBatchIsToldByItsPathAndTheDigestOfItsBytes) {
  sandbox.WriteFile("QeUpdater.exe.New", "new program");
  const TWrittenBatch swap = WriteSelfUpdateBat("QeUpdater.exe");
  EXPECT_EQ(swap.path, CurDir() + "/Update.bat");
  // The digest is compared with the digest of the expected text, so it covers exactly the bytes
  // that were written.
  EXPECT_EQ(swap.digest, platform::BatchDigest(SwapLines("QeUpdater.exe")));
  const TWrittenBatch restart = WriteRestartBat("QeUpdater.exe");
  EXPECT_EQ(restart.path, CurDir() + "/Update.bat");
  EXPECT_EQ(restart.digest, platform::BatchDigest(RestartLines("QeUpdater.exe")));
  EXPECT_NE(restart.digest, swap.digest);
  // A fixed value for a three-byte input pins which hash BatchDigest computes.
  EXPECT_EQ(platform::BatchDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(BatchFiles, AFolderNamedLikeTheNewProgramIsNoNewProgram) {
  fs::create_directory(sandbox.Path("QeUpdater.exe.New"));
  WriteSelfUpdateBat("QeUpdater.exe");
  EXPECT_EQ(Batch(), RestartLines("QeUpdater.exe"));
}

// The shorter restart text must replace the longer swap text completely, with no swap lines left
// at the end.
TEST_F(BatchFiles, WritingAgainLeavesOnlyTheSecondFile) {
  sandbox.WriteFile("QeUpdater.exe.New", "new program");
  WriteSelfUpdateBat("QeUpdater.exe");
  ASSERT_EQ(Batch(), SwapLines("QeUpdater.exe"));
  WriteRestartBat("QeUpdater.exe");
  EXPECT_EQ(Batch(), RestartLines("QeUpdater.exe"));
}

TEST_F(BatchFiles, IsWrittenInTheCurrentFolder) {
  fs::create_directories(sandbox.Path("client dir"));
  // The current folder becomes a subfolder whose name has a space, and the batch must follow it
  // there.
  fs::current_path(sandbox.Path("client dir"));
  sandbox.WriteFile("client dir/Up.exe.New", "new");
  WriteSelfUpdateBat("Up.exe");
  const std::string inner = fs::canonical(sandbox.Path("client dir")).string();
  EXPECT_EQ(test::ReadFileBytes(inner + "/Update.bat"),
            "@echo off\r\ntaskkill /IM Up.exe /F\r\nping 127.0.0.1 -n 3 > nul\r\n"
            "del \"" + inner + "/files.lst\"\r\ndel \"" + inner + "/Up.exe\"\r\n"
            "rename Up.exe.New Up.exe\r\nstart Up.exe\r\ndel \"Update.bat\"\r\n");
  // Nothing is written at the sandbox root.
  EXPECT_FALSE(test::Sandbox::Exists(sandbox.Path("Update.bat")));
}

TEST_F(BatchFiles, AFileThatCannotBeCreatedRaises) {
  // A directory at the name makes creation fail, and the message gives the full path and the
  // system's reason.
  fs::create_directory(sandbox.Path("Update.bat"));
  const std::string expected =
      "Cannot create file \"" + CurDir() + "/Update.bat\". Is a directory";
  for (auto write : {&WriteSelfUpdateBat, &WriteRestartBat}) {
    test::ExpectErrorText<EFCreateError>([&] { write("QeUpdater.exe"); }, expected);
  }
}

TEST_F(BatchFiles, AWriteThatFailsRaisesAndLeavesTheEarlierBatchWhole) {
  sandbox.WriteFile("Update.bat", "earlier batch");
  // A disk that takes only the first line.
  const test::TFileSizeLimit limit(16);
  for (auto write : {&WriteSelfUpdateBat, &WriteRestartBat}) {
    test::ExpectErrorText<EWriteError>([&] { write("QeUpdater.exe"); }, "Stream write error");
  }
  // The earlier batch is still whole, so a failed write does not leave a partial batch at the
  // name.
  EXPECT_EQ(Batch(), "earlier batch");
  // The folder holds only Update.bat and the listing's home and hosts entries, so no partial file
  // stays beside it.
  EXPECT_EQ(test::FolderEntries(CurDir()), (std::vector<std::string>{"Update.bat", "home", "hosts"}));
}

// A link that someone placed at the name is replaced by the batch; what it
// leads to is never written.
TEST_F(BatchFiles, ALinkAtTheNameIsReplacedNotFollowed) {
  const std::string outside = sandbox.WriteFile("outside/target.txt", "not the batch's");
  for (auto write : {&WriteSelfUpdateBat, &WriteRestartBat}) {
    fs::remove(sandbox.Path("Update.bat"));
    // The link is made again in each round, because the previous write replaced it with a file.
    fs::create_symlink(outside, sandbox.Path("Update.bat"));
    write("QeUpdater.exe");
    EXPECT_FALSE(fs::is_symlink(sandbox.Path("Update.bat")));
    // No .New exists, so both writers produce the restart text.
    EXPECT_EQ(Batch(), RestartLines("QeUpdater.exe"));
    EXPECT_EQ(test::ReadFileBytes(outside), "not the batch's");
  }
}

TEST_F(BatchFiles, ACurrentFolderThatIsGoneRaises) {
  fs::create_directories(sandbox.Path("gone"));
  fs::current_path(sandbox.Path("gone"));
  // The current folder is removed while it is still current, so the writer has no folder to
  // resolve.
  fs::remove(sandbox.Path("gone"));
  test::ExpectErrorText<EInOutError>([&] { WriteRestartBat("QeUpdater.exe"); }, "I/O error 2");
}

}  // namespace
}  // namespace qy
