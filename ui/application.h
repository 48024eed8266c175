// The application object of the programs with windows: the default error
// handler, the terminate request and the message loop.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace qy::ui {

// Shows the error's text in a message box and returns when the box is closed.
void ShowException(const std::exception& error);

// Runs a step of a start-up (or any code outside the event loop's reach); an
// error that escapes it is shown by ShowException and ends the step there.
// Returns whether the step ran to its end.
bool RunShowingErrors(const std::function<void()>& step);

// The application's request to end the message loop. Made before the loop
// runs, it keeps the loop from starting; made while it runs, the loop ends at
// its next turn.
void Terminate();
bool Terminated();

class TApplication : public QApplication {
 public:
  // A skinned window is drawn 1:1 with its bitmaps: neither the screen's
  // scale factor nor the QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS of the
  // environment is applied to the program's windows. The programs that this
  // one starts get the environment as it was.
  TApplication(int& argc, char** argv);

  // Delivers the event; an error that escapes its handler (an event handler, a
  // timer, a call queued to the main thread) is shown by ShowException and the
  // program goes on.
  bool notify(QObject* receiver, QEvent* event) override;

  // Runs the message loop until it ends; returns at once when Terminate came first.
  int Run();
};

}  // namespace qy::ui
