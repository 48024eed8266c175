#include "platform/thread.h"

#include <deque>

namespace qy::platform {

namespace {

// The thread that ran the program's static initialisation: the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

struct TSyncCall {
  const std::function<void()>* method = nullptr;
  bool done = false;
  std::exception_ptr error;
};

struct TSyncQueue {
  std::mutex mutex;
  std::condition_variable ran;
  std::deque<TSyncCall*> waiting;
  std::function<void()> wake;
};

TSyncQueue& SyncQueue() {
  static TSyncQueue queue;
  return queue;
}

}  // namespace

// ---- TThreadEnd ----

void TThreadEnd::Wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return finished_; });
}

bool TThreadEnd::WaitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return finished_; });
}

bool TThreadEnd::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::exception_ptr TThreadEnd::FatalException() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

std::string TThreadEnd::FatalMessage() const {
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

void TThreadEnd::Finish(std::exception_ptr fatal) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    fatal_ = std::move(fatal);
  }
  changed_.notify_all();
}

// ---- TThread ----

TThread::TThread() : end_(std::make_shared<TThreadEnd>()) {}

TThread::~TThread() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::Resume() {
  if (started_) return;
  started_ = true;
  // The choice is fixed here, so that the running thread never reads a field
  // that the creator might still be writing.
  if (freeOnTerminate_) {
    std::thread(Run, this, end_).detach();
  } else {
    thread_ = std::thread(Run, this, end_);
  }
}

void TThread::Run(TThread* self, std::shared_ptr<TThreadEnd> end) {
  const bool freeAtEnd = self->freeOnTerminate_;
  std::exception_ptr fatal;
  try {
    self->Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  if (freeAtEnd) delete self;
  end->Finish(std::move(fatal));
}

void TThread::Synchronize(const std::function<void()>& method) {
  if (std::this_thread::get_id() == kMainThread) {
    method();
    return;
  }
  TSyncQueue& queue = SyncQueue();
  TSyncCall call;
  call.method = &method;
  std::function<void()> wake;
  {
    std::lock_guard lock(queue.mutex);
    queue.waiting.push_back(&call);
    wake = queue.wake;
  }
  if (wake) wake();
  std::unique_lock lock(queue.mutex);
  queue.ran.wait(lock, [&call] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

bool TThread::CheckSynchronize() {
  TSyncQueue& queue = SyncQueue();
  std::deque<TSyncCall*> calls;
  {
    std::lock_guard lock(queue.mutex);
    calls.swap(queue.waiting);
  }
  for (TSyncCall* call : calls) {
    std::exception_ptr error;
    try {
      (*call->method)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(queue.mutex);
    call->error = error;
    call->done = true;
  }
  if (!calls.empty()) queue.ran.notify_all();
  return !calls.empty();
}

void TThread::SetWakeMainThread(std::function<void()> wake) {
  TSyncQueue& queue = SyncQueue();
  std::lock_guard lock(queue.mutex);
  queue.wake = std::move(wake);
}

}  // namespace qy::platform
