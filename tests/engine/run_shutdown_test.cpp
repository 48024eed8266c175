// The shutdown protocol with a real engine run against the loopback mirror:
// the window holds only the run's control, stops its channel, asks for the
// stop and waits for the end while serving, at every moment of a run.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>

#include "engine_test_support.h"
#include "fixtures/main_loop.h"
#include "platform/channel_target.h"
#include "updater/engine/messages.h"

namespace {

// Called, when set, as the engine removes a file named "files.lst", on the
// worker, just before the removal: a close that lands at that very moment.
std::function<void()> gAtListRemoval;

}  // namespace

// In front of the C library's unlink, for the hook above.
extern "C" int unlink(const char* path) {
  static const auto real = reinterpret_cast<int (*)(const char*)>(::dlsym(RTLD_NEXT, "unlink"));
  const std::string_view name(path);
  if (gAtListRemoval && name.size() >= 10 && name.substr(name.size() - 10) == "/files.lst") gAtListRemoval();
  return real(path);
}

namespace qy {
namespace {

using namespace qy::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window's side of a run: a channel and its message target, whose handlers
// record what they see on the main thread, and the main loop that serves it.
class TestWindow {
 public:
  TestWindow()
      : target(
            channel,
            [this](std::uint32_t message, std::uint32_t wParam, platform::TMessageParam lParam) {
              if (!platform::IsMainThread()) ++offMainThread;
              return handled.Send(message, wParam, lParam);
            },
            HandlerResult),
        loop(channel) {}

  platform::TMainThreadChannel channel;
  RecordingTarget handled;
  platform::TChannelTarget target;
  TestMainLoop loop;
  std::atomic<int> offMainThread{0};
};

// What the window keeps of a run it started: the control, and (for the test
// only) a weak look at the thread object.
struct StartedRun {
  std::shared_ptr<platform::TRunControl> control;
  std::weak_ptr<GFilesThread> object;
};

bool IsPrefix(const TMessages& part, const TMessages& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class RunShutdownTest : public EngineTest {
 protected:
  RunShutdownTest() {
    SelfUpdated = 0;
    SettingsFileUpdated = 0;
    TFilesList list;
    list.Rev = 101;
    list.CriticalFiles = {mirror.Publish("a.dat", std::string(5000, 'a')),
                          mirror.Publish("b.dat", std::string(5000, 'b')),
                          mirror.Publish("data\\c.dat", std::string(5000, 'c'))};
    mirror.PublishList(list);
  }

  // Starts a run into a client folder of its own, as the window starts it:
  // the window lets go of the engine at once.
  StartedRun Start(TestWindow& window, const std::string& client) {
    fs::remove_all(sandbox.Path(client));
    fs::create_directories(sandbox.Path(client));
    std::shared_ptr<GFilesThread> engine = NewEngine(window.target);
    engine->FClientDir = sandbox.Path(client) + "/";
    engine->FRevision = 100;
    StartedRun run{engine->Control(), engine};
    engine->Resume();
    return run;
  }

  // The messages of a whole run, without the file gauge (its byte positions
  // depend on how the reads fall).
  TMessages Reference() {
    TestWindow window;
    const StartedRun run = Start(window, "reference");
    EXPECT_TRUE(window.loop.ServeUntil([&] { return run.control->Finished(); }));
    return window.handled.Messages(NotFileGauge);
  }

  // Checks what every stopped run must show: ended, quietly, the thread
  // object gone, every message handled before the stop a prefix of a whole
  // run, none handled after it, all on the main thread.
  void ExpectStoppedCleanly(TestWindow& window, const StartedRun& run, const TMessages& reference) {
    const std::size_t atStop = window.handled.Messages().size();
    EXPECT_TRUE(run.control->Finished());
    EXPECT_EQ(run.control->FatalMessage(), "");
    EXPECT_TRUE(run.object.expired());
    EXPECT_TRUE(IsPrefix(window.handled.Messages(NotFileGauge), reference))
        << ::testing::PrintToString(window.handled.Messages(NotFileGauge));
    window.loop.ServeUntil([] { return false; }, 30ms);
    EXPECT_EQ(window.handled.Messages().size(), atStop);
    EXPECT_EQ(window.offMainThread.load(), 0);
  }

  std::string Client(const std::string& client, const std::string& relPath) const {
    return NativePath(sandbox.Path(client) + "/", relPath);
  }

  // Runs into "client" and stops from inside the send of the first message that
  // stopAt picks. The window asks the run to stop before its target drops the
  // messages, so the worker, released from that send, stops at its next safe
  // point: that message is the last one handled, and only a.dat was replaced.
  void StopInsideTheSendOf(const std::function<bool(const TRecordedMessage&)>& stopAt,
                           const TRecordedMessage& lastHandled) {
    const TMessages reference = Reference();
    TestWindow window;
    std::shared_ptr<platform::TRunControl> control;
    window.handled.OnMessage = [&](const TRecordedMessage& m) {
      if (!stopAt(m)) return;
      control->RequestStop();
      window.channel.Stop();
    };
    const StartedRun run = Start(window, "client");
    control = run.control;
    ASSERT_TRUE(window.loop.ServeUntil([&] { return window.channel.Stopped(); }));

    window.channel.StopRun(*run.control);

    ExpectStoppedCleanly(window, run, reference);
    EXPECT_EQ(window.handled.Messages().back(), lastHandled);  // no message lost before the stop
    EXPECT_EQ(ReadFileBytes(Client("client", "a.dat")), std::string(5000, 'a'));
    EXPECT_FALSE(Sandbox::Exists(Client("client", "b.dat")));
    EXPECT_FALSE(Sandbox::Exists(Client("client", "b.dat.bz2")));
  }
};

// The window decides to stop while it handles a message: the worker waits in
// that send, and the message after it is never handled.
TEST_F(RunShutdownTest, StopWhileTheWorkerIsInsideASend) {
  StopInsideTheSendOf([](const TRecordedMessage& m) { return m == Status("Downloading b.dat"); },
                      Status("Downloading b.dat"));
}

// The stop comes while the run's first message waits to be handled.
TEST_F(RunShutdownTest, StopWhileASendWaitsToBeHandled) {
  const TMessages reference = Reference();
  TestWindow window;
  const StartedRun run = Start(window, "client");
  ASSERT_TRUE(window.loop.WaitForCall());

  window.channel.StopRun(*run.control);

  ExpectStoppedCleanly(window, run, reference);
  EXPECT_TRUE(window.handled.Messages().empty());
  EXPECT_FALSE(Sandbox::Exists(Client("client", "a.dat")));
  EXPECT_EQ(fs::directory_iterator(sandbox.Path("client")), fs::directory_iterator());  // nothing left behind
}

// The mirror goes silent in the middle of a body, far from the stall limit:
// the stop ends the worker's wait at once, and what came so far is deleted,
// never extracted, even when it happens to be a whole compressed stream.
TEST_F(RunShutdownTest, StopWhileTheWorkerWaitsInADownloadRead) {
  std::string big(400000, '\0');
  std::uint32_t state = 5;
  for (char& c : big) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {mirror.Publish("big.dat", big)};
  mirror.PublishList(list);
  const std::string packed = ReadFileBytes(PackedName("big.dat"));
  // A body whose first part is the whole stream of the new file, with the digest
  // that the list gives: extracted, it would replace the file.
  WriteFileBytes(PackedName("big.dat"), packed + RandomBytes(1000, 7));
  const struct {
    const char* name;
    std::size_t cut;
  } cases[] = {{"silent inside the stream", 100000}, {"silent after a whole stream", packed.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetMode(LoopbackMirror::Mode::Stall);  // the list is smaller than the cut: it comes whole
    server.SetCutBytes(c.cut);
    server.SetStallFor(60s);
    TestWindow window;
    fs::remove_all(sandbox.Path("client"));
    WriteFileBytes(sandbox.Path("client/big.dat"), "old big");
    std::shared_ptr<GFilesThread> engine = NewEngine(window.target);
    engine->FRevision = 100;
    engine->FBackup = 1;
    engine->SetStallLimit(30s);
    const StartedRun run{engine->Control(), engine};
    engine->Resume();
    engine.reset();
    const std::int64_t cut = static_cast<std::int64_t>(c.cut);
    ASSERT_TRUE(window.loop.ServeUntil([&] {
      const TMessages m = window.handled.Messages();
      return !m.empty() && m.back() == FilePos(cut);
    }));
    std::this_thread::sleep_for(50ms);  // the worker waits in its read for bytes that do not come

    const auto asked = std::chrono::steady_clock::now();
    window.channel.StopRun(*run.control);
    const auto waited = std::chrono::steady_clock::now() - asked;

    EXPECT_LT(waited, 1s) << "the read waited for the mirror or the stall limit";
    EXPECT_EQ(window.handled.Messages().back(), FilePos(cut));
    EXPECT_TRUE(run.control->Finished());
    EXPECT_EQ(run.control->FatalMessage(), "");
    EXPECT_TRUE(run.object.expired());
    EXPECT_TRUE(ReadFileBytes(ClientFile("big.dat")) == "old big") << "the destination was replaced";
    EXPECT_FALSE(Sandbox::Exists(ClientFile("big.dat.bz2")));
    EXPECT_EQ(FolderEntries(ClientFile("backup")), std::vector<std::string>{}) << "backed up for an extraction";
  }
}

TEST_F(RunShutdownTest, StopBetweenFiles) {
  // The total gauge's step after the first file (CheckFiles sent a TotalPos(1) before).
  // The stop is asked for inside that send, so the worker meets it at the safe
  // point before the next file, however fast the mirror answers.
  bool extracted = false;
  StopInsideTheSendOf(
      [&](const TRecordedMessage& m) {
        if (m == Status("Extracting a.dat")) extracted = true;
        return extracted && m == TotalPos(1);
      },
      TotalPos(1));
}

TEST_F(RunShutdownTest, StopAfterTheEndChangesNothing) {
  TestWindow window;
  const StartedRun run = Start(window, "client");
  ASSERT_TRUE(window.loop.ServeUntil([&] { return run.control->Finished(); }));
  const TMessages whole = window.handled.Messages();

  window.channel.StopRun(*run.control);

  EXPECT_EQ(window.handled.Messages(), whole);
  EXPECT_EQ(whole.back(), Unlock());
  EXPECT_EQ(run.control->FatalMessage(), "");
  EXPECT_EQ(ReadFileBytes(Client("client", "data/c.dat")), std::string(5000, 'c'));
}

// A close once the update list is gone (its removal is one of the run's last
// steps) finds the new revision reported: a finished update stays recorded.
TEST_F(RunShutdownTest, CloseAsTheListIsRemovedKeepsTheRevisionReport) {
  TestWindow window;
  std::shared_ptr<platform::TRunControl> control;
  std::atomic<bool> closed{false};
  gAtListRemoval = [&] {
    control->RequestStop();
    window.channel.Stop();
    closed = true;
  };
  const StartedRun run = Start(window, "client");
  control = run.control;
  ASSERT_TRUE(window.loop.ServeUntil([&] { return closed.load(); }));
  window.channel.StopRun(*run.control);
  gAtListRemoval = nullptr;

  const TMessages handled = window.handled.Messages();
  EXPECT_NE(std::find(handled.begin(), handled.end(), Revision(101)), handled.end())
      << ::testing::PrintToString(handled);
  EXPECT_FALSE(Sandbox::Exists(Client("client", "files.lst")));
  EXPECT_EQ(run.control->FatalMessage(), "");
}

// The window goes (channel, target and all) as soon as the stop has returned;
// a message sent after that would reach freed memory.
TEST_F(RunShutdownTest, CloseWhileARunIsInProgressAtEveryPointAndManyTimesOver) {
  const TMessages reference = Reference();
  const std::size_t whole = reference.size();
  for (std::size_t cycle = 0; cycle < 40; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    auto window = std::make_unique<TestWindow>();
    const StartedRun run = Start(*window, "client");
    // Close after none, some or all of the messages (the file gauge counts too).
    const std::size_t closeAfter = (cycle * 7) % (whole + 10);
    ASSERT_TRUE(window->loop.ServeUntil(
        [&] { return window->handled.Messages().size() >= closeAfter || run.control->Finished(); }));

    window->channel.StopRun(*run.control);
    ExpectStoppedCleanly(*window, run, reference);
    window.reset();
  }
}

}  // namespace
}  // namespace qy
