// QyUpdater. Started with the batch variable set, the program is the command
// interpreter of its own update batch and shows no window.
#include <cstdlib>

#include "platform/batch_interpreter.h"
#include "updater/program_entry.h"

int main(int argc, char** argv) {
  if (const char* batch = std::getenv(qy::platform::kRunBatchVariable)) return qy::platform::RunBatchFile(batch);
  return qy::updater::RunUpdater(argc, argv);
}
