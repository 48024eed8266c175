// SIGTERM and SIGINT close a program's main window as a close by the user
// does (its close handler runs, its state is saved), once the message loop
// runs; until then they wait in the signal pipe.
#pragma once

#include <QSocketNotifier>
#include <QWidget>
#include <memory>

namespace qy::ui {

// Watches the termination signals for as long as the returned notifier lives;
// nothing when the signal pipe cannot be made (the signals then keep their
// default action). The program catches the signals earlier, with
// platform::TerminationSignalDescriptor, so that none is lost before this.
std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(QWidget& window);

}  // namespace qy::ui
