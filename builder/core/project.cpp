/*
 * A project saved as two files: an INI file with the window's fields and, beside it with the
 * extension ".dat", a pack with four entries: the hosts rows, the mirror rows, the tree's paths
 * and the tree text. SaveProject writes each text into a folder of its own next to the project,
 * writes the keys, then packs those files; the folder goes when SaveProject leaves, by return or
 * by exception. OpenProject reads the entries and the keys back and completes the tree's records
 * however it ends. NewProject resets everything but the shortcut choice.
 */
#include "builder/core/project.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "builder/core/ini_file.h"
#include "builder/core/tree_text.h"
#include "common/line_writer.h"
#include "common/errors.h"
#include "common/misc.h"
#include "common/pack_file.h"
#include "common/pack_writer.h"
#include "common/file_replace.h"
#include "platform/paths.h"

namespace qy::builder {

namespace {

constexpr const char* kMain = "main";
constexpr const char* kBuild = "build";

// A folder of the save's own for its side files, removed with them.
class TSideFolder {
 public:
  explicit TSideFolder(const std::string& projectFolder) {
    // mkdtemp replaces the six X's with a unique text and creates the folder, so two saves in the
    // same folder do not share side files.
    std::string pattern = projectFolder + ".qyproject-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw FileCreateError(projectFolder + "tree.dat", errno);
    // The final "/" lets Write append a bare file name.
    path_ = pattern + "/";
  }
  ~TSideFolder() {
    // The error_code form keeps the destructor from throwing, also while an exception is already
    // on its way out.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TSideFolder(const TSideFolder&) = delete;
  TSideFolder& operator=(const TSideFolder&) = delete;

  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + name;
    // Returns the full path, which WritePack takes as the entry's source.
    AsFileCreation(file, [&] { ReplaceFileContents(file, text, TPermissions::NewFile); });
    return file;
  }

 private:
  std::string path_;
};

std::string PlainEntry(const std::string& pack, const std::string& name) {
  TMemoryStream stream;
  ReadPlainPackEntry(pack, name, stream);
  return stream.DataString();
}

void WriteKeys(const std::string& projectFile, const TProjectFields& fields, TClock::time_point now) {
  // Each WriteString reads and replaces the whole file, so one save rewrites it once per key.
  TIniFile ini(projectFile);
  ini.WriteString(kMain, "custom_name", fields.CustomName);
  ini.WriteString(kMain, "revision", std::to_string(SaveRevision(now)));
  ini.WriteString(kMain, "news_url", fields.NewsUrl);
  // Without a nonblank shortcut name, neither key is written and any create_st or st_name already
  // in the file stays as it was.
  if (!Trim(fields.LinkName).empty()) {
    ini.WriteString(kMain, "create_st", "true");
    ini.WriteString(kMain, "st_name", fields.LinkName);
  }
  ini.WriteString(kMain, "skn_name", fields.SkinName);
  ini.WriteString(kMain, "app_path", fields.AppPath);
  ini.WriteString(kBuild, "client_out", fields.ClientOut);
  ini.WriteString(kBuild, "updates_out", fields.UpdatesOut);
}

void ReadKeys(const std::string& projectFile, TProjectFields& fields) {
  // The revision is written but not read; a missing create_st reads as true, the other keys as
  // empty texts.
  const TIniFile ini(projectFile);
  fields.CustomName = ini.ReadString(kMain, "custom_name", "");
  fields.NewsUrl = ini.ReadString(kMain, "news_url", "");
  fields.CreateShortcut = ini.ReadBool(kMain, "create_st", true);
  fields.LinkName = ini.ReadString(kMain, "st_name", "");
  fields.AppPath = ini.ReadString(kMain, "app_path", "");
  fields.SkinName = ini.ReadString(kMain, "skn_name", "");
  fields.ClientOut = ini.ReadString(kBuild, "client_out", "");
  fields.UpdatesOut = ini.ReadString(kBuild, "updates_out", "");
}

// Whatever ends the reading, the tree is usable afterwards.
struct TRecordsCompleted {
  TFileTree& tree;
  // Runs CompleteRecords on a normal end and when a read throws midway.
  ~TRecordsCompleted() { CompleteRecords(tree); }
};

}  // namespace

std::string ProjectPackName(const std::string& projectFile) { return ChangeFileExt(projectFile, ".dat"); }

void SaveProject(const std::string& projectFile, const TProject& project, TClock::time_point now) {
  // Constructed first, so its destructor removes the four files only after WritePack has read
  // them. The keys are written before the pack: if the pack fails, the INI file already holds the
  // new keys.
  const TSideFolder side(platform::FolderPart(projectFile));
  const std::string tree = side.Write("tree.dat", TreeText(project.Tree));
  const std::string paths = side.Write("path.dat", PathText(project.Tree));
  const std::string hosts = side.Write("hosts.dat", JoinLines(project.HostsRows));
  const std::string mirrors = side.Write("mirrors.dat", JoinLines(project.MirrorRows));
  WriteKeys(projectFile, project.Fields, now);
  WritePack(ProjectPackName(projectFile), {hosts, mirrors, paths, tree}, true);
}

void OpenProject(const std::string& projectFile, TProject& project) {
  const std::string pack = ProjectPackName(projectFile);
  // Declared before the reads so its destructor runs after all of them, whichever one throws.
  TRecordsCompleted completed{project.Tree};
  project.HostsRows = SplitLines(PlainEntry(pack, "hosts.dat"));
  ReadTreeText(PlainEntry(pack, "tree.dat"), project.Tree);
  project.MirrorRows = SplitLines(PlainEntry(pack, "mirrors.dat"));
  // The path text is applied to the tree that ReadTreeText has just filled.
  ReadPathText(PlainEntry(pack, "path.dat"), project.Tree);
  ReadKeys(projectFile, project.Fields);
}

void NewProject(TProject& project) {
  project.Tree.MakeRoots();
  // The shortcut choice is the one field that survives the reset.
  const bool createShortcut = project.Fields.CreateShortcut;
  project.Fields = TProjectFields{};
  project.Fields.CreateShortcut = createShortcut;
  project.MirrorRows.clear();
  project.HostsRows.clear();
}

}  // namespace qy::builder
