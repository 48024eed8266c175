// The language of the updater's own batch files ("Update.bat"): the lines that
// the batch writer writes for the updater's program name in the batch's
// folder, and nothing else. The writer makes its lines here, and the
// interpreter reads a line only when it is, byte for byte, one of them:
//
//   @echo off
//   taskkill /IM name /F
//   ping 127.0.0.1 -n 3 > nul
//   del "folder/files.lst"
//   del "folder/name"
//   rename name.New name
//   start name
//   del "Update.bat"
//
// Names are taken as they are: no blank is trimmed, no quote removed, no
// letter case ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qy::platform {

// The names that the batch names besides the program.
inline constexpr char kBatchFileName[] = "Update.bat";
inline constexpr char kListFileName[] = "files.lst";
inline constexpr char kNewProgramSuffix[] = ".New";

// Each name below is a plain name in the batch's folder.
struct TEchoOff {};
struct TTaskKill {
  std::string imageName;
};
struct TPingWait {
  std::uint32_t count = 0;  // echo requests; they are a second apart
};
struct TDelete {
  std::string name;
};
struct TRename {
  std::string from;
  std::string to;
};
struct TStart {
  std::string name;
};
struct TUnknownLine {
  std::string text;
};

using TBatchCommand =
    std::variant<TEchoOff, TTaskKill, TPingWait, TDelete, TRename, TStart, TUnknownLine>;

// The texts of the lines. folder is the batch's folder as the writer's
// current folder names it (no final "/" but at the root).
std::string EchoOffLine();
std::string TaskKillLine(const std::string& programName);
std::string PingLine();
std::string DeleteInFolderLine(const std::string& folder, const std::string& name);
std::string RenameNewProgramLine(const std::string& programName);
std::string StartLine(const std::string& programName);
std::string DeleteBatchLine();

// The text for a report: each byte below the blank, and DEL, as \xNN.
std::string WithControlBytesShown(const std::string& text);

// A name that stays in the folder it is taken in: not empty, not "." or "..",
// without "/" and without NUL.
bool IsPlainName(const std::string& name);

// The lines of a batch text, each of which ends with CR LF; nothing when the
// text holds bytes after its last CR LF.
std::optional<std::vector<std::string>> BatchLines(const std::string& text);

// The line as one of the batch's commands for the program name and folder;
// any other line, blank ones included, is a TUnknownLine.
TBatchCommand ParseBatchLine(const std::string& line, const std::string& programName,
                             const std::string& folder);

}  // namespace qy::platform
