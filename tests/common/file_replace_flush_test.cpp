// The order in which a replacement reaches the disk, seen through the flush
// recorder in front of the C library's fsync, fdatasync and rename.
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_replace.h"
#include "fixtures/flush_recorder.h"
#include "fixtures/sandbox.h"
#include "platform/paths.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::FolderEntries;
using test::ReadFileBytes;

class ReplacementFlushTest : public test::SandboxTest {
 protected:
  // gCalls and gFlushFails belong to the flush recorder and are shared by all tests, so each test
  // starts with an empty record and with flushes succeeding.
  void SetUp() override {
    gCalls.clear();
    gFlushFails = false;
  }
  // A test that failed while gFlushFails was set would otherwise leave every later test's flushes
  // failing.
  void TearDown() override { gFlushFails = false; }
};

TEST_F(ReplacementFlushTest, TheContentIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  std::string temporary;
  {
    TReplacementFile replacement(destination, TPermissions::KeepDestination);
    replacement.Stream().WriteBuffer("new content", 11);
    temporary = platform::NamePart(replacement.TempName());
    // Clearing here keeps only the commit's own calls, not those made while creating and writing
    // the temporary.
    gCalls.clear();
    replacement.Commit();
  }
  // The temporary's content is flushed, then renamed over file.dat, then the folder "dir" is
  // flushed so that the rename itself is on disk.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"flush " + temporary, "rename " + temporary + " file.dat",
                                              "flush dir"}));
  EXPECT_EQ(ReadFileBytes(destination), "new content");
}

// One of a batch: renamed unflushed; the batch's one flush of the file
// system follows.
TEST_F(ReplacementFlushTest, ABatchFileIsRenamedUnflushedAndFlushedWithTheFileSystem) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  WriteReplacement(
      destination, TPermissions::NewFile, [](TFileStream& file) { file.WriteBuffer("new", 3); },
      TDurability::FlushedWithBatch);
  ASSERT_EQ(gCalls.size(), 1u);
  // rfind at position 0 tests a prefix: the single call is a rename of a ".file.dat." temporary,
  // with no flush before it.
  EXPECT_EQ(gCalls[0].rfind("rename .file.dat.", 0), 0u) << gCalls[0];
  EXPECT_EQ(ReadFileBytes(destination), "new");
  SyncFileSystemOf(sandbox.Path("dir"));
  EXPECT_EQ(gCalls.back(), "syncfs dir");
  gFlushFails = true;
  // A failing flush and a folder that does not exist both raise, rather than being passed over.
  EXPECT_THROW(SyncFileSystemOf(sandbox.Path("dir")), std::system_error);
  EXPECT_THROW(SyncFileSystemOf(sandbox.Path("absent")), std::system_error);
}

TEST_F(ReplacementFlushTest, AFlushThatFailsLeavesTheDestinationAsItWas) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  {
    TReplacementFile replacement(destination, TPermissions::KeepDestination);
    replacement.Stream().WriteBuffer("new content", 11);
    gFlushFails = true;
    try {
      replacement.Commit();
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      // The recorder's failed flush reports EIO, and Commit carries that code in its system_error.
      EXPECT_EQ(e.code().value(), EIO);
    }
    gFlushFails = false;
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
  // No recorded call starts with "rename", so the destination was never touched.
  for (const std::string& call : gCalls) EXPECT_NE(call.rfind("rename", 0), 0u) << call;
}

// Many replacements in a few folders: every content is flushed before its
// rename, and each folder once, when the syncs are asked for (and again only
// for folders added after that).
TEST_F(ReplacementFlushTest, FolderSyncsFlushEachFolderOnceAfterTheRenames) {
  const std::vector<std::string> destinations = {sandbox.Path("a/one.dat"), sandbox.Path("b/two.dat"),
                                                 sandbox.Path("a/three.dat")};
  std::vector<std::string> expected;
  TFolderSyncs folderSyncs;
  for (const std::string& destination : destinations) {
    test::WriteFileBytes(destination, "old");
    TReplacementFile replacement(destination, TPermissions::KeepDestination);
    replacement.Stream().WriteBuffer("new", 3);
    const std::string temporary = platform::NamePart(replacement.TempName());
    expected.push_back("flush " + temporary);
    expected.push_back("rename " + temporary + " " + platform::NamePart(destination));
    gCalls.clear();
    replacement.Commit(folderSyncs);
    // Each commit records just its own flush and rename, the last two expected entries; the folder
    // flushes wait for Sync.
    EXPECT_EQ(gCalls, (std::vector<std::string>(expected.end() - 2, expected.end())));
    EXPECT_EQ(ReadFileBytes(destination), "new");
  }
  gCalls.clear();
  folderSyncs.Sync();
  // Three files in two folders: "a" is flushed once even though it holds two replacements.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"flush a", "flush b"}));
  gCalls.clear();
  folderSyncs.Sync();
  EXPECT_EQ(gCalls, std::vector<std::string>{});
  // The trailing slash still names folder b, which is flushed again because it was added after the
  // last Sync.
  folderSyncs.Add(sandbox.Path("b/"));
  folderSyncs.Sync();
  EXPECT_EQ(gCalls, std::vector<std::string>{"flush b"});
}

}  // namespace
}  // namespace qy
