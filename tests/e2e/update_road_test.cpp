// The whole road with real programs only: Fardle packs the skin, the release
// tool (or the builder's window, offscreen) builds a release, nginx publishes it, and the updater program, started
// beside a stale copy of the client, brings it up to date; then a release with
// a newer updater makes the updater replace itself through its batch and start
// again. The updater runs on Qt's offscreen platform; the test follows it by
// the status lines on its standard error and ends it with SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builder_ui/builder_window.h"
#include "common/registry_store.h"
#include "fixtures/child_process.h"
#include "fixtures/file_facts.h"
#include "fixtures/nginx_mirror.h"
#include "fixtures/sandbox.h"
#include "fixtures/scoped_variable.h"
#include "fixtures/test_helpers.h"
#include "platform/main_thread_calls.h"
#include "platform/task_kill.h"

namespace qy::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUpdater = QY_UPDATER;
const std::string kMakeRelease = QY_MAKE_RELEASE;
const std::string kFardle = QY_FARDLE;
const std::string kSampleSkin = std::string(QY_BINARY_DIR) + "/sample-skin";

constexpr auto kRunLimit = 120s;

// The client files of the sample game, relative to its folder.
struct GameFile {
  std::string relPath;  // with "/"
  std::string bytes;
};

std::vector<GameFile> GameFiles() {
  return {
      {"system/game.exe", "#!/bin/sh\necho game\n"},
      {"system/engine.dll", RandomBytes(200'000, 1)},
      {"data/maps/forest.map", RandomBytes(30'000, 2)},
      {"data/maps/desert.map", RandomBytes(40'000, 3)},
      {"data/music/theme.ogg", RandomBytes(500'000, 4)},
      {"readme.txt", "Sample game client.\r\n"},
  };
}

// An updater name of this test process's own ("QeStale1234.exe"): the batch's
// taskkill, the tear-down and the count of updater processes go by the
// program's name, so two runs of the test on one machine never meet.
std::string OwnUpdaterName(const std::string& stem) { return stem + std::to_string(::getpid()) + ".exe"; }

// The program file's bytes of a running process.
std::string ProgramBytesOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/exe", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The names of the variables in a running process's environment.
std::vector<std::string> EnvironmentNamesOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> names;
  for (std::string entry; std::getline(in, entry, '\0');) names.push_back(entry.substr(0, entry.find('=')));
  return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The engine's status lines among what the updater wrote on standard error
// (Qt and WebEngine write there too), from line `from` on; blank ones left out.
std::vector<std::string> StatusLines(const std::vector<std::string>& lines, std::size_t from) {
  static const std::vector<std::string> kStarts = {"Downloading ", "Checking ", "Extracting ", "All the files",
                                                   "Update Failed", "Self Update Failed", "Settings Update Failed",
                                                   "Applying changes to Hosts", "Hosts file changed"};
  std::vector<std::string> statuses;
  for (std::size_t i = from; i < lines.size(); ++i) {
    for (const std::string& start : kStarts) {
      if (lines[i].rfind(start, 0) == 0) {
        statuses.push_back(lines[i]);
        break;
      }
    }
  }
  return statuses;
}

class UpdateRoadTest : public SandboxTest {
 protected:
  void SetUp() override {
    QY_REQUIRE_NGINX();
    for (const std::string folder : {"game", "updates", "news", "player"})
      fs::create_directories(sandbox.Path(folder));
    for (const GameFile& file : GameFiles()) WriteFileBytes(Game(file.relPath), file.bytes);
    fs::permissions(Game("system/game.exe"), fs::perms(0755));
    WriteFileBytes(sandbox.Path("news/index.html"), "<html><body>Patch day</body></html>\n");
    WriteFileBytes(sandbox.Path("hosts/hosts"), "127.0.0.1 localhost\n");
    PackSkin();
    mirror_ = std::make_unique<NginxMirror>(sandbox.Path("updates"), sandbox.Path("news"));
    if (::geteuid() == 0) webEngineSandbox_ = std::make_unique<ScopedVariable>("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }

  void TearDown() override {
    // Whatever the batch started is ended with the test.
    if (!name_.empty()) platform::EndUserProcesses(name_, 5s);
  }

  std::string Game(const std::string& relPath) const { return sandbox.Path("game/" + relPath); }
  std::string Player(const std::string& relPath) const { return sandbox.Path("player/" + relPath); }
  std::string Skin() const { return sandbox.Path("skin/skin.skn"); }

  void PackSkin() {
    fs::create_directories(sandbox.Path("skin"));
    const TToolRun packed = RunTool({kFardle, kSampleSkin, sandbox.Path("skin")});
    ASSERT_EQ(packed.status, 0) << packed.errors;
  }

  // A release of the game into updatesFolder, with the client's own files
  // (updater and settings file) in clientFolder.
  void MakeRelease(const std::string& updater, const std::string& updatesFolder, const std::string& clientFolder,
                   const std::string& newsPage, const std::vector<std::string>& extra = {}) {
    fs::create_directories(updatesFolder);
    fs::create_directories(clientFolder);
    std::vector<std::string> argv = {kMakeRelease,     "--source",      sandbox.Path("game"),
                                     "--updates",      updatesFolder,   "--client",
                                     clientFolder,     "--updater",     updater,
                                     "--skin",         Skin(),          "--client-name",
                                     name_,            "--news-url",    mirror_->NewsUrl() + newsPage,
                                     "--mirror",       mirror_->BaseUrl() + "=Loopback",
                                     "--run-custom",   "system\\game.exe",
                                     "--critical",     "system/engine.dll"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const TToolRun made = RunTool(argv);
    ASSERT_EQ(made.status, 0) << made.errors;
  }

  // The player's copy: the game's files and the client's own files.
  void InstallPlayerCopy(const std::string& clientFolder) {
    fs::copy(sandbox.Path("game"), sandbox.Path("player"), fs::copy_options::recursive);
    fs::copy(clientFolder, sandbox.Path("player"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  std::unique_ptr<TChildProcess> StartUpdater() {
    TChildStart start;
    start.program = Player(name_);
    start.folder = sandbox.Path("player");
    start.setEnv = {"QT_QPA_PLATFORM=offscreen"};
    return std::make_unique<TChildProcess>(start);
  }

  // Waits for one of the lines that end a run with downloads.
  static std::string WaitForRunEnd(const TChildProcess& updater, std::size_t from = 0) {
    const auto line = updater.WaitForErrorLine(
        [](const std::string& l) { return l == "All the files have been updated" || l == "Update Failed"; },
        kRunLimit, from);
    return line.value_or("(no end of the run)");
  }

  // The player's copy made stale: a file missing, two changed, the rest as released.
  void InstallStaleCopy(const std::string& clientFolder) {
    InstallPlayerCopy(clientFolder);
    fs::remove(Player("data/music/theme.ogg"));
    WriteFileBytes(Player("data/maps/forest.map"), "an older forest");
    WriteFileBytes(Player("system/engine.dll"), "an older engine");
  }

  // Starts the updater, waits for its run to update the client, and closes it.
  void UpdateThenClose(std::unique_ptr<TChildProcess>& updater) {
    updater = StartUpdater();
    EXPECT_EQ(WaitForRunEnd(*updater), "All the files have been updated");
    ASSERT_TRUE(WaitForListRemoved());
    updater->Signal(SIGTERM);
    ASSERT_TRUE(updater->WaitFor(30s));
    EXPECT_EQ(updater->ExitStatus(), 0);
  }

  void ExpectGameFilesAsReleased() const {
    for (const GameFile& file : GameFiles()) {
      SCOPED_TRACE(file.relPath);
      EXPECT_TRUE(ReadFileBytes(Player(file.relPath)) == file.bytes);
    }
  }

  // Waits until the update list that the run fetched has been removed again:
  // the run is past its downloads.
  bool WaitForListRemoved() const {
    return WaitUntil([&] { return !Sandbox::Exists(Player("files.lst")) && !Sandbox::Exists(Player("files.lst.bz2")); },
                     kRunLimit);
  }

  std::string StoredValue(const std::string& value) const {
    TRegistry registry;
    if (!registry.OpenKey("Software\\" + fs::path(name_).stem().string(), false)) return "";
    return registry.ReadString(value);
  }

  // "Rev" of the published update list.
  std::string PublishedRevision() const {
    const std::string list = Bunzip2Decompressed(ReadFileBytes(sandbox.Path("updates/files.lst.bz2")));
    const auto at = list.find("Rev|");
    return at == std::string::npos ? "" : list.substr(at + 4, list.find('\r', at) - at - 4);
  }

  // The processes that run the updater's file name (never this test process).
  std::vector<pid_t> UpdaterProcesses() const {
    std::vector<pid_t> pids;
    for (const auto& process : platform::FindUserProcesses(name_)) pids.push_back(process.pid);
    return pids;
  }

  std::string name_;
  std::unique_ptr<NginxMirror> mirror_;
  std::unique_ptr<ScopedVariable> webEngineSandbox_;
};

TEST_F(UpdateRoadTest, StaleClientIsBroughtUpToDateByteForByte) {
  name_ = OwnUpdaterName("QeStale");
  MakeRelease(kUpdater, sandbox.Path("updates"), sandbox.Path("client"), "", {"--hosts", "10.1.2.3=patch.example"});
  InstallStaleCopy(sandbox.Path("client"));
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\" + fs::path(name_).stem().string(), true));
    registry.WriteString("CreateBackup", "1");
  }

  std::unique_ptr<TChildProcess> updater;
  ASSERT_NO_FATAL_FAILURE(UpdateThenClose(updater));

  ExpectGameFilesAsReleased();
  EXPECT_EQ(ModeOf(Player("system/game.exe")) & 0111, 0111u);
  EXPECT_EQ(ReadFileBytes(Player("backup/system/engine.dll")), "an older engine");
  EXPECT_EQ(ReadFileBytes(Player("backup/data/maps/forest.map")), "an older forest");
  EXPECT_FALSE(Sandbox::Exists(Player("backup/data/maps/desert.map"))) << "unchanged files are not backed up";
  EXPECT_EQ(ReadFileBytes(sandbox.Path("hosts/hosts")),
            "127.0.0.1 localhost\r\n#-------- Added by QeUpdater --------\r\n10.1.2.3\tpatch.example\r\n"
            "#-----------------\r\n");
  EXPECT_FALSE(Sandbox::Exists(Player("Update.bat")));
  EXPECT_EQ(StoredValue("CurrentRevision"), PublishedRevision());
  EXPECT_EQ(StoredValue("SelectedMirrorId"), "0");

  // Critical files first, then the normal ones in the release's order; each
  // file is checked, and only those that differ are fetched.
  EXPECT_EQ(StatusLines(updater->ErrorLines(), 0),
            (std::vector<std::string>{"Downloading updates list",
                                      "Applying changes to Hosts",
                                      "Hosts file changed",
                                      "Checking files",
                                      "Checking system\\engine.dll",
                                      "Checking files",
                                      "Checking data\\maps\\desert.map",
                                      "Checking data\\maps\\forest.map",
                                      "Checking data\\music\\theme.ogg",
                                      "Checking readme.txt",
                                      "Checking system\\game.exe",
                                      "Downloading system\\engine.dll",
                                      "Extracting system\\engine.dll",
                                      "Downloading data\\maps\\forest.map",
                                      "Extracting data\\maps\\forest.map",
                                      "Downloading data\\music\\theme.ogg",
                                      "Extracting data\\music\\theme.ogg",
                                      "All the files have been updated"}));
}

// Puts the file into the release tree under root, with folder nodes for the
// folders of its relative name ("/"), as a drop onto the tree does.
void AddToTree(builder::TFileNode& root, const std::string& relPath, const std::string& source) {
  builder::TFileNode* parent = &root;
  std::size_t from = 0;
  for (std::size_t cut = relPath.find('/'); cut != std::string::npos; cut = relPath.find('/', from)) {
    const std::string folder = relPath.substr(from, cut - from);
    builder::TFileNode* next = nullptr;
    for (const auto& child : parent->Children()) {
      if (child->Data().Kind == builder::kKindFolder && child->Caption() == folder) next = child.get();
    }
    parent = next ? next : parent->AddChild(folder, builder::TFileNodeData(builder::kNoPath, builder::kKindFolder));
    from = cut + 1;
  }
  parent->AddChild(relPath.substr(from), builder::TFileNodeData(source, builder::kKindFile));
}

// The release built by the builder's window: its fields filled in, its tree
// holding the game (the engine among the critical files), "Build !" clicked;
// published by nginx, it brings a stale client up to date.
TEST_F(UpdateRoadTest, ReleaseBuiltThroughTheBuildersWindowUpdatesAStaleClient) {
  name_ = OwnUpdaterName("QeWindow");
  testing::TestApplication();
  ui::TChannelServer channelServer(platform::MainThreadCalls());
  testing::ModalDialogs dialogs(testing::AcceptBox());
  // The builder's folder: its skins folder and the updater program it ships.
  fs::create_directories(sandbox.Path("tool/skn"));
  fs::copy_file(Skin(), sandbox.Path("tool/skn/sample.skn"));
  fs::create_directories(sandbox.Path("tool/updater"));
  fs::copy_file(kUpdater, sandbox.Path("tool/updater/Updater.exe"));
  for (const char* folder : {"client", "updates"}) fs::create_directories(sandbox.Path(folder));

  {
    builder::TForm1 form(sandbox.Path("tool/"));
    form.show();
    for (const GameFile& file : GameFiles()) {
      const bool critical = file.relPath == "system/engine.dll";
      AddToTree(*form.Project.Tree.TopLevel()[critical ? 1 : 0], file.relPath, Game(file.relPath));
    }
    form.TreeView1->Rebuild();
    form.ComboBox1->setEditText("sample.skn");
    form.Edit2->setText(QString::fromStdString(name_));
    form.Edit3->setText(QString::fromStdString(mirror_->NewsUrl()));
    form.Edit7->setText("system\\game.exe");
    form.Edit5->setText(QString::fromStdString(sandbox.Path("client")));
    form.Edit6->setText(QString::fromStdString(sandbox.Path("updates")));
    form.CheckBox1->setChecked(true);
    form.ValueListEditor1->SetStrings({"10.1.2.3=patch.example"});
    form.ValueListEditor2->SetStrings({mirror_->BaseUrl() + "=Loopback"});

    ASSERT_NO_FATAL_FAILURE(builder::test::BuildFromTheWindow(form));
    ASSERT_EQ(dialogs.SeenTexts(), std::vector<std::string>{" Complete ! "});
  }
  EXPECT_TRUE(ReadFileBytes(sandbox.Path("client/" + name_)) == ReadFileBytes(kUpdater));

  InstallStaleCopy(sandbox.Path("client"));

  std::unique_ptr<TChildProcess> updater;
  ASSERT_NO_FATAL_FAILURE(UpdateThenClose(updater));

  ExpectGameFilesAsReleased();
  EXPECT_EQ(ReadFileBytes(sandbox.Path("hosts/hosts")),
            "127.0.0.1 localhost\r\n#-------- Added by QeUpdater --------\r\n10.1.2.3\tpatch.example\r\n"
            "#-----------------\r\n");
  EXPECT_EQ(StoredValue("CurrentRevision"), PublishedRevision());
  const std::vector<std::string> statuses = StatusLines(updater->ErrorLines(), 0);
  EXPECT_TRUE(Contains(statuses, "Checking system\\engine.dll")) << "the engine is a critical file";
  for (const char* fetched : {"system\\engine.dll", "data\\maps\\forest.map", "data\\music\\theme.ogg"})
    EXPECT_TRUE(Contains(statuses, std::string("Downloading ") + fetched)) << fetched;
  for (const char* unchanged : {"data\\maps\\desert.map", "readme.txt", "system\\game.exe"})
    EXPECT_FALSE(Contains(statuses, std::string("Downloading ") + unchanged)) << unchanged;
}

TEST_F(UpdateRoadTest, NewerUpdaterIsSwappedInAndStartedAgain) {
  name_ = OwnUpdaterName("QeSelf");
  // The player has the release of yesterday: the same game, the old updater
  // and an older settings file.
  MakeRelease(kUpdater, sandbox.Path("old-updates"), sandbox.Path("old-client"), "yesterday.html");
  InstallPlayerCopy(sandbox.Path("old-client"));
  const std::string oldProgram = ReadFileBytes(Player(name_));
  fs::permissions(Player(name_), fs::perms(0750));
  // Today's updater: the same program with bytes of its own at its end, so
  // that the running copy can be told apart by its file.
  const std::string newProgram = oldProgram + std::string("\0today's updater\n", 16);
  WriteFileBytes(sandbox.Path("new-updater"), newProgram);
  fs::permissions(sandbox.Path("new-updater"), fs::perms(0755));
  MakeRelease(sandbox.Path("new-updater"), sandbox.Path("updates"), sandbox.Path("client"), "");
  const std::string settingsFile = fs::path(name_).stem().string() + ".qys";
  ASSERT_NE(ReadFileBytes(sandbox.Path("client/" + settingsFile)), ReadFileBytes(Player(settingsFile)));

  auto updater = StartUpdater();
  // The first run fetches the new program and settings file, writes the
  // batch, closes its window and hands over to the batch.
  ASSERT_TRUE(updater->WaitFor(kRunLimit)) << "the old updater did not end after its run";
  const std::size_t restartFrom = updater->ErrorLines().size();

  // The batch waits about two seconds, swaps, and starts the updater again,
  // whose run then finds the client up to date: the critical file is checked,
  // nothing is fetched (the first run stored the revision at its close).
  const auto started = updater->WaitForErrorLine([](const std::string& l) { return l == "Downloading updates list"; },
                                                 kRunLimit, restartFrom);
  ASSERT_TRUE(started.has_value()) << "the updater did not start again";
  ASSERT_TRUE(updater->WaitForErrorLine([](const std::string& l) { return l == "Checking system\\engine.dll"; },
                                        kRunLimit, restartFrom));
  ASSERT_TRUE(WaitForListRemoved());
  EXPECT_EQ(StatusLines(updater->ErrorLines(), restartFrom),
            (std::vector<std::string>{"Downloading updates list", "Checking files", "Checking system\\engine.dll"}));
  const std::vector<std::string> firstRun = StatusLines(updater->ErrorLines(), 0);
  EXPECT_FALSE(Contains(firstRun, "Self Update Failed"));
  EXPECT_FALSE(Contains(firstRun, "Settings Update Failed"));

  const std::vector<pid_t> running = UpdaterProcesses();
  ASSERT_EQ(running.size(), 1u) << "one updater runs after the swap";
  EXPECT_TRUE(ProgramBytesOf(running[0]) == newProgram) << "the restarted updater runs the new program";
  EXPECT_FALSE(Contains(EnvironmentNamesOf(running[0]), "QY_RUN_BATCH"));
  EXPECT_TRUE(ReadFileBytes(Player(name_)) == newProgram);
  EXPECT_EQ(ModeOf(Player(name_)), 0750u) << "the new program takes the old one's mode";
  EXPECT_EQ(ReadFileBytes(Player(settingsFile)), ReadFileBytes(sandbox.Path("client/" + settingsFile)));
  EXPECT_FALSE(Sandbox::Exists(Player(name_ + ".New")));
  EXPECT_FALSE(Sandbox::Exists(Player("Update.bat")));
  EXPECT_FALSE(Sandbox::Exists(Player("files.lst")));

  // Ended as a player's close ends it, it stays ended: no restart loop.
  ASSERT_EQ(::kill(running[0], SIGTERM), 0);
  WaitUntil([&] { return UpdaterProcesses().empty(); }, 30s);
  EXPECT_TRUE(UpdaterProcesses().empty());
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(UpdaterProcesses().empty()) << "an updater started again after the close";
  EXPECT_EQ(StoredValue("CurrentRevision"), PublishedRevision());
}

TEST_F(UpdateRoadTest, LeftoversOfAnEarlierRunAreNeverStartedOrSwappedIn) {
  name_ = OwnUpdaterName("QeLeft");
  MakeRelease(kUpdater, sandbox.Path("updates"), sandbox.Path("client"), "");
  InstallPlayerCopy(sandbox.Path("client"));
  const std::string program = ReadFileBytes(Player(name_));
  // An earlier run that ended with an error left its batch and new program.
  WriteFileBytes(Player(name_ + ".New"), "#!/bin/sh\necho stale\n");
  WriteFileBytes(Player("Update.bat"), "@echo off\r\ntaskkill /IM " + name_ + " /F\r\nping 127.0.0.1 -n 2 > nul\r\n"
                                       "rename " + name_ + ".New " + name_ + "\r\nstart " + name_ + "\r\n");

  auto updater = StartUpdater();
  const auto end = updater->WaitForErrorLine([](const std::string& l) { return l == "Checking system\\engine.dll"; },
                                        kRunLimit);
  ASSERT_TRUE(end.has_value()) << "the run did not check the critical files";
  ASSERT_TRUE(WaitForListRemoved());
  updater->Signal(SIGTERM);
  ASSERT_TRUE(updater->WaitFor(30s));
  EXPECT_EQ(updater->ExitStatus(), 0);
  std::this_thread::sleep_for(3s);

  EXPECT_TRUE(UpdaterProcesses().empty()) << "something started the updater again";
  EXPECT_TRUE(ReadFileBytes(Player(name_)) == program);
  EXPECT_EQ(ReadFileBytes(Player(name_ + ".New")), "#!/bin/sh\necho stale\n");
  EXPECT_TRUE(Sandbox::Exists(Player("Update.bat")));
}

}  // namespace
}  // namespace qy::test
