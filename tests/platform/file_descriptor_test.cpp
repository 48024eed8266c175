/*
 * Checks TFileDescriptor ownership by asking the kernel whether a raw number is still open. Each
 * test records the raw number first, then moves, closes or destroys the owner. It expects the
 * destructor and move assignment to close what they held, a moved-from owner to hold nothing, and
 * a repeated Close to succeed.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "fixtures/sandbox.h"

namespace qy::platform {
namespace {

using test::SandboxTest;

// fcntl with F_GETFD returns -1 when the number names no open descriptor in this process, so a
// closed number reads as false.
bool IsOpenHere(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST_F(SandboxTest, ADescriptorIsClosedWhenItsOwnerGoes) {
  const std::string path = sandbox.WriteFile("a.txt", "abc");
  int raw = -1;
  {
    const TFileDescriptor fd = OpenFile(path, O_RDONLY);
    ASSERT_TRUE(fd.IsOpen());
    raw = fd.Get();
    EXPECT_TRUE(IsOpenHere(raw));
    EXPECT_EQ(::fcntl(raw, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "never inherited by a started program";
  }
  // The number is checked only after its owner's scope ends, so the destructor is the only step
  // that could have closed it.
  EXPECT_FALSE(IsOpenHere(raw));
}

TEST_F(SandboxTest, OwnershipMovesAndTheOldOwnerHoldsNothing) {
  const std::string path = sandbox.WriteFile("a.txt", "abc");
  TFileDescriptor first = OpenFile(path, O_RDONLY);
  const int raw = first.Get();
  TFileDescriptor second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(second.Get(), raw);

  TFileDescriptor third = OpenFile(path, O_RDONLY);
  const int replaced = third.Get();
  third = std::move(second);
  EXPECT_EQ(third.Get(), raw);
  EXPECT_FALSE(IsOpenHere(replaced)) << "the descriptor it held before is closed";
  EXPECT_TRUE(IsOpenHere(raw));
}

TEST_F(SandboxTest, CloseClosesOnceAndReportsSuccess) {
  TFileDescriptor fd = OpenFile(sandbox.WriteFile("a.txt", "abc"), O_RDONLY);
  const int raw = fd.Get();
  EXPECT_TRUE(fd.Close());
  EXPECT_FALSE(fd.IsOpen());
  EXPECT_FALSE(IsOpenHere(raw));
  EXPECT_TRUE(fd.Close()) << "nothing left to close";
}

TEST_F(SandboxTest, AFileThatCannotBeOpenedGivesNoDescriptorAndTheReason) {
  const TFileDescriptor missing = OpenFile(sandbox.Path("none"), O_RDONLY);
  EXPECT_FALSE(missing.IsOpen());
  // errno is read right after each failing OpenFile call, so it still holds that open's reason,
  // for example ENOENT for a missing name and EEXIST for O_EXCL on an existing file.
  EXPECT_EQ(errno, ENOENT);
  const std::string taken = sandbox.WriteFile("taken", "");
  const TFileDescriptor exclusive = OpenFile(taken, O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_FALSE(exclusive.IsOpen());
  EXPECT_EQ(errno, EEXIST);
}

}  // namespace
}  // namespace qy::platform
