// QyPKTool, the release builder: the main window Form1 and the skin preview
// Form2; the program ends when the main window closes.
#include "builder/form1.h"
#include "builder/form2.h"
#include "platform/main_thread_calls.h"
#include "platform/paths.h"
#include "platform/running_program.h"
#include "platform/termination_signals.h"
#include "platform/thread.h"
#include "ui/application.h"
#include "ui/main_thread_channel.h"
#include "ui/termination_close.h"

int main(int argc, char** argv) {
  // Caught from the start: a signal before the loop runs closes the window
  // at its first turn.
  qy::platform::TerminationSignalDescriptor();
  qy::ui::TApplication application(argc, argv);
  qy::ui::TApplication::setApplicationName(QStringLiteral("QyPKTool"));
  // The build thread's calls on the main thread run in this loop.
  qy::ui::TChannelServer synchronize(qy::platform::MainThreadCalls());
  qy::builder::TForm1 Form1(qy::platform::FolderPart(qy::platform::RunningProgramFile()));
  qy::builder::TForm2 Form2;
  Form1.Form2 = &Form2;
  Form1.show();
  const auto signalWatch = qy::ui::CloseOnTerminationSignals(Form1);
  const int status = application.Run();
  // A build still at work is released from its calls on the main thread, and
  // waited for: the process ends after its last thread.
  qy::platform::MainThreadCalls().Stop();
  qy::platform::TThread::WaitForWorkerThreads();
  return status;
}
