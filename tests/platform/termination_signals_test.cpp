/*
 * Checks that SIGTERM and SIGINT raised in the process arrive as readable data on one descriptor
 * instead of ending the test, and that TakeTerminationSignals drains it and returns how many came.
 */
#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace qy::platform {
namespace {

// Returns true only if poll reports the one entry ready within waitMs. A wait of 0 makes the check
// non-blocking.
bool Readable(int fd, int waitMs) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, waitMs) == 1;
}

TEST(TerminationSignalsTest, SignalsBecomeBytesInsteadOfTheEnd) {
  const int fd = TerminationSignalDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(TerminationSignalDescriptor(), fd);
  EXPECT_FALSE(Readable(fd, 0));

  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(Readable(fd, 1000));
  EXPECT_EQ(TakeTerminationSignals(fd), 1);
  EXPECT_FALSE(Readable(fd, 0));

  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(Readable(fd, 1000));
  EXPECT_EQ(TakeTerminationSignals(fd), 2);
  EXPECT_EQ(TakeTerminationSignals(fd), 0);
}

}  // namespace
}  // namespace qy::platform
