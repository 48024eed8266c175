#include "updater/program_entry.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/misc.h"
#include "common/release_files.h"
#include "platform/batch_interpreter.h"
#include "platform/paths.h"
#include "platform/running_program.h"
#include "platform/termination_signals.h"
#include "ui/application.h"
#include "updater/main_window.h"
#include "updater/settings_dialog.h"

namespace qy::updater {

namespace {

// SIGTERM and SIGINT close the window as the player's close does, once the
// message loop runs; until then they wait in the signal pipe.
std::unique_ptr<QSocketNotifier> CloseOnTerminationSignals(TForm1& window) {
  const int signalPipe = platform::TerminationSignalDescriptor();
  if (signalPipe < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [signalPipe, &window] {
    platform::TakeTerminationSignals(signalPipe);
    window.close();
  });
  return notifier;
}

}  // namespace

int RunUpdater(int argc, char** argv) {
  const std::string programFile = platform::RunningProgramFile();
  // Looked for in the current folder, not beside the program.
  if (!FileExists(SettingsFileName(platform::NamePart(programFile)))) return 0;
  platform::TerminationSignalDescriptor();

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ui::TApplication application(argc, argv);
  TUpdaterStart start;
  start.ProgramFile = programFile;
  for (int i = 1; i < argc; ++i) start.Arguments.emplace_back(argv[i]);
  start.MayStartBatch = std::getenv(platform::kNoBatchVariable) == nullptr;

  std::string batch;
  {
    std::unique_ptr<TForm1> window(TForm1::Create(start));
    Form3 = new TForm3(window.get(), *window);
    window->ShowCentred();
    const auto signalWatch = CloseOnTerminationSignals(*window);
    application.Run();
    batch = window->BatchToStart();
    Form3 = nullptr;
  }
  // Started last, as this process ends: the batch waits for it to be gone.
  if (!batch.empty()) platform::StartBatchInterpreter("/proc/self/exe", batch);
  return 0;
}

}  // namespace qy::updater
