// A release project: what the builder's window holds of a release, kept in a
// ".prj" INI file and, beside it, the ".dat" project pack of four plain entries
// ("hosts.dat", "mirrors.dat", "path.dat", "tree.dat").
#pragma once

#include <string>

#include "builder/core/file_tree.h"
#include "builder/core/revision.h"
#include "common/list_file.h"

namespace qy::builder {

// The window's fields that a project keeps.
struct TProjectFields {
  std::string CustomName;  // the updater's file name in the client folder
  std::string NewsUrl;
  std::string LinkName;         // the desktop shortcut's name
  bool CreateShortcut = false;  // set by an open only; a save writes it from LinkName
  std::string SkinName;         // the skin box's text
  std::string AppPath;          // the game program, relative to the client folder
  std::string ClientOut;        // the client output folder
  std::string UpdatesOut;       // the updates output folder

  bool operator==(const TProjectFields&) const = default;
};

struct TProject {
  TFileTree Tree;
  TStringList HostsRows;   // IP=host
  TStringList MirrorRows;  // address=title
  TProjectFields Fields;
};

// The ".prj" path with the extension ".dat".
std::string ProjectPackName(const std::string& projectFile);

// Writes the ".prj" keys (in place) and the project pack. The side files are
// made in a private folder of their own beside the project, never under the
// project folder's own names, and removed once packed.
void SaveProject(const std::string& projectFile, const TProject& project,
                 TClock::time_point now = TClock::now());
// Reads the pack's entries and then the ".prj" keys into the project, step by
// step: a step that fails leaves the earlier steps done. Every node carries a
// record afterwards, also after a failure.
void OpenProject(const std::string& projectFile, TProject& project);
// The two roots alone, every field and row empty; CreateShortcut stays.
void NewProject(TProject& project);

}  // namespace qy::builder
