#include "platform/thread.h"

#include "platform/main_thread_calls.h"

#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qy::platform {

namespace {

// The threads that Resume started and nobody has joined yet. A thread is
// joined, never detached, so that its end can be waited for whole.
class TWorkerThreads {
 public:
  void Add(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
    std::list<TWorker> gone;
    {
      std::lock_guard lock(mutex_);
      // Those whose run has ended are at most finishing their teardown.
      for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->ended->load()) gone.splice(gone.end(), workers_, it);
        it = next;
      }
      workers_.push_back(TWorker{std::move(thread), std::move(ended)});
    }
    for (TWorker& worker : gone) worker.thread.join();
  }

  void JoinAll() {
    std::list<TWorker> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(workers_);
    }
    for (TWorker& worker : all) worker.thread.join();
  }

 private:
  struct TWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;  // set as the thread's body returns
  };
  std::mutex mutex_;
  std::list<TWorker> workers_;
};

// Never destroyed: a thread that nobody waited for stays out of the exit.
TWorkerThreads& Workers() {
  static TWorkerThreads* const workers = new TWorkerThreads;
  return *workers;
}

}  // namespace

TThread::TThread() : control_(std::make_shared<TRunControl>()) {}

TThread::~TThread() = default;

void TThread::Resume() {
  if (started_) return;
  std::shared_ptr<TThread> self = weak_from_this().lock();
  if (!self) throw std::logic_error("a thread is started only while a std::shared_ptr holds it");
  started_ = true;
  // The worker holds the only reference that counts: nobody waits for the
  // run, only the process's end waits for the thread (see 6).
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread(Run, std::move(self), ended);
  Workers().Add(std::move(thread), std::move(ended));
}

void TThread::Run(std::shared_ptr<TThread> self, std::shared_ptr<std::atomic<bool>> ended) {
  {
    const std::shared_ptr<TRunControl> control = self->control_;
    std::exception_ptr fatal;
    try {
      self->Execute();
    } catch (...) {
      fatal = std::current_exception();  // every error ends the run; the control keeps it
    }
    self.reset();  // frees the thread unless its creator still holds it
    control->Finish(std::move(fatal));
  }
  ended->store(true);
}

void TThread::Synchronize(const std::function<void()>& method) {
  MainThreadCalls().Call(method);
}

void TThread::WaitForWorkerThreads() { Workers().JoinAll(); }

}  // namespace qy::platform
