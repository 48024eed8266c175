// The updater program itself, copied into a client folder as QeUpdater.exe
// and run as a player runs it: the start test, the end on an unreadable
// settings file, SIGTERM and SIGINT, the batch interpreter, and the update of
// its own program.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "fixtures/child_process.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/test_helpers.h"
#include "platform/batch_digest.h"
#include "platform/task_kill.h"
#include "updater/updater_window.h"

namespace qy::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUpdaterBinary = QY_UPDATER;

class UpdaterProgramTest : public SandboxTest {
 protected:
  // The program's name names its settings file and its key; a test whose
  // batch ends the processes of that name has a name of its own.
  explicit UpdaterProgramTest(std::string name = "QeUpdater")
      : name_(std::move(name)), mirror(sandbox.Path("mirror")), server(mirror.Folder()) {
    fs::create_directories(sandbox.Path("client"));
    fs::copy_file(kUpdaterBinary, Program());
  }

  std::string Client(const std::string& relative = "") const {
    return relative.empty() ? sandbox.Path("client") : sandbox.Path("client/" + relative);
  }
  std::string Program() const { return Client(name_ + ".exe"); }
  std::string SettingsFile() const { return Client(name_ + ".qys"); }

  void WriteSettings(const std::vector<std::string>& mirrors) {
    WriteSkinPack(sandbox, "client/" + name_ + ".qys", SampleSkinEntries());
    AppendSettingsList(SettingsFile(), TSettingsList{"about:blank", "none", "game", mirrors});
  }
  void WriteLoopbackSettings() { WriteSettings({server.BaseUrl() + "|Loopback"}); }

  TChildStart Start(const std::string& folder, std::vector<std::string> env = {}) const {
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return TChildStart{Program(), {}, env, {"QY_RUN_BATCH", "QY_RUN_BATCH_DIGEST", "QY_NO_BATCH"}, folder};
  }

  static bool WaitForText(const std::function<std::string()>& text, const std::string& part,
                          std::chrono::milliseconds limit) {
    return WaitUntil([&] { return text().find(part) != std::string::npos; }, limit);
  }

  std::map<std::string, std::string> Stored() const { return StoredValues("Software\\" + name_); }

  const std::string name_;
  MirrorFolder mirror;
  LoopbackMirror server;
};

TEST_F(UpdaterProgramTest, StartedElsewhereItEndsSilentlyThoughItsSettingsFileLiesBesideIt) {
  WriteLoopbackSettings();
  TChildProcess updater(Start(sandbox.Root().string()));
  ASSERT_TRUE(updater.WaitFor(10s));
  EXPECT_EQ(updater.ExitStatus(), 0);
  EXPECT_EQ(updater.Errors(), "");
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(UpdaterProgramTest, AFileOfTheNameInTheCurrentFolderLetsItStartFromTheOneBesideIt) {
  WriteLoopbackSettings();
  sandbox.WriteFile("elsewhere/QeUpdater.qys", "");
  TChildProcess updater(Start(sandbox.Path("elsewhere")));
  ASSERT_TRUE(WaitForText([&] { return updater.Errors(); }, "Downloading updates list\n", 30s))
      << updater.Errors();
  EXPECT_TRUE(updater.Running());
  updater.Signal(SIGTERM);
  ASSERT_TRUE(updater.WaitFor(20s));
}

TEST_F(UpdaterProgramTest, UnreadableSettingsOrNoSkinDescriptionEndTheProgramWithoutSaving) {
  struct TCase {
    const char* name;
    std::function<void()> write;
  };
  const TCase cases[] = {
      {"trailer length past the file's start",
       [&] {
         WriteSkinPack(sandbox, "client/QeUpdater.qys", SampleSkinEntries());
         std::ofstream(SettingsFile(), std::ios::app | std::ios::binary) << std::string("\xff\xff\xff\x7f", 4);
       }},
      {"skin without its description",
       [&] {
         TPackContent entries = SampleSkinEntries();
         entries.erase(entries.begin());  // "skinparam"
         WriteSkinPack(sandbox, "client/QeUpdater.qys", entries);
         AppendSettingsList(SettingsFile(), TSettingsList{"about:blank", "none", "game",
                                                          {server.BaseUrl() + "|Loopback"}});
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    TChildProcess updater(Start(Client()));
    ASSERT_TRUE(updater.WaitFor(30s)) << "the message loop ended at its first turn";
    EXPECT_EQ(updater.ExitStatus(), 0);
    EXPECT_TRUE(Stored().empty()) << "the close never ran";
    EXPECT_EQ(server.RequestCount(), 0) << "no run started";
  }
}

TEST_F(UpdaterProgramTest, SettingsFileThatCannotBeReadAsAPackEndsTheProgramSilently) {
  struct TCase {
    const char* name;
    std::string bytes;
  };
  const TCase cases[] = {
      {"empty file", ""},
      {"entry count cut short", std::string("\x02\x00", 2)},
      {"directory longer than the file", std::string("\x05\x00\x00\x00", 4) + std::string(30, 'x')},
      {"an entry past the file's end",
       test::Le32(1) + test::RecordFor("skinparam", 4096, 29) + std::string(11, 'y')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(SettingsFile(), c.bytes);
    TChildProcess updater(Start(Client()));
    ASSERT_TRUE(updater.WaitFor(10s)) << "an error box or a window waits for the player";
    EXPECT_EQ(updater.ExitStatus(), 0);
    EXPECT_EQ(updater.Errors(), "") << "nothing is said";
    EXPECT_TRUE(Stored().empty()) << "nothing is saved";
    EXPECT_EQ(test::ReadFileBytes(SettingsFile()), c.bytes);
  }
}

TEST_F(UpdaterProgramTest, OneUpdaterRunsPerClientFolderUntilItsProcessHasGone) {
  WriteLoopbackSettings();
  fs::create_directories(sandbox.Path("other"));
  const auto startWith = [&](std::vector<std::string> arguments) {
    TChildStart start = Start(Client());
    start.args = std::move(arguments);
    return start;
  };
  const auto runStarted = [](TChildProcess& updater) {
    return WaitForText([&] { return updater.Errors(); }, "Downloading updates list\n", 30s);
  };

  auto first = std::make_unique<TChildProcess>(Start(Client()));
  ASSERT_TRUE(WaitForText([&] { return first->Errors(); }, "Update Failed\n", 30s)) << first->Errors();
  const int requests = server.RequestCount();
  // The same folder, also under another spelling of it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"."}, std::vector<std::string>{Client()}}) {
    SCOPED_TRACE(arguments.empty() ? "no argument" : arguments[0]);
    TChildProcess second(startWith(arguments));
    ASSERT_TRUE(second.WaitFor(10s)) << "the second updater ends at once";
    EXPECT_EQ(second.ExitStatus(), 1);
    EXPECT_EQ(second.Errors(), "Another updater is running on the client folder " + Client() + "/\n");
  }
  EXPECT_EQ(server.RequestCount(), requests) << "no second run";
  EXPECT_TRUE(first->Running());

  {
    // Another client folder has a lock of its own.
    TChildProcess elsewhere(startWith({sandbox.Path("other")}));
    EXPECT_TRUE(runStarted(elsewhere)) << elsewhere.Errors();
    elsewhere.Signal(SIGTERM);
    ASSERT_TRUE(elsewhere.WaitFor(20s));
  }

  // The holder's death releases the lock.
  first->Signal(SIGKILL);
  ASSERT_TRUE(first->WaitFor(10s));
  first.reset();
  TChildProcess next(Start(Client()));
  EXPECT_TRUE(runStarted(next)) << next.Errors();
  next.Signal(SIGTERM);
  ASSERT_TRUE(next.WaitFor(20s));
  EXPECT_EQ(next.ExitStatus(), 0);
  for (const fs::directory_entry& entry : fs::directory_iterator(Client()))
    EXPECT_EQ(entry.path().string().find(".lock"), std::string::npos) << "nothing of the lock in the client folder";
}

TEST_F(UpdaterProgramTest, TerminationSignalsCloseTheWindowAsTheCloseBoxDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::remove_all(sandbox.Path("home/.config"));
    // A mirror that refuses: the automatic run ends on its status line.
    WriteSettings({LoopbackMirror::RefusingUrl() + "|Nobody"});
    TChildProcess updater(Start(Client()));
    ASSERT_TRUE(WaitForText([&] { return updater.Errors(); }, "Update Failed\n", 30s)) << updater.Errors();
    EXPECT_NE(updater.Errors().find("Downloading updates list\nUpdate Failed\n"), std::string::npos)
        << updater.Errors();
    updater.Signal(signal);
    ASSERT_TRUE(updater.WaitFor(20s));
    EXPECT_EQ(updater.ExitStatus(), 0);
    // The one mirror was taken at start, and the close saved it.
    EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"Installed", "false"},
                                                            {"SelectedMirrorId", "0"},
                                                            {"CreateBackup", "0"},
                                                            {"CurrentRevision", "0"}}));
  }
}

TEST_F(UpdaterProgramTest, TerminationClosesTheStartUpsDialogOrErrorBoxAsCancelAndThenTheWindow) {
  struct TCase {
    const char* name;
    std::string skinparam;  // empty: the sample skin's
    std::map<std::string, std::string> stored;
  };
  const TCase cases[] = {
      // Two mirrors and no stored choice: the mirror dialog waits for the
      // player. Its Cancel keeps the index read, which the close saves.
      {"mirror dialog", "",
       {{"Installed", "false"}, {"SelectedMirrorId", "-1"}, {"CreateBackup", "0"}, {"CurrentRevision", "0"}}},
      // A skin value that does not convert: the error box of the start-up.
      {"error box", SampleSkinParamWith("frm_width", "frm_width|wide"), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.Path("home/.config"));
    WriteSkinPack(sandbox, "client/" + name_ + ".qys", SampleSkinEntries(c.skinparam));
    AppendSettingsList(SettingsFile(), TSettingsList{"about:blank", "none", "game",
                                                     {server.BaseUrl() + "|One", server.BaseUrl() + "|Two"}});
    TChildProcess updater(Start(Client()));
    ASSERT_TRUE(WaitUntil([&] { return updater.Catches(SIGTERM); }, 10s));
    // Asked before or after the dialog is up: the request waits in the
    // program until a loop serves it, the dialog's own included.
    std::this_thread::sleep_for(1500ms);
    updater.Signal(SIGTERM);
    ASSERT_TRUE(updater.WaitFor(20s)) << "the program waits for the player";
    EXPECT_EQ(updater.ExitStatus(), 0);
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(server.RequestCount(), 0) << "no run started";
  }
}

TEST_F(UpdaterProgramTest, ATerminationDuringAStalledDownloadEndsTheProgramAtOnce) {
  WriteLoopbackSettings();
  TFilesList list;
  list.Rev = 10;
  list.CriticalFiles = {mirror.Publish("a.dat", "a")};
  mirror.PublishList(list);
  server.SetMode(LoopbackMirror::Mode::Stall);
  server.SetCutBytes(8);
  server.SetStallFor(90s);  // longer than the engine's stall limit
  TChildProcess updater(Start(Client()));
  ASSERT_TRUE(WaitForText([&] { return updater.Errors(); }, "Downloading updates list\n", 30s))
      << updater.Errors();
  std::this_thread::sleep_for(200ms);  // the worker waits in its read
  ASSERT_TRUE(updater.Running());

  const auto asked = std::chrono::steady_clock::now();
  updater.Signal(SIGTERM);
  ASSERT_TRUE(updater.WaitFor(60s));
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(waited, 2s) << "the program waited for the silent mirror";
  EXPECT_EQ(updater.ExitStatus(), 0);
  EXPECT_FALSE(Sandbox::Exists(Client("files.lst.bz2"))) << "the broken-off download is deleted";
  EXPECT_EQ(Stored().at("CurrentRevision"), "0") << "closed as any close: saved";
}

TEST_F(UpdaterProgramTest, WithTheBatchVariableItRunsTheBatchAndShowsNoWindow) {
  const std::string folder = fs::canonical(Client()).string();
  const std::string text = "@echo off\r\ndel \"" + folder + "/files.lst\"\r\n";
  sandbox.WriteFile("client/Update.bat", text);
  // Only with the digest of the batch's bytes does it carry the batch out.
  for (const std::string& digest : {platform::BatchDigest("@echo off\r\n"), platform::BatchDigest(text)}) {
    const bool itsOwn = digest == platform::BatchDigest(text);
    SCOPED_TRACE(itsOwn ? "its digest" : "another digest");
    sandbox.WriteFile("client/files.lst", "list");
    TChildStart start = Start(sandbox.Root().string(),
                              {"QY_RUN_BATCH=" + folder + "/Update.bat", "QY_RUN_BATCH_DIGEST=" + digest});
    start.setEnv.erase(std::remove(start.setEnv.begin(), start.setEnv.end(), "QT_QPA_PLATFORM=offscreen"),
                       start.setEnv.end());
    start.unsetEnv = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    TChildProcess interpreter(start);
    ASSERT_TRUE(interpreter.WaitFor(10s));
    EXPECT_EQ(interpreter.ExitStatus(), itsOwn ? 0 : 1) << interpreter.Errors();
    EXPECT_EQ(Sandbox::Exists(Client("files.lst")), !itsOwn);
  }
}

// ---- the update of its own program ----

class ProgramSelfUpdateTest : public UpdaterProgramTest {
 protected:
  explicit ProgramSelfUpdateTest(std::string name) : UpdaterProgramTest(std::move(name)) {}

  // The mirror's new program: a script that tells which variables it got.
  static constexpr const char* kNewProgram =
      "#!/bin/sh\necho \"run=$QY_RUN_BATCH digest=$QY_RUN_BATCH_DIGEST no=$QY_NO_BATCH\" > restarted.txt\n";

  void PublishNewProgram(const std::string& program = kNewProgram) {
    WriteLoopbackSettings();
    TFilesList list;
    list.Rev = 4242;
    list.SelfEntry = mirror.Publish(name_ + ".exe", program);
    list.SettingsEntry = name_ + ".qys|" + Md5sumOfFile(SettingsFile()) + "|100";
    list.CriticalFiles = {mirror.Publish("data.dat", "client data")};
    mirror.PublishList(list);
  }
};

// Each under a name of its own, of this test process's own too: the batch
// ends every process of its name, also those of another run of the tests.
class SwappedProgramTest : public ProgramSelfUpdateTest {
 protected:
  SwappedProgramTest() : ProgramSelfUpdateTest("QeSwapped" + std::to_string(::getpid())) {}
};
class KeptProgramTest : public ProgramSelfUpdateTest {
 protected:
  KeptProgramTest() : ProgramSelfUpdateTest("QeKept" + std::to_string(::getpid())) {}
};
class HandedOverProgramTest : public ProgramSelfUpdateTest {
 protected:
  HandedOverProgramTest() : ProgramSelfUpdateTest("QeHandedOver" + std::to_string(::getpid())) {}
};

TEST_F(SwappedProgramTest, NewProgramIsSwappedInAndStartedAfterTheUpdaterEnded) {
  PublishNewProgram();
  TChildProcess updater(Start(Client()));
  ASSERT_TRUE(updater.WaitFor(60s)) << "the window did not close after the run:\n" << updater.Errors();
  EXPECT_EQ(updater.ExitStatus(), 0);
  EXPECT_EQ(test::ReadFileBytes(Client("data.dat")), "client data");
  EXPECT_EQ(Stored().at("CurrentRevision"), "4242");

  // The batch waits about two seconds, swaps the program and starts it.
  const std::string restarted = Client("restarted.txt");
  ASSERT_TRUE(WaitForText([&] { return FileText(restarted); }, "\n", 30s)) << "the new program never ran";
  EXPECT_EQ(FileText(restarted), "run= digest= no=\n") << "the restarted program inherits no batch variable";
  EXPECT_EQ(FileText(Program()), kNewProgram);
  EXPECT_FALSE(Sandbox::Exists(Program() + ".New"));
  ASSERT_TRUE(WaitUntil([&] { return !Sandbox::Exists(Client("Update.bat")); }, 10s))
      << "the batch deletes itself";
}

// Whether the process has ended (gone, or a zombie that nobody reaped yet).
bool Ended(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z' || stat[end + 2] == 'X';
}

// The old updater hands over nothing but standard input, output and error:
// the new program gets descriptors 0 to 2 alone, and the old updater's web
// view helpers end with it instead of living on beside the new program.
TEST_F(HandedOverProgramTest, TheNewProgramGetsOnlyTheStandardDescriptorsAndTheOldHelpersEnd) {
  // The new program notes its process and stays, as an updater does.
  PublishNewProgram("#!/bin/sh\necho $$ > restarted.txt\nexec sleep 60\n");
  TChildProcess updater(Start(Client()));
  std::set<int> helpers;
  while (!updater.WaitFor(50ms)) {
    for (const platform::TProcessHandle& process : platform::FindUserProcesses(name_ + ".exe")) {
      for (const int helper : DescendantsOf(process.pid)) {
        if (platform::ImageNameOf(helper) == "QtWebEngineProcess") helpers.insert(helper);
      }
    }
    ASSERT_LT(helpers.size(), 1000u);
  }
  EXPECT_EQ(updater.ExitStatus(), 0);
  ASSERT_FALSE(helpers.empty()) << "the web view started no helper process";

  const std::string restarted = Client("restarted.txt");
  ASSERT_TRUE(WaitForText([&] { return FileText(restarted); }, "\n", 30s)) << "the new program never ran";
  const int program = std::stoi(FileText(restarted));
  struct TEndProgram {
    int pid;
    ~TEndProgram() { ::kill(pid, SIGKILL); }
  } endProgram{program};
  ASSERT_TRUE(WaitUntil([&] { return platform::ImageNameOf(program) == "sleep"; }, 10s));

  EXPECT_EQ(DescriptorsOf(program), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_TRUE(WaitUntil(
      [&] { return std::all_of(helpers.begin(), helpers.end(), [](int helper) { return Ended(helper); }); }, 20s))
      << "the old updater's web view helpers live on beside the new program";
  EXPECT_FALSE(Ended(program));
}

TEST_F(KeptProgramTest, ProgramMarkedNotToStartABatchNeverStartsOne) {
  PublishNewProgram();
  TChildProcess updater(Start(Client(), {"QY_NO_BATCH=1"}));
  ASSERT_TRUE(WaitForText([&] { return updater.Errors(); }, "All the files have been updated\n", 60s))
      << updater.Errors();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(updater.Running()) << "the window stays open";
  updater.Signal(SIGTERM);
  ASSERT_TRUE(updater.WaitFor(20s));
  std::this_thread::sleep_for(4s);
  EXPECT_FALSE(Sandbox::Exists(Client("restarted.txt")));
  EXPECT_TRUE(Sandbox::Exists(Program() + ".New"));
  EXPECT_NE(FileText(Program()), kNewProgram);
}

}  // namespace
}  // namespace qy::test
