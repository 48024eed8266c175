// The self-update batch file "Update.bat", written in the current folder.
#pragma once

#include <string>

namespace qy {

// Ends the updater, swaps in "<exeName>.New" when it is present now, restarts.
void WriteSelfUpdateBat(const std::string& exeName);
// Ends the updater and starts it again.
void WriteRestartBat(const std::string& exeName);

}  // namespace qy
