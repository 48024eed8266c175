/*
 * Turns termination signals into Qt events: a socket notifier on the platform's signal pipe fires
 * in whichever event loop runs. It drains the pending signals, sets a process-wide flag, closes
 * the modal windows, and queues the caller's close callback.
 */
#include "ui/termination_close.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include "platform/termination_signals.h"

namespace qy::ui {

namespace {

// Set by the notifier's handler and never cleared.
bool requested = false;

}  // namespace

bool TerminationRequested() { return requested; }

void CloseModalWindows() {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    // One that refuses to close would be asked for ever.
    if (QApplication::activeModalWidget() == modal) return;
  }
}

std::unique_ptr<QSocketNotifier> WatchTerminationSignals(std::function<void()> closeWindow) {
  const int signalPipe = platform::TerminationSignalDescriptor();
  if (signalPipe < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
  QSocketNotifier* const watch = notifier.get();
  // The notifier is the context of both the connection and the timer, so both end with it.
  QObject::connect(watch, &QSocketNotifier::activated, watch, [signalPipe, watch, closeWindow] {
    platform::TakeTerminationSignals(signalPipe);
    requested = true;
    CloseModalWindows();
    // After the closed dialogs' loops have unwound to the one that runs on.
    QTimer::singleShot(0, watch, closeWindow);
  });
  return notifier;
}

std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(QWidget& window) {
  // QPointer turns null when the window is destroyed first, and the close is then skipped.
  QPointer<QWidget> target(&window);
  return WatchTerminationSignals([target] {
    if (target) target->close();
  });
}

}  // namespace qy::ui
