// The lines of a batch file read as the commands that the system's batch files
// use: "@echo off", "taskkill /IM name /F", "ping 127.0.0.1 -n N > nul",
// "del path", "rename a b" and "start name". Anything else is an unknown line.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qy::platform {

struct TEchoOff {};
struct TTaskKill {
  std::string imageName;
};
struct TPingWait {
  std::uint32_t count = 0;  // echo requests; they are a second apart
};
struct TDelete {
  std::string path;
};
// The names stay unsplit: they may hold spaces and stand unquoted.
struct TRename {
  std::string arguments;
};
struct TStart {
  std::string name;
};
struct TUnknownLine {
  std::string text;
};

using TBatchCommand =
    std::variant<TEchoOff, TTaskKill, TPingWait, TDelete, TRename, TStart, TUnknownLine>;

// The lines of a batch text: each ends at a LF, a CR before it is dropped.
std::vector<std::string> BatchLines(const std::string& text);

// Whether a line holds nothing but spaces and tabs; such a line does nothing.
bool IsBlankLine(const std::string& line);

// One line as a command. Command words and switches are matched without regard
// to letter case; a name runs to the end of the line (double quotes around it
// are removed) and keeps its spaces.
TBatchCommand ParseBatchLine(const std::string& line);

struct TRenameNames {
  std::string from;
  std::string to;
};

// Every way to read the arguments of "rename" as a file and its new name: a
// quoted name stands as it is; unquoted text may be split at any of its spaces.
std::vector<TRenameNames> RenameReadings(const std::string& arguments);

}  // namespace qy::platform
