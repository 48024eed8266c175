// The start of a build ("Build !"): one release gathered from what the window
// holds into a new WorkThread, which then runs on its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "builder/core/build_view.h"
#include "builder/core/file_tree.h"
#include "builder/core/revision.h"
#include "common/list_file.h"
#include "platform/thread.h"

namespace qy::builder {

// The window's values of a build, exactly as its controls hold them.
struct TBuildSettings {
  std::string ClientDir;        // the client output folder
  std::string UpdatesDir;       // the updates output folder
  std::string ClientName;       // the updater's file name in the client folder
  std::string LinkName;         // the desktop shortcut's name
  bool CreateShortcut = false;  // "Create desktop shortcut"
  bool ModifyHosts = false;     // "Enable Hosts Modificator"
  std::string RunCustom;        // the game program, relative to the client folder
  std::string NewsUrl;
  std::string SkinFile;    // the skins folder + the skin box's text
  std::string UpdaterExe;  // UpdaterExePath of the builder's folder
};

// The updater program that every build ships: "updater/Updater.exe" in the
// builder's folder.
std::string UpdaterExePath(const std::string& builderDir);
// The builder's skins folder, "skn/" in its folder, with the final "/".
std::string SkinFolder(const std::string& builderDir);

// Why the updater cannot be shipped under the name (a text for the operator),
// or nothing: a name that its update batch and the update list cannot carry
// byte for byte (blanks at its ends, double quotes, control bytes, path
// separators, "|"), an empty one, "." and "..".
std::optional<std::string> ClientNameRefusal(const std::string& name);

// Starts the build of the tree's file nodes (those under "main files" are the
// normal files, those under "critical files" the critical ones) with the rows
// and the settings, stamped with the revision of now. Runs on the main thread.
// Returns the end of the started build, or nullptr when nothing started: both
// output folders empty (nothing happens), or an updater to ship without a
// client folder for its settings file, or an updater's name that
// ClientNameRefusal refuses (the build ends at once with its failure shown).
std::shared_ptr<platform::TRunControl> StartBuild(const TFileTree& tree, const TStringList& hostsRows,
                                                       const TStringList& mirrorRows,
                                                       const TBuildSettings& settings, TBuildView& view,
                                                       TClock::time_point now = TClock::now());

// For a caller without a window loop (a tool, a test): serves the main-thread
// calls of the build until it has ended. Takes the thread base's wake-up hook
// for that time.
void ServeUntilEnded(platform::TRunControl& end);

}  // namespace qy::builder
