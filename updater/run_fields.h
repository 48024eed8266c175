// What the main window gives the update engine before a run, and what it
// learns from the engine's flags after one. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "updater/updater_settings.h"

namespace qy::updater {

// The engine's fields for one run.
struct TRunFields {
  std::string Mirror;
  bool FullCheck = false;
  std::int32_t Backup = 0;
  std::int32_t Revision = 0;
  std::string ClientDir;
};

// The client folder of a run: the first argument when there is one and it
// names an existing folder (a relative name taken from the current folder, so
// the result is absolute), with "/" appended unless it ends with one;
// otherwise ExeDir. Worked out anew at every run.
std::string ClientFolder(const std::vector<std::string>& arguments);

// The mirror at index; an index outside the list raises "List index out of
// bounds (%d)".
const std::string& MirrorUrlAt(const TForm1State& form, std::int32_t index);

// The automatic run: the mirror and backup choice that the start-up ended
// with (Settings[4], Settings[5]) and the current revision (Settings[6]).
TRunFields AutomaticRunFields(const TForm1State& form, const std::vector<std::string>& arguments);
// The full check: the form's mirror index and backup choice as they stand
// now, the current revision (Settings[6]).
TRunFields FullCheckFields(const TForm1State& form, const std::vector<std::string>& arguments);

// The engine's self-update flags are those of the last run that set them:
// cleared before every run, they tell afterwards what this run did.
void ClearSelfUpdateFlags();
// The batch file that the run just ended wrote for its self-update or
// settings update ("Update.bat" in the current folder, as an absolute path),
// told by the engine's flags; empty when it wrote none.
std::string BatchWrittenByRun();
// The digest of that batch as the run wrote it, which its interpreter checks;
// empty when the run wrote none.
std::string DigestOfBatchWrittenByRun();

}  // namespace qy::updater
