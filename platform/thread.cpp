#include "platform/thread.h"

#include <stdexcept>
#include <thread>

namespace qy::platform {

TThread::TThread() : control_(std::make_shared<TRunControl>()) {}

TThread::~TThread() = default;

void TThread::Resume() {
  if (started_) return;
  std::shared_ptr<TThread> self = weak_from_this().lock();
  if (!self) throw std::logic_error("a thread is started only while a std::shared_ptr holds it");
  started_ = true;
  // The worker holds the only reference that counts: the thread is never
  // joined, it ends by itself.
  std::thread(Run, std::move(self)).detach();
}

void TThread::Run(std::shared_ptr<TThread> self) {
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

void TThread::Synchronize(const std::function<void()>& method) {
  MainThreadCalls().Call(method);
}

}  // namespace qy::platform
