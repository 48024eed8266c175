#include "platform/run_control.h"

namespace qy::platform {

void TRunControl::Wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return finished_; });
}

bool TRunControl::WaitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return finished_; });
}

bool TRunControl::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::exception_ptr TRunControl::FatalException() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

std::string TRunControl::FatalMessage() const {
  const std::exception_ptr fatal = FatalException();
  if (!fatal) return "";
  try {
    std::rethrow_exception(fatal);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void TRunControl::Finish(std::exception_ptr fatal) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    fatal_ = std::move(fatal);
  }
  changed_.notify_all();
}

}  // namespace qy::platform
