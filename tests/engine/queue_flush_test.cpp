// How the download queue's extractions reach the disk, seen through the flush
// recorder: each file's content is flushed before its rename (small files are
// extracted and flushed ahead of their turn, so not necessarily just before),
// and each folder once, after the queue's last rename and before its last
// status, so that a crash leaves every client file old or new and a reported
// revision never runs ahead of the files on disk.
#include <algorithm>

#include "engine_test_support.h"
#include "fixtures/flush_recorder.h"

namespace qy {
namespace {

using namespace qy::test;

class QueueFlushTest : public EngineTest {};

// Where in the calls the first entry that starts with prefix stands (the
// calls' size when none does).
std::size_t IndexOf(const std::vector<std::string>& calls, const std::string& prefix) {
  const auto found = std::find_if(calls.begin(), calls.end(),
                                  [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  return static_cast<std::size_t>(found - calls.begin());
}

TEST_F(QueueFlushTest, ContentBeforeEachRenameAndEachFolderOnceAtTheQueuesEnd) {
  const auto engine = NewEngine();
  engine->FFiles = {mirror.Publish("data\\one.dat", "one"), mirror.Publish("two.dat", "two"),
                    mirror.Publish("data\\three.dat", "three")};
  window.OnMessage = [](const TRecordedMessage& m) {
    if (IsStatus(m)) Record("status " + m.Text);
  };
  gCalls.clear();

  EXPECT_TRUE(engine->DownloadFiles());

  const std::vector<std::string> calls = gCalls;
  const struct {
    const char* relPath;
    const char* name;
    const char* next;  // the status after this file's turn
  } files[] = {{"data\\one.dat", "one.dat", "Downloading two.dat"},
               {"two.dat", "two.dat", "Downloading data\\three.dat"},
               {"data\\three.dat", "three.dat", "All the files have been updated"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::size_t rename = IndexOf(calls, "rename ." + std::string(file.name) + ".");
    ASSERT_LT(rename, calls.size()) << ::testing::PrintToString(calls);
    // The temporary that is renamed was flushed before; the rename comes at
    // the file's turn, after its extraction's status and before what follows.
    const std::string temporary = calls[rename].substr(7, calls[rename].find(' ', 7) - 7);
    EXPECT_EQ(calls[rename], "rename " + temporary + " " + file.name);
    EXPECT_LT(IndexOf(calls, "flush " + temporary), rename);
    EXPECT_LT(IndexOf(calls, "status Extracting " + std::string(file.relPath)), rename);
    EXPECT_GT(IndexOf(calls, "status " + std::string(file.next)), rename);
  }
  const std::size_t lastRename = IndexOf(calls, "rename .three.dat.");
  const std::size_t done = IndexOf(calls, "status All the files have been updated");
  ASSERT_LT(lastRename, done);
  ASSERT_LT(done, calls.size());
  const std::vector<std::string> folderFlushes(calls.begin() + static_cast<std::ptrdiff_t>(lastRename) + 1,
                                               calls.begin() + static_cast<std::ptrdiff_t>(done));
  EXPECT_EQ(folderFlushes, (std::vector<std::string>{"flush data", "flush client"}))
      << ::testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush data"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush client"), 1);
  EXPECT_EQ(ReadFileBytes(ClientFile("data/three.dat")), "three");
}

// A queue that ends early (a download that cannot be opened) still makes the
// renames before it durable.
TEST_F(QueueFlushTest, AQueueThatStopsAtAFailedDownloadFlushesTheFoldersOfItsRenames) {
  const auto engine = NewEngine();
  engine->FFiles = {mirror.Publish("data\\one.dat", "one"), "absent.dat|0123456789abcdef0123456789abcdef|10"};
  window.OnMessage = [](const TRecordedMessage& m) {
    if (IsStatus(m)) Record("status " + m.Text);
  };
  gCalls.clear();

  EXPECT_FALSE(engine->DownloadFiles());

  const std::vector<std::string> calls = gCalls;
  const std::size_t failed = IndexOf(calls, "status Update Failed");
  const std::size_t flush = IndexOf(calls, "flush data");
  EXPECT_GT(flush, failed) << ::testing::PrintToString(calls);
  EXPECT_LT(flush, calls.size());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush data"), 1);
}

}  // namespace
}  // namespace qy
