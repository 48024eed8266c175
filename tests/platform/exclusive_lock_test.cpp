/*
 * Checks TakeExclusiveLock on real files: the first taker creates the file with its folders and
 * holds it, a second opening is refused and gets no descriptor until the holder's file is closed,
 * and a symlink or folder at the path is refused without touching its target.
 */
#include "platform/exclusive_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy::platform {
namespace {

using test::SandboxTest;

TEST_F(SandboxTest, OneHolderAtATimeUntilItLetsGo) {
  const std::string path = sandbox.Path("state/locks/a.lock");
  TExclusiveLock first = TakeExclusiveLock(path);
  ASSERT_EQ(first.State, TLockState::Held) << "made with its folders";
  struct stat facts {};
  ASSERT_EQ(::stat(path.c_str(), &facts), 0);
  // Masking with 0777 keeps only the permission bits, so the file type bits in st_mode do not
  // affect the comparison.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(::fcntl(first.File.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "a started program never keeps it";

  // flock belongs to the open file: a second opening is another holder.
  TExclusiveLock second = TakeExclusiveLock(path);
  EXPECT_EQ(second.State, TLockState::HeldElsewhere);
  EXPECT_FALSE(second.File.IsOpen());

  // Closing the holder's descriptor is all it takes to release the lock, so the same path can be
  // locked again at once.
  first.File.Close();
  EXPECT_EQ(TakeExclusiveLock(path).State, TLockState::Held);
}

TEST_F(SandboxTest, ALinkOrAFolderAtTheNameIsNoLock) {
  const std::string target = sandbox.WriteFile("target.txt", "x");
  const std::string link = sandbox.Path("link.lock");
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(TakeExclusiveLock(link).State, TLockState::Unavailable);
  std::filesystem::create_directories(sandbox.Path("folder.lock"));
  EXPECT_EQ(TakeExclusiveLock(sandbox.Path("folder.lock")).State, TLockState::Unavailable);
  EXPECT_EQ(test::ReadFileBytes(target), "x");
}

}  // namespace
}  // namespace qy::platform
