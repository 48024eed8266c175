// QyPKTool, the release builder: the main window Form1 and the skin preview
// Form2; the program ends when the main window closes.
#include <string>

#include "builder/form1.h"
#include "builder/form2.h"
#include "platform/main_thread_calls.h"
#include "platform/running_program.h"
#include "ui/application.h"
#include "ui/main_thread_channel.h"

namespace {

std::string ProgramFolder() {
  const std::string program = qy::platform::RunningProgramFile();
  const std::size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  qy::ui::TApplication application(argc, argv);
  qy::ui::TApplication::setApplicationName(QStringLiteral("QyPKTool"));
  // The build thread's calls on the main thread run in this loop.
  qy::ui::TChannelServer synchronize(qy::platform::MainThreadCalls());
  qy::builder::TForm1 Form1(ProgramFolder());
  qy::builder::TForm2 Form2;
  Form1.Form2 = &Form2;
  Form1.show();
  return application.Run();
}
