#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/md5.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::FolderEntries;
using test::Md5sumOfBytes;
using test::RandomBytes;
using test::ReadFileBytes;
using test::Sandbox;
using test::SandboxTest;
namespace fs = std::filesystem;

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

using FileReplaceTest = SandboxTest;

TEST_F(FileReplaceTest, DestinationChangesOnlyAtCommit) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  TReplacementFile replacement(destination, TPermissions::NewFile);
  replacement.Stream().WriteBuffer("new content", 11);

  EXPECT_EQ(fs::path(replacement.TempName()).parent_path(), fs::path(destination).parent_path());
  EXPECT_NE(replacement.TempName(), destination);
  EXPECT_NE(replacement.TempName(), destination + ".bz2");
  EXPECT_EQ(ReadFileBytes(destination), "old");

  replacement.Commit();
  EXPECT_EQ(ReadFileBytes(destination), "new content");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
}

TEST_F(FileReplaceTest, TheStreamReadsBackAndDigestsWhatItsDescriptorWrote) {
  const std::string bytes = RandomBytes(3 << 20, 8);
  TReplacementFile replacement(sandbox.Path("big.bin"), TPermissions::NewFile);
  TFileStream& stream = replacement.Stream();
  stream.WriteBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(DigestToHex(DigestStream(stream)), Md5sumOfBytes(bytes));
  stream.SetPosition(0);
  EXPECT_TRUE(ReadToEnd(stream) == bytes);
  EXPECT_EQ(::fcntl(stream.Handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC)
      << "a program started meanwhile does not inherit it";
  replacement.Commit();
  EXPECT_TRUE(ReadFileBytes(sandbox.Path("big.bin")) == bytes);
}

TEST_F(FileReplaceTest, UncommittedReplacementLeavesNothingBehind) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Stream().WriteBuffer("half", 4);
    EXPECT_TRUE(Sandbox::Exists(replacement.TempName()));
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
}

// Someone puts a file of their own at the temporary name between the writes
// and the commit: it is neither committed nor deleted.
TEST_F(FileReplaceTest, AFileSwappedInUnderTheTemporaryNameIsNeverCommitted) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  const std::string intruder = sandbox.WriteFile("dir/intruder", "someone else's");
  std::string temporary;
  {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Stream().WriteBuffer("new", 3);
    temporary = replacement.TempName();
    fs::rename(intruder, temporary);
    EXPECT_THROW(replacement.Commit(), std::system_error);
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(ReadFileBytes(temporary), "someone else's");
}

TEST_F(FileReplaceTest, TwoReplacementsOfOneFileUseDifferentNames) {
  const std::string destination = sandbox.Path("file.dat");
  TReplacementFile first(destination, TPermissions::NewFile);
  TReplacementFile second(destination, TPermissions::NewFile);
  EXPECT_NE(first.TempName(), second.TempName());
}

TEST_F(FileReplaceTest, PermissionsAreKeptWhenAsked) {
  const std::string destination = sandbox.WriteFile("game.bin", "old");
  ::chmod(destination.c_str(), 0751);
  ReplaceFileContents(destination, "new", TPermissions::KeepDestination);
  EXPECT_EQ(ModeOf(destination), 0751u);
  EXPECT_EQ(ReadFileBytes(destination), "new");
}

TEST_F(FileReplaceTest, NewFileGetsTheModeOfAnyNewFile) {
  const mode_t saved = ::umask(022);
  const std::string kept = sandbox.WriteFile("kept.bin", "old");
  ::chmod(kept.c_str(), 0700);
  ReplaceFileContents(kept, "new", TPermissions::NewFile);
  ReplaceFileContents(sandbox.Path("fresh.bin"), "fresh", TPermissions::KeepDestination);
  ::umask(saved);
  EXPECT_EQ(ModeOf(kept), 0644u);
  EXPECT_EQ(ModeOf(sandbox.Path("fresh.bin")), 0644u);
  EXPECT_EQ(ReadFileBytes(sandbox.Path("fresh.bin")), "fresh");
}

TEST_F(FileReplaceTest, DestinationThatCannotBeReplacedRaisesAndStaysAsItWas) {
  fs::create_directories(sandbox.Path("taken/inner"));
  {
    TReplacementFile replacement(sandbox.Path("taken"), TPermissions::NewFile);
    replacement.Stream().WriteBuffer("x", 1);
    EXPECT_THROW(replacement.Commit(), std::system_error);
  }
  EXPECT_TRUE(fs::is_directory(sandbox.Path("taken/inner")));
  EXPECT_EQ(FolderEntries(sandbox.Root().string()), (std::vector<std::string>{"home", "hosts", "taken"}));
}

TEST_F(FileReplaceTest, MissingFolderRaisesAtOnce) {
  try {
    TReplacementFile replacement(sandbox.Path("no/such/file"), TPermissions::NewFile);
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST_F(FileReplaceTest, AFileInTheCurrentFolderIsReplacedThere) {
  sandbox.WriteFile("here.txt", "old");
  ReplaceFileContents("here.txt", "new", TPermissions::NewFile);
  EXPECT_EQ(ReadFileBytes(sandbox.Path("here.txt")), "new");
  EXPECT_EQ(FolderEntries(sandbox.Root().string()), (std::vector<std::string>{"here.txt", "home", "hosts"}));
}

}  // namespace
}  // namespace qy
