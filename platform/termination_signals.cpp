/*
 * Turns SIGTERM and SIGINT into bytes on a non-blocking pipe: the handler writes one byte per
 * signal to the write end, the read end is made once by a function-local static, and the main loop
 * drains it through TakeTerminationSignals.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qy::platform {

namespace {

int writeEnd = -1;

void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Nothing to do when it fails: a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

int MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  writeEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return ends[0];
}

}  // namespace

int TerminationSignalDescriptor() {
  static const int readEnd = MakePipe();
  return readEnd;
}

int TakeTerminationSignals(int descriptor) {
  int count = 0;
  char bytes[64];
  // With the non-blocking read end, the loop ends once the pipe is drained instead of blocking.
  for (ssize_t got; (got = ::read(descriptor, bytes, sizeof bytes)) > 0;) count += static_cast<int>(got);
  return count;
}

}  // namespace qy::platform
