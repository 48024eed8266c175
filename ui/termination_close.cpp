#include "ui/termination_close.h"

#include "platform/termination_signals.h"

namespace qy::ui {

std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(QWidget& window) {
  const int signalPipe = platform::TerminationSignalDescriptor();
  if (signalPipe < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [signalPipe, &window] {
    platform::TakeTerminationSignals(signalPipe);
    window.close();
  });
  return notifier;
}

}  // namespace qy::ui
