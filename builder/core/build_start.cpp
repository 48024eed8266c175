#include "builder/core/build_start.h"

#include <optional>

#include "builder/core/work_thread.h"
#include "common/misc.h"
#include "common/release_files.h"
#include "platform/batch_command.h"
#include "platform/main_thread_calls.h"

namespace qy::builder {

namespace {

// The file nodes in tree order from first up to (not including) last: their
// paths and relative names.
void ScanFileNodes(const std::vector<TFileNode*>& nodes, std::size_t first, std::size_t last,
                   TStringList& paths, TStringList& names) {
  for (std::size_t i = first; i < last; ++i) {
    if (nodes[i]->Data().Kind != kKindFile) continue;
    paths.push_back(nodes[i]->Data().Path);
    names.push_back(RelativeName(*nodes[i]));
  }
}

// What keeps the name from standing, byte for byte, in the updater's batch
// and its update list: what keeps any name out of the list, and a quote, which
// the command interpreter on Windows takes as the end of a name.
std::optional<std::string> ClientNameFault(const std::string& name) { return NamePartFault(name, true); }

// Whether the build writes or lists anything under the updater's name: its
// settings file in the client folder, its own entries in the update list.
bool UsesClientName(const TBuildSettings& settings) {
  return !settings.ClientDir.empty() || (!settings.UpdatesDir.empty() && FileExists(settings.UpdaterExe));
}

std::size_t CriticalRootIndex(const std::vector<TFileNode*>& nodes) {
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i]->Data().Kind == kKindRootCrit) return i;
  }
  return nodes.size();
}

}  // namespace

std::string UpdaterExePath(const std::string& builderDir) {
  return NativePath(builderDir, "updater\\Updater.exe");
}

std::string SkinFolder(const std::string& builderDir) { return NativePath(builderDir, "skn\\"); }

std::optional<std::string> ClientNameRefusal(const std::string& name) {
  const std::optional<std::string> fault = ClientNameFault(name);
  if (!fault) return std::nullopt;
  return "The updater's name \"" + platform::WithControlBytesShown(name) + "\" (field \"Client custom name :\") " +
         *fault + ": the updater could not update itself under it";
}

std::shared_ptr<platform::TRunControl> StartBuild(const TFileTree& tree, const TStringList& hostsRows,
                                                       const TStringList& mirrorRows,
                                                       const TBuildSettings& settings, TBuildView& view,
                                                       TClock::time_point now) {
  if (settings.ClientDir.empty() && settings.UpdatesDir.empty()) return nullptr;
  if (settings.ClientDir.empty() && FileExists(settings.UpdaterExe)) {
    view.SetWindowEnabled(true);
    view.ShowBuildError(MissingClientFolderText());
    return nullptr;
  }
  if (UsesClientName(settings)) {
    if (const auto refusal = ClientNameRefusal(settings.ClientName)) {
      view.SetWindowEnabled(true);
      view.ShowBuildError(*refusal);
      return nullptr;
    }
  }
  view.SetFileProgress(0);
  view.SetTotalProgress(0);

  auto thread = std::make_shared<WorkThread>(view);
  thread->FUpdatesDir = settings.UpdatesDir;
  thread->FHostsLines = hostsRows;
  const std::vector<TFileNode*> nodes = tree.Nodes();
  const std::size_t criticalRoot = CriticalRootIndex(nodes);
  ScanFileNodes(nodes, 1, criticalRoot, thread->FNormalFiles, thread->FNormalNames);
  thread->FRevision = RevisionStamp(now);
  if (criticalRoot < nodes.size())
    ScanFileNodes(nodes, criticalRoot + 1, nodes.size(), thread->FCriticalFiles, thread->FCriticalNames);
  thread->FUpdaterExe = settings.UpdaterExe;
  thread->FModHosts = settings.ModifyHosts ? 1 : 0;
  view.SetWindowEnabled(false);
  view.SetTotalProgressMax(
      static_cast<std::int64_t>(thread->FNormalFiles.size() + thread->FCriticalFiles.size()));
  thread->FClientName = settings.ClientName;
  if (settings.CreateShortcut) thread->FLinkName = settings.LinkName;
  thread->FRunCustom = settings.RunCustom;
  thread->FNewsUrl = settings.NewsUrl;
  thread->FSkinFile = settings.SkinFile;
  thread->FMirrorLines = mirrorRows;
  thread->FClientDir = settings.ClientDir;

  auto end = thread->Control();
  thread->Resume();  // the thread holds itself until its run ends
  return end;
}

void ServeUntilEnded(platform::TRunControl& end) {
  platform::TMainThreadChannel& calls = platform::MainThreadCalls();
  platform::ServeUntil(calls, [&end] { return end.Finished(); });
  calls.Serve();  // a call that came after the last serve
}

}  // namespace qy::builder
