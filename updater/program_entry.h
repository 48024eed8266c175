// The updater program: the start test beside its settings file, the windows,
// the message loop, and the update batch started as the process ends.
#pragma once

namespace qy::updater {

// Ends at once, with no window, unless the settings file of the program's
// name lies in the current folder and the one beside the program can be read.
// Returns the program's exit status.
int RunUpdater(int argc, char** argv);

}  // namespace qy::updater
