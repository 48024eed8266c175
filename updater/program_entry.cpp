#include "updater/program_entry.h"

#include <algorithm>
#include <cstdio>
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
#include "platform/thread.h"
#include "ui/application.h"
#include "ui/termination_close.h"
#include "updater/client_folder_lock.h"
#include "updater/main_window.h"
#include "updater/run_fields.h"
#include "updater/settings_dialog.h"
#include "updater/settings_readable.h"
#include "updater/updater_settings.h"

namespace qy::updater {

int RunUpdater(int argc, char** argv) {
  const std::string programFile = platform::RunningProgramFile();
  // Looked for in the current folder, not beside the program.
  if (!FileExists(SettingsFileName(platform::NamePart(programFile)))) return 0;
  // A settings file beside the program that cannot be read ends the program
  // as silently, before anything of the windows is loaded.
  SetProgramPaths(programFile);
  if (!SettingsFileReadable(SettingsFile)) return 0;
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // Held until this function returns: after the window has closed and the
  // batch has been started (which does not inherit it).
  const std::string clientFolder = ClientFolder(arguments);
  const platform::TExclusiveLock clientLock = LockClientFolder(clientFolder);
  if (clientLock.State == platform::TLockState::HeldElsewhere) {
    std::fprintf(stderr, "Another updater is running on the client folder %s\n",
                 RealFolder(clientFolder).c_str());
    return 1;
  }
  platform::TerminationSignalDescriptor();

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ui::TApplication application(argc, argv);
  TUpdaterStart start;
  start.ProgramFile = programFile;
  // After the application object has taken the options that are its own.
  for (int i = 1; i < argc; ++i) start.Arguments.emplace_back(argv[i]);
  start.MayStartBatch = std::getenv(platform::kNoBatchVariable) == nullptr;

  std::string batch;
  {
    // Watched from before the start-up, whose mirror dialog or error box a
    // termination request closes as Cancel; the window it then closes as its
    // close box does, before the loop or in it.
    TForm1* shown = nullptr;
    const auto signalWatch = ui::WatchTerminationSignals([&shown] {
      if (shown) shown->close();
    });
    std::unique_ptr<TForm1> window(TForm1::Create(start));
    Form3 = new TForm3(window.get(), *window);
    if (ui::TerminationRequested()) {
      window->close();
    } else {
      window->ShowCentred();
      shown = window.get();
      application.Run();
      shown = nullptr;
    }
    batch = window->BatchToStart();
    Form3 = nullptr;
  }
  platform::TThread::WaitForWorkerThreads();
  // Started last, as this process ends: the batch waits for it to be gone.
  if (!batch.empty()) platform::StartBatchInterpreter("/proc/self/exe", batch, DigestOfBatchWrittenByRun());
  return 0;
}

}  // namespace qy::updater
