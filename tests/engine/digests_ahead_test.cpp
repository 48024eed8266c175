// The check's digests computed ahead: the answers in the list's order whatever
// the number of threads and the window, a failure raised at its own line, a
// stop that gives up the digests, and no thread left behind.
#include "updater/engine/digests_ahead.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "common/errors.h"
#include "common/release_files.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

class DigestsAheadTest : public SandboxTest {
 protected:
  std::string Client() const { return sandbox.Path("client") + "/"; }
  TDigestsAhead::TLocalFile LocalFile() const {
    return [client = Client()](const std::string& relPath) { return NativePath(client, relPath); };
  }
  std::string LineFor(const std::string& relPath, const std::string& content) const {
    return relPath + "|" + Md5sumOfBytes(content) + "|1";
  }
};

// A section of many lines, more than the threads may run ahead of the check:
// up-to-date files, changed ones, missing ones, a folder in a file's place, the
// same file twice, and lines the check does not digest in between.
TEST_F(DigestsAheadTest, AnswersEveryDigestedLineInTheListsOrderWithAnyNumberOfThreads) {
  using TFileState = TDigestsAhead::TFileState;
  TStringList list;
  std::vector<TFileState> expected;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".dat";
    const std::string content = RandomBytes(static_cast<std::size_t>(i * 37 % 3000), static_cast<unsigned>(i));
    switch (i % 8) {
      case 0:  // missing
        list.push_back(LineFor(name, content));
        expected.push_back(TFileState::Differs);
        break;
      case 1:  // changed
        WriteFileBytes(NativePath(Client(), name), content + "x");
        list.push_back(LineFor(name, content));
        expected.push_back(TFileState::Differs);
        break;
      case 2:  // not digested: outside the client folder, too few fields
        list.push_back(i % 16 == 2 ? "..\\" + LineFor(name, content) : "f.dat|123");
        expected.push_back(TFileState::NotDigested);
        break;
      case 3:  // a folder where the file should be
        fs::create_directories(NativePath(Client(), name));
        list.push_back(LineFor(name, content));
        expected.push_back(TFileState::Differs);
        break;
      case 4:  // the line before it again
        list.push_back(list.back());
        expected.push_back(expected.back());
        break;
      default:  // up to date
        WriteFileBytes(NativePath(Client(), name), content);
        list.push_back(LineFor(name, content));
        expected.push_back(TFileState::Same);
        break;
    }
  }
  for (const unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    TDigestsAhead ahead(list, LocalFile(), {}, threads);
    for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(ahead.Differs(i), expected[i]) << list[i];
  }
}

// A read that fails (here /proc/self/mem, whose first page cannot be read)
// raises the I/O error when the check comes to that line, not before: the
// lines before it are answered as usual.
TEST_F(DigestsAheadTest, AFailedDigestRaisesAtItsOwnLine) {
  const TStringList list = {LineFor("a.dat", "a"), LineFor("bad.dat", "b"), LineFor("c.dat", "c")};
  WriteFileBytes(NativePath(Client(), "a.dat"), "a");
  WriteFileBytes(NativePath(Client(), "c.dat"), "c");
  ASSERT_EQ(::symlink("/proc/self/mem", NativePath(Client(), "bad.dat").c_str()), 0);
  TDigestsAhead ahead(list, LocalFile(), {});
  EXPECT_EQ(ahead.Differs(0), TDigestsAhead::TFileState::Same);
  ExpectErrorText<EInOutError>([&] { ahead.Differs(1); }, "I/O error 5");
}

// Once stopped() is true, no file is digested to its end: each is given up
// after its first read (a missing file needs no digest and is still
// answered), and when the object goes every thread has ended.
TEST_F(DigestsAheadTest, AStopGivesUpTheDigestsAndNoThreadOutlivesTheObject) {
  TStringList list;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "big" + std::to_string(i) + ".dat";
    const std::string content = RandomBytes(2 << 20, static_cast<unsigned>(i));
    WriteFileBytes(NativePath(Client(), name), content);
    list.push_back(LineFor(name, content));
  }
  list.push_back(LineFor("missing.dat", "m"));
  const std::size_t threadsBefore = ThreadCount();
  {
    TDigestsAhead ahead(list, LocalFile(), [] { return true; }, 4);
    for (std::size_t i = 0; i + 1 < list.size(); ++i) EXPECT_EQ(ahead.Differs(i), std::nullopt) << i;
    EXPECT_EQ(ahead.Differs(list.size() - 1), TDigestsAhead::TFileState::Differs);
  }
  EXPECT_TRUE(ThreadCountComesTo(threadsBefore));
}

// A check that ends early (an error at a line, a stop) leaves the object
// while threads are still at work or waiting for room: its end waits for them.
TEST_F(DigestsAheadTest, LeavingEarlyEndsEveryThread) {
  TStringList list;
  for (int i = 0; i < 500; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    WriteFileBytes(NativePath(Client(), name), RandomBytes(20000, static_cast<unsigned>(i)));
    list.push_back(LineFor(name, "other"));
  }
  const std::size_t threadsBefore = ThreadCount();
  for (const std::size_t taken : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
    SCOPED_TRACE(taken);
    TDigestsAhead ahead(list, LocalFile(), {}, 3);
    for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(ahead.Differs(i), TDigestsAhead::TFileState::Differs);
  }
  EXPECT_TRUE(ThreadCountComesTo(threadsBefore));
}

}  // namespace
}  // namespace qy
