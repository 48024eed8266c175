// Makes a release without a window: the client files of a folder (some of them
// marked critical) built into a client folder and an updates folder by the
// builder's own build thread.
//
//   make_release --source DIR --updates DIR [--client DIR] [--updater FILE]
//                [--skin FILE] [--client-name NAME] [--news-url URL]
//                [--link-name NAME] [--run-custom PATH] [--mirror URL=TITLE]...
//                [--hosts IP=HOST]... [--critical RELPATH]...
//
// Every file below --source (names beginning with "." left out) is a normal
// file under its path relative to --source, except those named by
// --critical (folders joined by "/" or "\"), which are critical files. Hosts
// rows switch the hosts section on. Exit status 0 when the build completed,
// 1 when it failed, 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builder/core/build_start.h"
#include "builder/core/build_view.h"
#include "builder/core/file_tree.h"
#include "common/misc.h"
#include "platform/thread.h"

namespace {

using namespace qy::builder;

constexpr const char* kUsage =
    "usage: make_release --source DIR --updates DIR [--client DIR] [--updater FILE] [--skin FILE]\n"
    "                    [--client-name NAME] [--news-url URL] [--link-name NAME] [--run-custom PATH]\n"
    "                    [--mirror URL=TITLE]... [--hosts IP=HOST]... [--critical RELPATH]...\n";

// Tells the end of the build on the terminal.
class TConsoleView : public TBuildView {
 public:
  void SetFileProgressMax(std::int64_t) override {}
  void SetFileProgress(std::int64_t) override {}
  void SetTotalProgressMax(std::int64_t maximum) override { total_ = maximum; }
  void SetTotalProgress(std::int64_t position) override { done_ = position; }
  void StepTotalProgress() override { std::fprintf(stderr, "%lld/%lld files\n", ++done_, total_); }
  void SetWindowEnabled(bool) override {}
  void ShowMessage(const std::string& text) override { std::printf("%s\n", text.c_str()); }
  void ShowBuildError(const std::string& text) override {
    failed_ = true;
    std::fprintf(stderr, "make_release: %s\n", text.c_str());
  }
  bool Failed() const { return failed_; }

 private:
  long long total_ = 0;
  long long done_ = 0;
  bool failed_ = false;
};

struct TOptions {
  std::map<std::string, std::string> single;
  std::map<std::string, std::vector<std::string>> repeated;
};

bool ParseOptions(int argc, char** argv, TOptions& options) {
  const std::vector<std::string> singles = {"--source",   "--updates",   "--client",
                                            "--updater",  "--skin",      "--client-name",
                                            "--news-url", "--link-name", "--run-custom"};
  const std::vector<std::string> repeats = {"--mirror", "--hosts", "--critical"};
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[i + 1];
    if (std::find(singles.begin(), singles.end(), name) != singles.end()) {
      options.single[name] = value;
    } else if (std::find(repeats.begin(), repeats.end(), name) != repeats.end()) {
      options.repeated[name].push_back(value);
    } else {
      return false;
    }
  }
  return options.single.count("--source") && options.single.count("--updates");
}

std::string Option(const TOptions& options, const std::string& name, const std::string& fallback = "") {
  const auto found = options.single.find(name);
  return found == options.single.end() ? fallback : found->second;
}

// The file node whose relative name is relName, below parent.
TFileNode* FindFile(TFileNode& parent, const std::string& relName) {
  for (const auto& child : parent.Children()) {
    if (child->Data().Kind == kKindFile && RelativeName(*child) == relName) return child.get();
    if (TFileNode* found = FindFile(*child, relName)) return found;
  }
  return nullptr;
}

// Moves the file of that relative name from the main root to the critical
// root, with folder nodes for the folders of its name.
void MarkCritical(TFileTree& tree, const std::string& relName) {
  TFileNode& mainRoot = *tree.TopLevel()[0];
  TFileNode& critRoot = *tree.TopLevel()[1];
  TFileNode* file = FindFile(mainRoot, relName);
  if (!file) throw qy::Exception("\"" + relName + "\" is not a file of the client folder");
  const TFileNodeData data = file->Data();
  const std::string caption = file->Caption();
  tree.Delete(file);
  TFileNode* parent = &critRoot;
  std::size_t from = 0;
  for (std::size_t cut = relName.find('\\'); cut != std::string::npos; cut = relName.find('\\', from)) {
    const std::string folder = relName.substr(from, cut - from);
    TFileNode* next = nullptr;
    for (const auto& child : parent->Children()) {
      if (child->Data().Kind == kKindFolder && child->Caption() == folder) next = child.get();
    }
    parent = next ? next : parent->AddChild(folder, TFileNodeData(kNoPath, kKindFolder));
    from = cut + 1;
  }
  parent->AddChild(caption, data);
}

int Run(const TOptions& options) {
  const auto rows = [&](const char* name) {
    return options.repeated.count(name) ? options.repeated.at(name) : std::vector<std::string>{};
  };
  TFileTree tree;
  tree.MakeRoots();
  const std::string source = Option(options, "--source");
  if (!qy::DirectoryExists(source)) throw qy::Exception("\"" + source + "\" is not a folder");
  GetDirectories(source, *tree.TopLevel()[0], true);
  for (const std::string& critical : rows("--critical"))
    MarkCritical(tree, qy::ReplaceAll(critical, "/", "\\"));

  TBuildSettings settings;
  settings.ClientDir = Option(options, "--client");
  settings.UpdatesDir = Option(options, "--updates");
  settings.ClientName = Option(options, "--client-name", "QeUpdater.exe");
  settings.LinkName = Option(options, "--link-name");
  settings.CreateShortcut = !settings.LinkName.empty();
  settings.RunCustom = Option(options, "--run-custom", "system\\game.exe");
  settings.NewsUrl = Option(options, "--news-url");
  settings.SkinFile = Option(options, "--skin");
  settings.UpdaterExe = Option(options, "--updater");
  settings.ModifyHosts = !rows("--hosts").empty();

  TConsoleView view;
  const auto end = StartBuild(tree, rows("--hosts"), rows("--mirror"), settings, view);
  if (end) ServeUntilEnded(*end);
  return view.Failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int status = 1;
  try {
    status = Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_release: %s\n", error.what());
  }
  qy::platform::TThread::WaitForWorkerThreads();
  return status;
}
