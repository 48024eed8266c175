// SIGTERM and SIGINT close a program's main window as a close by the user
// does (its close handler runs, its state is saved). A request first closes
// every dialog or message box that is open, as its Cancel would, so that no
// modal loop keeps the program from its end.
#pragma once

#include <QSocketNotifier>
#include <QWidget>
#include <functional>
#include <memory>

namespace qy::ui {

// Watches the termination signals for as long as the returned notifier lives;
// nothing when the signal pipe cannot be made (the signals then keep their
// default action). A request is served in whichever loop runs, a dialog's
// included: it closes the open dialogs and boxes (innermost first), then calls
// closeWindow once control is back in the loop. A program that shows a dialog
// before its window exists watches from the start and, when
// TerminationRequested says so, closes its window instead of entering the
// loop. The program catches the signals earlier, with
// platform::TerminationSignalDescriptor, so that none is lost before this.
std::unique_ptr<QSocketNotifier> WatchTerminationSignals(std::function<void()> closeWindow);
// The same for a window that exists already.
std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(QWidget& window);

// Whether a termination signal was served in this process.
bool TerminationRequested();

// Closes every modal dialog or box that is open, innermost first: a dialog as
// its Cancel (reject), any other window by its close.
void CloseModalWindows();

}  // namespace qy::ui
