#include "platform/run_control.h"

#include <condition_variable>
#include <map>
#include <utility>

namespace qy::platform {

// The listeners of one control. The stop request runs them under the mutex,
// so that a subscription's cancel waits for a listener that is running.
struct TStopListeners {
  std::mutex mutex;
  bool stopped = false;
  std::uint64_t lastId = 0;
  std::map<std::uint64_t, std::function<void()>> byId;
};

TStopSubscription::TStopSubscription(TStopSubscription&& other) noexcept
    : listeners_(std::move(other.listeners_)), id_(std::exchange(other.id_, 0)) {}

TStopSubscription& TStopSubscription::operator=(TStopSubscription&& other) noexcept {
  if (this != &other) {
    Cancel();
    listeners_ = std::move(other.listeners_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void TStopSubscription::Cancel() {
  if (!listeners_) return;
  {
    std::lock_guard lock(listeners_->mutex);
    listeners_->byId.erase(id_);
  }
  listeners_.reset();
  id_ = 0;
}

struct TRunControl::TEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::exception_ptr fatal;
};

TRunControl::TRunControl() : listeners_(std::make_shared<TStopListeners>()), end_(std::make_unique<TEnd>()) {}

TRunControl::~TRunControl() = default;

void TRunControl::RequestStop() {
  if (stopRequested_.load()) return;
  std::lock_guard lock(listeners_->mutex);
  if (listeners_->stopped) return;
  listeners_->stopped = true;
  // Set under the lock: whoever sees the request and subscribes then finds
  // the listeners stopped, and its listener runs at once.
  stopRequested_.store(true);
  for (const auto& [id, listener] : listeners_->byId) listener();
  // A listener that has run has nothing more to hear.
  listeners_->byId.clear();
}

TStopSubscription TRunControl::OnStop(std::function<void()> listener) {
  {
    std::lock_guard lock(listeners_->mutex);
    if (!listeners_->stopped) {
      const std::uint64_t id = ++listeners_->lastId;
      listeners_->byId.emplace(id, std::move(listener));
      return TStopSubscription(listeners_, id);
    }
  }
  listener();
  return TStopSubscription();
}

void TRunControl::Wait() const {
  std::unique_lock lock(end_->mutex);
  end_->changed.wait(lock, [this] { return end_->finished; });
}

bool TRunControl::WaitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(end_->mutex);
  return end_->changed.wait_for(lock, limit, [this] { return end_->finished; });
}

bool TRunControl::Finished() const {
  std::lock_guard lock(end_->mutex);
  return end_->finished;
}

std::exception_ptr TRunControl::FatalException() const {
  std::lock_guard lock(end_->mutex);
  return end_->fatal;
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
    std::lock_guard lock(end_->mutex);
    end_->finished = true;
    end_->fatal = std::move(fatal);
  }
  end_->changed.notify_all();
}

}  // namespace qy::platform
