/*
 * Checks how TFoldersBeneath reaches folders under a root by relative path. Names on the way that
 * are links or files fail with ENOTDIR, and paths with "..", an empty part or "." fail with
 * EINVAL, all thrown as std::system_error. The fixture puts links to the sandbox's outside folder
 * at two depths, and tests check that outside still holds only keep, so nothing went through a
 * link. Folder's second argument decides whether missing folders are made. Its result's Path() is
 * joined with file names, and KnownName turns such a path back into the folder's real name.
 */
#include "platform/folders_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy::platform {
namespace {

using test::ReadFileBytes;
using test::SandboxTest;
using test::WriteFileBytes;
namespace fs = std::filesystem;

class FoldersBeneathTest : public SandboxTest {
 protected:
  // root is declared before folders, so it is already set when folders is built from it.
  FoldersBeneathTest() : root(sandbox.Path("root")), folders(root) {
    fs::create_directories(root + "/real/sub");
    WriteFileBytes(sandbox.Path("outside/keep"), "outside");
    fs::create_symlink(sandbox.Path("outside"), root + "/link");
    fs::create_symlink(sandbox.Path("outside"), root + "/real/link");
    WriteFileBytes(root + "/file", "a file");
  }
  std::string root;
  TFoldersBeneath folders;
};

TEST_F(FoldersBeneathTest, NamesOnTheWayThatAreNoFoldersAreNeverGoneThrough) {
  struct Case {
    const char* relative;
    int error;  // ENOTDIR: also ELOOP, which some kernels give for a link
  };
  // "real/../real" and "real//sub" name existing folders, yet they are refused for the form of the
  // path alone.
  for (const Case& c : {Case{"link", ENOTDIR}, Case{"link/new", ENOTDIR}, Case{"real/link/deeper", ENOTDIR},
                        Case{"file", ENOTDIR}, Case{"file/x", ENOTDIR}, Case{"real/../real", EINVAL},
                        Case{"real//sub", EINVAL}, Case{".", EINVAL}}) {
    SCOPED_TRACE(c.relative);
    try {
      folders.Folder(c.relative, true);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      const int error = e.code().value() == ELOOP ? ENOTDIR : e.code().value();
      EXPECT_EQ(error, c.error) << e.what();
    }
  }
  // Although every case asked for missing folders to be made, outside still holds only keep.
  EXPECT_EQ(test::FolderEntries(sandbox.Path("outside")), std::vector<std::string>{"keep"});
}

TEST_F(FoldersBeneathTest, MissingFoldersAreMadeOnlyWhenAskedFor) {
  // Without creation, the missing part throws and leaves nothing behind. With it, both a and b are
  // made.
  EXPECT_THROW(folders.Folder("real/a/b", false), std::system_error);
  EXPECT_FALSE(fs::exists(root + "/real/a"));
  const auto made = folders.Folder("real/a/b", true);
  EXPECT_TRUE(fs::is_directory(root + "/real/a/b"));
  WriteFileBytes(made->Path() + "/f.dat", "in b");
  EXPECT_EQ(ReadFileBytes(root + "/real/a/b/f.dat"), "in b");
  // An empty relative path gives the root itself.
  EXPECT_EQ(ReadFileBytes(folders.Folder("", false)->Path() + "/file"), "a file");
}

// No root is the current folder; what a failure names stays relative to it.
TEST_F(FoldersBeneathTest, NoRootIsTheCurrentFolder) {
  TFoldersBeneath here{""};
  EXPECT_TRUE(fs::is_directory(here.Folder("root/real", false)->Path() + "/sub"));
  try {
    here.Folder("root/missing", false);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("cannot open the folder root/missing"), std::string::npos)
        << e.what();
  }
}

// The name handed out stays the folder that was reached, even when a link
// takes the folder's place afterwards.
TEST_F(FoldersBeneathTest, AFolderFoundStaysTheOneWrittenIntoWhateverTakesItsPlace) {
  const auto sub = folders.Folder("real/sub", false);
  fs::rename(root + "/real/sub", root + "/real/moved");
  fs::create_symlink(sandbox.Path("outside"), root + "/real/sub");
  WriteFileBytes(sub->Path() + "/new.dat", "new");
  EXPECT_EQ(ReadFileBytes(root + "/real/moved/new.dat"), "new");
  EXPECT_EQ(test::FolderEntries(sandbox.Path("outside")), std::vector<std::string>{"keep"});
}

// What a person is told names the folder itself, never its descriptor.
TEST_F(FoldersBeneathTest, APathThroughAFoldersDescriptorIsKnownByTheFoldersName) {
  const auto sub = folders.Folder("real/sub", false);
  const std::string real = fs::canonical(root + "/real/sub").string();
  // The descriptor part is replaced by the folder's canonical path, so the expected value is
  // canonical too, which resolves any links in the sandbox's own path.
  EXPECT_EQ(KnownName(sub->Path() + "/a.dat.bz2"), real + "/a.dat.bz2");
  EXPECT_EQ(KnownName(sub->Path()), real);
  // Paths that do not go through a handed-out folder come back unchanged, including one through a
  // descriptor number that is not open.
  for (const std::string other : {std::string("/tmp/x"), std::string("relative/y"), std::string("/proc/self/fd/999999/z")})
    EXPECT_EQ(KnownName(other), other);
}

}  // namespace
}  // namespace qy::platform
