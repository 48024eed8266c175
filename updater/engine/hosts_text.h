// The hosts file as lines of text, and the merge of the update list's hosts
// entries into them.
#pragma once

#include <string>

#include "common/list_file.h"

namespace qy {

extern const char* const kHostsBlockStart;  // "#-------- Added by QeUpdater --------"
extern const char* const kHostsBlockEnd;    // "#-----------------"

// The lines of a hosts file's bytes, each trimmed of the bytes 0 to 32 at both
// ends. A line ends at LF (a CR before it included); a CR elsewhere is dropped;
// a Ctrl-Z ends the text at the start of a line and ends the line inside one.
TStringList ParseHostsText(const std::string& bytes);

// The result of merging entries (Ip|Host lines) into the hosts lines.
struct THostsMerge {
  TStringList Lines;  // the hosts lines, with lines that map a host elsewhere commented out
  TStringList Added;  // the lines to append ("Ip<TAB>Host"), without the markers
};

// For each entry in turn: every active line that contains its host and lacks
// its address (followed by a TAB or a space) gets a "#" in front; the last
// such active line decides whether the entry is present or must be added.
// An entry with fewer than two fields raises the list-index error; an entry
// whose address or host holds a byte below 32, whose address begins with a
// space or whose host ends with one (its line would not read back as written)
// is passed over: it neither comments out a line nor is added.
THostsMerge MergeHostsEntries(TStringList lines, const TStringList& entries);

}  // namespace qy
