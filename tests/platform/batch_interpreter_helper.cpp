// Stands in for the updater program in the interpreter's tests. Started with
// the interpreter's variable it runs the batch, as the updater's main does;
// otherwise it appends how it was started to "starts.log" in its current
// folder and waits to be ended (a minute at most).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/batch_interpreter.h"

namespace {

std::string ValueOf(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "-";
}

}  // namespace

int main(int argc, char**) {
  if (const char* batch = std::getenv(qy::platform::kRunBatchVariable)) {
    return qy::platform::RunBatchFile(batch);
  }
  char cwd[PATH_MAX] = {};
  if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  struct stat self {};
  ::stat("/proc/self/exe", &self);
  const std::string record = "pid=" + std::to_string(::getpid()) +
                             " size=" + std::to_string(self.st_size) +
                             " args=" + std::to_string(argc - 1) +
                             " no_batch=" + ValueOf(qy::platform::kNoBatchVariable) +
                             " run_batch=" + ValueOf(qy::platform::kRunBatchVariable) +
                             " batch_digest=" + ValueOf(qy::platform::kBatchDigestVariable) +
                             " cwd=" + cwd + "\n";
  const int fd = ::open("starts.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, record.data(), record.size());
    ::close(fd);
  }
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}
