/*
 * Exercises TReplacementFile and ReplaceFileContents in a sandbox. Content is written to a
 * temporary file beside the destination and appears under the destination name only at Commit. An
 * uncommitted or failed replacement must leave no temporary behind. TPermissions chooses between
 * keeping the destination's mode and the mode of any new file.
 */
#include "platform/file_replace.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "fixtures/sandbox.h"

namespace qy::platform {
namespace {

using test::Sandbox;
using test::SandboxTest;
namespace fs = std::filesystem;

// The 07777 mask keeps the setuid, setgid and sticky bits along with the permission bits, and
// drops the file type.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sorting makes the listing independent of directory order, so a leftover temporary shows up as an
// extra name.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using FileReplaceTest = SandboxTest;

TEST_F(FileReplaceTest, DestinationChangesOnlyAtCommit) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  TReplacementFile replacement(destination, TPermissions::NewFile);
  replacement.Write("new content", 11);

  EXPECT_EQ(fs::path(replacement.TempName()).parent_path(), fs::path(destination).parent_path());
  EXPECT_NE(replacement.TempName(), destination);
  EXPECT_NE(replacement.TempName(), destination + ".bz2");
  EXPECT_EQ(Sandbox::ReadFile(destination), "old");

  replacement.Commit();
  EXPECT_EQ(Sandbox::ReadFile(destination), "new content");
  EXPECT_EQ(Entries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
}

TEST_F(FileReplaceTest, UncommittedReplacementLeavesNothingBehind) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Write("half", 4);
    EXPECT_TRUE(Sandbox::Exists(replacement.TempName()));
  }
  EXPECT_EQ(Sandbox::ReadFile(destination), "old");
  EXPECT_EQ(Entries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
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
  EXPECT_EQ(Sandbox::ReadFile(destination), "new");
}

TEST_F(FileReplaceTest, NewFileGetsTheModeOfAnyNewFile) {
  // With a umask of 022 the expected mode is 0644. The replaced file drops its 0700 under NewFile,
  // and KeepDestination with no existing file gets 0644 too.
  const mode_t saved = ::umask(022);
  const std::string kept = sandbox.WriteFile("kept.bin", "old");
  ::chmod(kept.c_str(), 0700);
  ReplaceFileContents(kept, "new", TPermissions::NewFile);
  ReplaceFileContents(sandbox.Path("fresh.bin"), "fresh", TPermissions::KeepDestination);
  ::umask(saved);
  EXPECT_EQ(ModeOf(kept), 0644u);
  EXPECT_EQ(ModeOf(sandbox.Path("fresh.bin")), 0644u);
  EXPECT_EQ(Sandbox::ReadFile(sandbox.Path("fresh.bin")), "fresh");
}

TEST_F(FileReplaceTest, DestinationThatCannotBeReplacedRaisesAndStaysAsItWas) {
  fs::create_directories(sandbox.Path("taken/inner"));
  {
    // A folder with content at the destination name makes Commit throw. Leaving this scope must
    // still remove the temporary, so the root lists only its earlier entries.
    TReplacementFile replacement(sandbox.Path("taken"), TPermissions::NewFile);
    replacement.Write("x", 1);
    EXPECT_THROW(replacement.Commit(), std::system_error);
  }
  EXPECT_TRUE(fs::is_directory(sandbox.Path("taken/inner")));
  EXPECT_EQ(Entries(sandbox.Root()), (std::vector<std::string>{"home", "hosts", "taken"}));
}

TEST_F(FileReplaceTest, MissingFolderRaisesAtOnce) {
  try {
    TReplacementFile replacement(sandbox.Path("no/such/file"), TPermissions::NewFile);
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST_F(FileReplaceTest, ReadOnlyFilesAreNotWritableEvenForTheSuperuser) {
  const std::string file = sandbox.WriteFile("f", "x");
  EXPECT_TRUE(IsWritableFile(file));
  ::chmod(file.c_str(), 0444);
  EXPECT_FALSE(IsWritableFile(file));
  EXPECT_FALSE(IsWritableFile(sandbox.Path("missing")));
}

}  // namespace
}  // namespace qy::platform
