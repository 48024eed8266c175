// The download queue with its small files fetched and extracted ahead: every
// file's messages at its own turn and in the order of a queue worked through
// one file after the other, large files downloaded live with the fetching
// parked, one file listed several times, a stop and a failed download in the
// middle of the queue, and nothing of the work ahead left behind.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "common/misc.h"
#include "engine_test_support.h"
#include "fixtures/child_peak_memory.h"
#include "fixtures/delay_proxy.h"
#include "fixtures/file_facts.h"
#include "platform/internet.h"
#include "updater/engine/queue_ahead.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

class QueueAheadTest : public EngineTest {
 protected:
  QueueAheadTest() : engine(NewEngine()) {}

  // Publishes relPath with content of size bytes; returns its line.
  std::string PublishFile(const std::string& relPath, std::size_t size, unsigned seed) {
    contents[relPath] = RandomBytes(size, seed);
    return mirror.Publish(relPath, contents[relPath]);
  }
  std::int64_t PackedSizeOf(const std::string& relPath) const {
    return static_cast<std::int64_t>(fs::file_size(PackedName(relPath)));
  }

  // The messages of one file's turn, as a queue that takes one file after the
  // other sends them: its status, the file gauge through its download (reads
  // of at most 1024 bytes, the last one empty) and through its extraction
  // (compressed positions up to its size), and the total gauge's step.
  void ExpectTurn(const TMessages& messages, std::size_t& at, const std::string& relPath, std::int64_t step) {
    SCOPED_TRACE(relPath);
    const std::int64_t packed = PackedSizeOf(relPath);
    ASSERT_LT(at + 2, messages.size());
    EXPECT_EQ(messages[at++], Status("Downloading " + relPath));
    EXPECT_EQ(messages[at++], FileMax(packed));
    std::int64_t downloaded = 0;
    while (at < messages.size() && messages[at] != FilePos(0)) {
      const std::int64_t position = messages[at++].LParam;
      EXPECT_TRUE(position == downloaded ? position == packed : position > downloaded && position - downloaded <= 1024)
          << downloaded << " then " << position;
      downloaded = position;
    }
    EXPECT_EQ(downloaded, packed);
    ASSERT_LT(at + 2, messages.size());
    EXPECT_EQ(messages[at++], FilePos(0));
    EXPECT_EQ(messages[at++], Status("Extracting " + relPath));
    EXPECT_EQ(messages[at++], FileMax(packed));
    std::int64_t position = 0;
    while (at < messages.size() && messages[at] != FilePos(0)) {
      EXPECT_GE(messages[at].LParam, position);
      position = messages[at++].LParam;
    }
    EXPECT_EQ(position, packed);
    ASSERT_LT(at + 1, messages.size());
    EXPECT_EQ(messages[at++], FilePos(0));
    EXPECT_EQ(messages[at++], TotalPos(step));
  }

  void ExpectContents() const {
    for (const auto& [relPath, content] : contents) {
      EXPECT_TRUE(ReadFileBytes(ClientFile(relPath)) == content) << relPath;
    }
  }

  // Everything below the client folder that is neither a client file nor a folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const std::string& name : EverythingBelow(ClientDir())) {
      const std::string path = ClientDir() + name;
      if (!fs::is_directory(path) && !contents.count(ReplaceAll(name, "/", "\\"))) left.push_back(name);
    }
    return left;
  }

  std::shared_ptr<GFilesThread> engine;
  std::map<std::string, std::string> contents;
};

TEST_F(QueueAheadTest, EveryFilesMessagesComeAtItsTurnInQueueOrder) {
  std::vector<std::string> relPaths;
  for (int i = 0; i < 60; ++i) {
    relPaths.push_back("d" + std::to_string(i % 4) + "\\f" + std::to_string(i) + ".dat");
    engine->FFiles.push_back(PublishFile(relPaths.back(), static_cast<std::size_t>(i) * 401 % 9000, i));
  }

  EXPECT_TRUE(engine->DownloadFiles());

  const TMessages messages = window.Messages();
  std::size_t at = 0;
  ASSERT_EQ(messages[at++], TotalMax(59));
  for (std::size_t i = 0; i < relPaths.size(); ++i) ExpectTurn(messages, at, relPaths[i], static_cast<std::int64_t>(i) + 1);
  EXPECT_EQ(std::vector<TRecordedMessage>(messages.begin() + static_cast<std::ptrdiff_t>(at), messages.end()),
            (TMessages{Status("All the files have been updated"), TotalPos(0)}));
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A file too large to go ahead is downloaded live, its progress shown as it
// arrives: the fetching waits before it, so no file after it has been asked
// for when its download starts.
TEST_F(QueueAheadTest, ALargeFileIsDownloadedLiveWithTheFetchingParkedBeforeIt) {
  const std::vector<std::string> relPaths = {"a.dat", "b.dat", "large.dat", "c.dat", "d.dat"};
  for (std::size_t i = 0; i < relPaths.size(); ++i) {
    const std::size_t size = relPaths[i] == "large.dat" ? (1 << 20) + 300000 : 5000;
    engine->FFiles.push_back(PublishFile(relPaths[i], size, static_cast<unsigned>(i)));
  }
  ASSERT_GT(PackedSizeOf("large.dat"), GFilesThread::kLargestAhead);
  int requestsAtLarge = -1;
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (m == Status("Downloading large.dat")) requestsAtLarge = server.RequestCount();
  };

  EXPECT_TRUE(engine->DownloadFiles());

  EXPECT_GE(requestsAtLarge, 0);
  EXPECT_LE(requestsAtLarge, 2);
  EXPECT_EQ(server.RequestCount(), 5);
  const TMessages messages = window.Messages();
  std::size_t at = 1;
  for (std::size_t i = 0; i < relPaths.size(); ++i) ExpectTurn(messages, at, relPaths[i], static_cast<std::int64_t>(i) + 1);
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A download under way is shown as it arrives, not once it has ended: the
// first bytes' position reaches the window while the mirror is still silent.
TEST_F(QueueAheadTest, ADownloadUnderWayIsShownAsItArrives) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    engine->FFiles = {PublishFile("slow.dat", 20000, 9)};
    fs::remove_all(ClientDir() + "slow.dat");
    server.SetMode(LoopbackMirror::Mode::Stall);
    server.SetCutBytes(3000);
    server.SetStallFor(std::chrono::milliseconds(600));
    std::chrono::steady_clock::time_point shown{};
    window.Clear();
    window.OnMessage = [&](const TRecordedMessage& m) {
      if (m == FilePos(3000) && shown == std::chrono::steady_clock::time_point{}) shown = std::chrono::steady_clock::now();
    };

    EXPECT_TRUE(engine->DownloadFiles());

    const auto ended = std::chrono::steady_clock::now();
    ASSERT_NE(shown, std::chrono::steady_clock::time_point{});
    EXPECT_GT(ended - shown, std::chrono::milliseconds(400)) << "the first bytes were shown only after the silence";
  }
}

// A file listed several times shares one compressed copy's name: each of its
// lines is fetched and extracted after the one before it is done.
TEST_F(QueueAheadTest, AFileListedSeveralTimesIsFetchedAgainForEachLine) {
  const std::string twice = PublishFile("data\\same.dat", 7000, 1);
  engine->FFiles = {twice, PublishFile("x.dat", 100, 2), twice, twice, PublishFile("y.dat", 200, 3), twice};

  EXPECT_TRUE(engine->DownloadFiles());

  EXPECT_EQ(window.Statuses().back(), "All the files have been updated");
  EXPECT_EQ(server.RequestCount(), 6);
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A stop asked for while one file is shown ends the queue there: the files
// after it stay as they were, and what was fetched or extracted ahead for them
// is gone, with every thread of the work ahead.
TEST_F(QueueAheadTest, AStopLeavesNothingOfTheWorkAheadBehind) {
  for (int i = 0; i < 30; ++i) {
    const std::string relPath = "d\\f" + std::to_string(i) + ".dat";
    engine->FFiles.push_back(PublishFile(relPath, 20000, static_cast<unsigned>(i)));
    WriteFileBytes(ClientFile(relPath), "old");
  }
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (m == Status("Extracting d\\f3.dat")) engine->Control()->RequestStop();
  };
  const std::size_t threadsBefore = ThreadCount();

  EXPECT_ANY_THROW(engine->DownloadFiles());  // the run's stop signal

  EXPECT_EQ(window.Messages().back(), Status("Extracting d\\f3.dat"));
  for (int i = 0; i < 30; ++i) {
    const std::string relPath = "d\\f" + std::to_string(i) + ".dat";
    // The file shown when the stop came is extracted and put in place: a stop
    // never cuts an extraction short.
    EXPECT_EQ(ReadFileBytes(ClientFile(relPath)) == contents[relPath], i <= 3) << relPath;
  }
  std::vector<std::string> left;
  for (const std::string& name : EverythingBelow(ClientDir() + "d")) {
    if (name.find(".bz2") != std::string::npos || name.find(".qytmp") != std::string::npos) left.push_back(name);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_TRUE(ThreadCountComesTo(threadsBefore));
}

// Small files come over several connections at once, each kept alive for
// file after file: a slow mirror that holds every body back a while shows it.
// Every file's messages still come at its turn, in the queue's order.
TEST_F(QueueAheadTest, SmallFilesComeOverSeveralConnectionsKeptAlive) {
  constexpr int kFiles = 24;
  std::vector<std::string> relPaths;
  for (int i = 0; i < kFiles; ++i) {
    relPaths.push_back("d\\f" + std::to_string(i) + ".dat");
    engine->FFiles.push_back(PublishFile(relPaths.back(), 20000, static_cast<unsigned>(i)));
  }
  server.SetMode(LoopbackMirror::Mode::Stall);
  server.SetCutBytes(1000);
  server.SetStallFor(std::chrono::milliseconds(150));

  EXPECT_TRUE(engine->DownloadFiles());

  EXPECT_EQ(server.RequestCount(), kFiles);
  EXPECT_GE(server.ConnectionCount(), 2) << "one connection at a time";
  EXPECT_LE(server.ConnectionCount(), static_cast<int>(TQueueAhead::kConnections)) << "connections not kept alive";
  const TMessages messages = window.Messages();
  std::size_t at = 1;
  for (std::size_t i = 0; i < relPaths.size(); ++i) ExpectTurn(messages, at, relPaths[i], static_cast<std::int64_t>(i) + 1);
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A stop while several connections of the queue wait for a silent mirror
// ends them all at once, not at the stall limit: nothing of theirs is left
// on disk, and no thread of the queue outlives it.
TEST_F(QueueAheadTest, AStopEndsEveryConnectionThatWaitsForTheMirror) {
  engine->FFiles.push_back(PublishFile("d\\first.dat", 3000, 1));
  for (int i = 0; i < 12; ++i)
    engine->FFiles.push_back(PublishFile("d\\f" + std::to_string(i) + ".dat", 20000, static_cast<unsigned>(i)));
  server.SetMode(LoopbackMirror::Mode::Stall);
  server.SetModeFor("/d/first.dat.bz2", LoopbackMirror::Mode::ServeFolder);
  server.SetCutBytes(1000);
  server.SetStallFor(std::chrono::seconds(60));
  engine->SetStallLimit(std::chrono::seconds(30));
  const std::size_t threadsBefore = ThreadCount();
  std::chrono::steady_clock::time_point asked{};
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (m != FilePos(1000) || asked != std::chrono::steady_clock::time_point{}) return;
    // The second file's first bytes have come; it and the files after it wait.
    WaitUntil([&] { return server.ConnectionCount() >= 3; }, std::chrono::seconds(10));
    asked = std::chrono::steady_clock::now();
    engine->Control()->RequestStop();
  };

  EXPECT_ANY_THROW(engine->DownloadFiles());  // the run's stop signal

  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_NE(asked, std::chrono::steady_clock::time_point{});
  EXPECT_GE(server.ConnectionCount(), 3) << "the stop came with one connection in flight only";
  // Woken, not found by the look that an unwoken wait takes now and then.
  EXPECT_LT(waited, platform::TInternetSession::kUnwokenAbortCheckInterval / 2)
      << "a connection waited for the mirror, the stall limit or its next look";
  EXPECT_EQ(ReadFileBytes(ClientFile("d\\first.dat")), contents["d\\first.dat"]);
  std::vector<std::string> left;
  for (const std::string& name : EverythingBelow(ClientDir() + "d"))
    if (name.find(".bz2") != std::string::npos || name.find(".qytmp") != std::string::npos) left.push_back(name);
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_TRUE(ThreadCountComesTo(threadsBefore));
}

// A mirror that takes one connection at a time refuses the queue's further
// connections: the files go one after the other over the connection it took,
// each in place and each one's messages at its turn.
TEST_F(QueueAheadTest, AMirrorThatTakesOneConnectionAtATimeGetsTheWholeQueue) {
  std::vector<std::string> relPaths;
  for (int i = 0; i < 20; ++i) {
    relPaths.push_back("d\\f" + std::to_string(i) + ".dat");
    engine->FFiles.push_back(PublishFile(relPaths.back(), 5000, static_cast<unsigned>(i)));
  }
  TDelayProxy proxy(server.Port(), {std::chrono::microseconds(0), 0, 1});
  engine->FMirror = proxy.BaseUrl();

  EXPECT_TRUE(engine->DownloadFiles());

  EXPECT_GE(proxy.RefusedConnections(), 1) << "the queue asked for one connection only";
  EXPECT_EQ(proxy.PeakConnections(), 1);
  const TMessages messages = window.Messages();
  std::size_t at = 1;
  for (std::size_t i = 0; i < relPaths.size(); ++i) ExpectTurn(messages, at, relPaths[i], static_cast<std::int64_t>(i) + 1);
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A run killed while several connections of its queue are in flight, over a
// link with a round trip: every file is old or new, never anything between,
// and the next run puts every file in place and leaves nothing of the killed
// one behind.
TEST_F(QueueAheadTest, ARunKilledWithSeveralConnectionsInFlightLeavesEachFileOldOrNew) {
  QY_SKIP_THREADS_IN_A_FORKED_CHILD_UNDER_TSAN();
  std::vector<std::string> relPaths;
  for (int i = 0; i < 60; ++i) {
    relPaths.push_back("d" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".dat");
    engine->FFiles.push_back(PublishFile(relPaths.back(), 30000, static_cast<unsigned>(i)));
    WriteFileBytes(ClientFile(relPaths.back()), "old " + std::to_string(i));
  }
  TDelayProxy proxy(server.Port(), {std::chrono::milliseconds(10), 0});
  engine->FMirror = proxy.BaseUrl();
  const auto replaced = [&] {
    int count = 0;
    for (const std::string& relPath : relPaths) count += ReadFileBytes(ClientFile(relPath)) == contents[relPath];
    return count;
  };

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    engine->DownloadFiles();
    ::_exit(0);
  }
  const bool midQueue = WaitUntil([&] { return proxy.OpenConnections() >= 3 && replaced() >= 5; }, std::chrono::seconds(30));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(midQueue) << "the run never had several connections open in the middle of its queue";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  ASSERT_LT(replaced(), static_cast<int>(relPaths.size())) << "the run ended its queue before it was killed";

  for (std::size_t i = 0; i < relPaths.size(); ++i) {
    const std::string now = ReadFileBytes(ClientFile(relPaths[i]));
    EXPECT_TRUE(now == contents[relPaths[i]] || now == "old " + std::to_string(i)) << relPaths[i];
  }
  auto next = NewEngine();
  next->FMirror = proxy.BaseUrl();
  next->FFiles = engine->FFiles;
  EXPECT_TRUE(next->DownloadFiles());
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The queue ends at a download whose address does not open: nothing after it
// is asked for, made or written, as when the files are taken one by one.
TEST_F(QueueAheadTest, AnAddressThatDoesNotOpenEndsTheFetchingThere) {
  engine->FFiles = {PublishFile("sub\\a.dat", 3000, 1), PublishFile("later\\b.dat", 3000, 2),
                    PublishFile("later\\c.dat", 3000, 3)};
  engine->FMirror = LoopbackMirror::RefusingUrl();

  EXPECT_FALSE(engine->DownloadFiles());

  EXPECT_EQ(window.Statuses(), (std::vector<std::string>{"Downloading sub\\a.dat", "Update Failed"}));
  EXPECT_EQ(EverythingBelow(ClientDir()), std::vector<std::string>{"sub"});
}

// However long a file's turn takes, the work ahead stays within its window:
// while the engine is held at the first of 120 small files, a bounded number
// of them has been asked for and lies on disk, and few descriptors are open.
TEST_F(QueueAheadTest, WorkAheadStaysWithinItsWindowWhileATurnIsHeld) {
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i)
    engine->FFiles.push_back(PublishFile("d\\f" + std::to_string(i) + ".dat", 3000, static_cast<unsigned>(i)));
  const std::size_t descriptorsBefore = FolderEntries("/proc/self/fd").size();
  int requestsWhileHeld = -1;
  std::size_t copiesWhileHeld = 0;
  std::size_t descriptorsWhileHeld = 0;
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (m != Status("Downloading d\\f0.dat")) return;
    // Held until the fetching has stood still for a while.
    int seen = -1;
    for (int quiet = 0; quiet < 6;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int now = server.RequestCount();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    requestsWhileHeld = seen;
    for (const std::string& name : EverythingBelow(ClientDir()))
      if (name.ends_with(".bz2")) ++copiesWhileHeld;
    descriptorsWhileHeld = FolderEntries("/proc/self/fd").size();
  };

  EXPECT_TRUE(engine->DownloadFiles());

  const int window = static_cast<int>(TQueueAhead::LinesAhead());
  EXPECT_GE(requestsWhileHeld, 2) << "files are fetched ahead";
  EXPECT_LE(requestsWhileHeld, window + 1);
  EXPECT_LE(copiesWhileHeld, static_cast<std::size_t>(window + 1));
  EXPECT_LT(descriptorsWhileHeld, descriptorsBefore + 2 * static_cast<std::size_t>(window) + 40);
  EXPECT_EQ(server.RequestCount(), kFiles);
  ExpectContents();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A nearly full disk: eight files replace files of their size with room for
// two and a half of them besides. One after the other, every file fits, each
// old one going as its new one comes; work ahead holds room that a later
// file needs, but never makes the queue fail where that order would not.
// The disk is a small tmpfs mounted in a child's own mount namespace; the
// child reports what it saw.
TEST_F(QueueAheadTest, ANearlyFullDiskTakesEveryFileThatFitsOneAfterTheOther) {
  QY_SKIP_THREADS_IN_A_FORKED_CHILD_UNDER_TSAN();
  constexpr std::size_t kFiles = 8;
  constexpr std::size_t kFileSize = 6'300'000;
  const std::string disk = sandbox.Path("small-disk");
  fs::create_directories(disk);
  std::vector<std::string> relPaths;
  for (std::size_t i = 0; i < kFiles; ++i) {
    relPaths.push_back("f" + std::to_string(i) + ".dat");
    contents[relPaths.back()] = RandomBytes(1000, static_cast<unsigned>(i)) + std::string(kFileSize - 1000, 'n');
    engine->FFiles.push_back(mirror.Publish(relPaths.back(), contents[relPaths.back()]));
    ASSERT_LE(PackedSizeOf(relPaths.back()), GFilesThread::kLargestAhead) << "goes ahead";
  }
  const std::string report = sandbox.Path("report");
  const int status = RunInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    const std::string size = "size=" + std::to_string(kFiles * kFileSize + 16'000'000);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0) return 77;
    engine->FClientDir = disk + "/";
    for (std::size_t i = 0; i < kFiles; ++i) WriteFileBytes(disk + "/" + relPaths[i], std::string(kFileSize, 'o'));
    const bool replaced = engine->DownloadFiles();
    std::string text = replaced ? "replaced\n" : "failed\n";
    for (const std::string& status : window.Statuses()) text += status + "\n";
    for (const std::string& relPath : relPaths)
      text += relPath + (ReadFileBytes(disk + "/" + relPath) == contents[relPath] ? " new\n" : " not new\n");
    for (const std::string& name : FolderEntries(disk))
      if (!contents.count(name)) text += "left: " + name + "\n";
    WriteFileBytes(report, text);
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no private tmpfs here";
  ASSERT_EQ(status, 0);

  std::string expected = "replaced\n";
  for (const std::string& relPath : relPaths) expected += "Downloading " + relPath + "\nExtracting " + relPath + "\n";
  expected += "All the files have been updated\n";
  for (const std::string& relPath : relPaths) expected += relPath + " new\n";
  EXPECT_EQ(ReadFileBytes(report), expected);
}

}  // namespace
}  // namespace qy
