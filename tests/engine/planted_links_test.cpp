// Links that another user of the client folder placed at the names the engine
// writes: each is replaced by the file the engine writes there (or removed
// with it), and what it leads to is never written, read into a copy or emptied.
#include <filesystem>
#include <optional>

#include "common/errors.h"
#include "engine_test_support.h"
#include "fixtures/file_facts.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

const std::string kOutsideBytes = "a file outside the client folder";

class PlantedLinks;

struct PlantedLinkCase {
  const char* name;
  // Where the link stands, below the client folder.
  std::string linkAt;
  // Runs the part of the engine that writes at the name.
  void (PlantedLinks::*run)();
  // What must stand at the name afterwards; nothing: the name is gone.
  std::optional<std::string> afterwards;
};
void PrintTo(const PlantedLinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLinks : public EngineTest, public ::testing::WithParamInterface<PlantedLinkCase> {
 public:
  PlantedLinks() : engine(NewEngine()), outside(sandbox.WriteFile("outside/target", kOutsideBytes)) {
    WriteFileBytes(ClientFile("QeUpdater.exe"), "running program");
    WriteFileBytes(ClientFile("QeUpdater.qys"), "old settings");
  }

  // Downloads and extracts one client file, with backups on.
  void UpdateClientFile() {
    WriteFileBytes(ClientFile("data/f.dat"), "old client file");
    engine->FBackup = 1;
    engine->FFiles = {mirror.Publish("data\\f.dat", "new client file")};
    EXPECT_TRUE(engine->DownloadFiles());
  }

  // Extracts one client file whose name holds the link, with backups on.
  void ReplaceTheClientFile() {
    engine->FBackup = 1;
    engine->FFiles = {mirror.Publish("data\\f.dat", "new client file")};
    EXPECT_TRUE(engine->DownloadFiles());
    // The link was no file of the client's: nothing of what it leads to is
    // copied into the backup.
    EXPECT_FALSE(Sandbox::Exists(ClientFile("backup/data/f.dat")));
  }

  void UpdateTheProgram() {
    engine->SelfUpdate(mirror.Publish("QeUpdater.exe", "new program"), "QeUpdater.exe");
    EXPECT_EQ(SelfUpdated, 1);
  }

  void UpdateTheSettingsFile() {
    engine->SettingsFileUpdate(mirror.Publish("QeUpdater.qys", "new settings"), "QeUpdater.exe");
    EXPECT_EQ(SettingsFileUpdated, 1);
  }

  // A whole run whose list names nothing to update.
  void RunWithAnEmptyList() {
    mirror.PublishList(TFilesList{});
    RunToEnd(*engine);
    EXPECT_EQ(window.Statuses().back(), "");
  }

  std::shared_ptr<GFilesThread> engine;
  std::string outside;
};

TEST_P(PlantedLinks, AreReplacedAndWhatTheyLeadToStaysUntouched) {
  const PlantedLinkCase& c = GetParam();
  const std::string link = ClientFile(c.linkAt);
  fs::create_directories(fs::path(link).parent_path());
  fs::remove(link);
  fs::create_symlink(outside, link);

  (this->*c.run)();

  EXPECT_EQ(ReadFileBytes(outside), kOutsideBytes);
  EXPECT_FALSE(fs::is_symlink(link)) << "the link is still there";
  if (c.afterwards) {
    EXPECT_EQ(ReadFileBytes(link), *c.afterwards);
  } else {
    EXPECT_FALSE(Sandbox::Exists(link));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WrittenNames, PlantedLinks,
    ::testing::Values(
        PlantedLinkCase{"DownloadedCompressedFile", "data/f.dat.bz2", &PlantedLinks::UpdateClientFile,
                        std::nullopt},
        PlantedLinkCase{"Backup", "backup/data/f.dat", &PlantedLinks::UpdateClientFile, "old client file"},
        PlantedLinkCase{"ExtractedFile", "data/f.dat", &PlantedLinks::ReplaceTheClientFile, "new client file"},
        PlantedLinkCase{"NewProgram", "QeUpdater.exe.New", &PlantedLinks::UpdateTheProgram, "new program"},
        PlantedLinkCase{"NewProgramDownload", "QeUpdater.exe.bz2", &PlantedLinks::UpdateTheProgram, std::nullopt},
        PlantedLinkCase{"SettingsFile", "QeUpdater.qys", &PlantedLinks::UpdateTheSettingsFile, "new settings"},
        PlantedLinkCase{"SettingsDownload", "QeUpdater.qys.bz2", &PlantedLinks::UpdateTheSettingsFile,
                        std::nullopt},
        PlantedLinkCase{"ListDownload", "files.lst.bz2", &PlantedLinks::RunWithAnEmptyList, std::nullopt},
        PlantedLinkCase{"List", "files.lst", &PlantedLinks::RunWithAnEmptyList, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Links at folders on the way to a written file: nothing is written, made or
// backed up through them. A queued file below a linked folder ends the queue
// as a folder that cannot be made does; one below a linked backup folder is
// replaced without a backup.
struct FolderLinkCase {
  const char* name;
  std::string linkAt;                 // a folder below the client folder, made a link to outside/
  std::vector<std::string> relPaths;  // queued, each with an old local file outside/ would hold
  bool queueEnds;                     // the first file ends the queue with the storing error
};
void PrintTo(const FolderLinkCase& c, std::ostream* os) { *os << c.name; }

class FolderLinks : public EngineTest, public ::testing::WithParamInterface<FolderLinkCase> {};

TEST_P(FolderLinks, AreNeverWrittenThrough) {
  const FolderLinkCase& c = GetParam();
  const std::string outside = sandbox.Path("outside");
  WriteFileBytes(outside + "/x.dat", "outside x");
  WriteFileBytes(outside + "/f.dat", "outside f");
  if (!c.queueEnds) {
    for (const std::string& relPath : c.relPaths) WriteFileBytes(ClientFile(relPath), "old " + relPath);
  }
  fs::create_directories(fs::path(ClientFile(c.linkAt)).parent_path());
  fs::create_symlink(outside, ClientFile(c.linkAt));
  auto engine = NewEngine();
  engine->FBackup = 1;
  for (const std::string& relPath : c.relPaths) engine->FFiles.push_back(mirror.Publish(relPath, "new " + relPath));

  if (c.queueEnds) {
    EXPECT_THROW(engine->DownloadFiles(), EFCreateError);
  } else {
    EXPECT_TRUE(engine->DownloadFiles());
    for (const std::string& relPath : c.relPaths) EXPECT_EQ(ReadFileBytes(ClientFile(relPath)), "new " + relPath);
  }

  EXPECT_EQ(EverythingBelow(outside), (std::vector<std::string>{"f.dat", "x.dat"}));
  EXPECT_EQ(ReadFileBytes(outside + "/x.dat"), "outside x");
  EXPECT_EQ(ReadFileBytes(outside + "/f.dat"), "outside f");
  EXPECT_TRUE(fs::is_symlink(ClientFile(c.linkAt)));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderLinks,
    ::testing::Values(FolderLinkCase{"DataFolder", "data", {"data\\x.dat"}, true},
                      FolderLinkCase{"FolderToBeMadeBelowALink", "data", {"data\\deep\\er\\y.dat"}, true},
                      FolderLinkCase{"FolderDeeperDown", "game/data", {"game\\data\\x.dat"}, true},
                      FolderLinkCase{"BackupFolder", "backup", {"f.dat"}, false},
                      FolderLinkCase{"BackupSubfolder", "backup/sub", {"sub\\f.dat"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qy
