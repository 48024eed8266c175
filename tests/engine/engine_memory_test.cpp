// The engine's memory stays bounded whatever a mirror sends: small files that
// decompress to gigabytes, a client file or the update list. Each run goes in
// a child process of its own, whose peak resident set is the figure.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "engine_test_support.h"
#include "fixtures/bzip2_bomb.h"
#include "fixtures/child_peak_memory.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

constexpr std::uint64_t kBombBytes = std::uint64_t{10} << 30;
constexpr std::int64_t kEngineMemoryBound = std::int64_t{300} << 20;

class EngineMemoryTest : public EngineTest {
 protected:
  // Runs an engine in a child (with files limited to fileSizeLimit bytes, when
  // given), its statuses written to a file that the test reads back.
  TChildPeak RunInChild(rlim_t fileSizeLimit = RLIM_INFINITY) {
    const std::string statusFile = sandbox.Path("statuses");
    const TChildPeak peak = RunInChildMeasuringMemory([&] {
      if (fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{fileSizeLimit, fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      }
      auto engine = NewEngine();
      engine->FRevision = 100;
      const auto end = engine->Control();
      engine->Resume();
      if (!end->WaitFor(std::chrono::seconds(300))) return 2;
      std::string text;
      for (const std::string& status : window.Statuses()) text += status + "\n";
      text += "fatal:" + end->FatalMessage() + "\n";
      ::signal(SIGXFSZ, SIG_DFL);
      rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &none);
      WriteFileBytes(statusFile, text);
      return 0;
    });
    statuses = ReadFileBytes(statusFile);
    std::printf("engine's peak resident set: %lld MiB\n", static_cast<long long>(peak.bytes >> 20));
    return peak;
  }

  std::string statuses;
};

// A client file of a few kilobytes that expands to 10 GB: the extraction fails
// at the file-size limit (a disk of 1 GB), in bounded memory.
TEST_F(EngineMemoryTest, AClientFileBombIsExtractedInBoundedMemory) {
  QY_SKIP_THREADS_IN_A_FORKED_CHILD_UNDER_TSAN();
  WriteFileBytes(PackedName("big.dat"), Bzip2BombOfZeros(kBombBytes));
  const auto packedSize = fs::file_size(PackedName("big.dat"));
  ASSERT_LT(packedSize, 20000u);
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {"big.dat|" + Md5sumOfBytes("small") + "|" + std::to_string(packedSize)};
  mirror.PublishList(list);

  const TChildPeak peak = RunInChild(rlim_t{1} << 30);

  EXPECT_EQ(peak.exitStatus, 0);
  EXPECT_LT(peak.bytes, test::PeakMemoryBound(kEngineMemoryBound));
  EXPECT_NE(statuses.find("Extracting big.dat\nUpdate Failed\n"), std::string::npos) << statuses;
  EXPECT_NE(statuses.find("fatal:\n"), std::string::npos) << statuses;
  EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});
}

// An update list of a few kilobytes that expands to 10 GB: decoding stops at
// the list's limit, and the run fails as for any broken list.
TEST_F(EngineMemoryTest, AListBombStopsAtTheListsLimitInBoundedMemory) {
  QY_SKIP_THREADS_IN_A_FORKED_CHILD_UNDER_TSAN();
  WriteFileBytes(mirror.Folder() + "/files.lst.bz2", Bzip2BombOfZeros(kBombBytes));

  const auto started = std::chrono::steady_clock::now();
  const TChildPeak peak = RunInChild();

  EXPECT_EQ(peak.exitStatus, 0);
  EXPECT_LT(peak.bytes, test::PeakMemoryBound(kEngineMemoryBound));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20 * kSanitizerSlowdown))
      << "decoded past the limit";
  EXPECT_EQ(statuses, "Downloading updates list\n\nUpdate Failed\nfatal:\n");
  EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qy
