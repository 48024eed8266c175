// The peak memory of decompressing a bomb: a bzip2 stream of a few kilobytes
// that expands to gigabytes of zeros, made here (never stored). Each figure is
// the peak resident set of a child process that does only that work:
//
//   decoder   DecompressBZ2Parallel onto a destination that discards
//   engine    an update run whose one client file is the bomb: downloaded from
//             the loopback mirror, extracted whole onto the disk (the listed
//             digest differs, so the run ends with "Update Failed" and the
//             result is removed)
//
//   bomb_memory_bench [--gb N]   (default 10; the engine needs N GB of free disk)
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/bzip2_parallel.h"
#include "common/release_files.h"
#include "common/stream.h"
#include "fixtures/bzip2_bomb.h"
#include "fixtures/child_peak_memory.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/recording_target.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "updater/engine/files_thread.h"

namespace {

using namespace qy;
namespace fs = std::filesystem;

class Discard : public TStream {
 public:
  std::size_t Write(const void*, std::size_t count) override {
    written += count;
    return count;
  }
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return static_cast<std::int64_t>(written); }
  std::uint64_t written = 0;
};

void Report(const char* what, const test::TChildPeak& peak, double seconds) {
  std::printf("%-8s peak resident set %5lld MiB  exit %d  %.1f s\n", what,
              static_cast<long long>(peak.bytes >> 20), peak.exitStatus, seconds);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t gigabytes = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--gb") == 0) gigabytes = std::strtoull(argv[++i], nullptr, 10);
  const std::uint64_t size = gigabytes << 30;
  const std::string bomb = test::Bzip2BombOfZeros(size);
  std::printf("bomb: %zu bytes, expands to %llu bytes\n", bomb.size(), static_cast<unsigned long long>(size));

  auto started = std::chrono::steady_clock::now();
  const test::TChildPeak decoder = test::RunInChildMeasuringMemory([&] {
    TMemoryStream source;
    source.WriteBuffer(bomb.data(), bomb.size());
    source.SetPosition(0);
    Discard sink;
    DecompressBZ2Parallel(source, sink);
    return sink.written == size ? 0 : 1;
  });
  Report("decoder", decoder, Seconds(started));

  const fs::path root = test::NewTemporaryFolder("qy-bomb");
  const std::string mirrorFolder = (root / "mirror").string();
  const std::string clientFolder = (root / "client").string() + "/";
  fs::create_directories(mirrorFolder);
  fs::create_directories(clientFolder);
  test::WriteFileBytes(mirrorFolder + "/big.dat.bz2", bomb);
  TFilesList list;
  list.Rev = 101;
  list.CriticalFiles = {"big.dat|" + test::Md5sumOfBytes("other") + "|" + std::to_string(bomb.size())};
  WriteFilesList(mirrorFolder + "/files.lst", list);
  test::RunTool({"bzip2", "-9", "-f", mirrorFolder + "/files.lst"});
  test::LoopbackMirror server(mirrorFolder);

  started = std::chrono::steady_clock::now();
  const test::TChildPeak engine = test::RunInChildMeasuringMemory([&] {
    test::RecordingTarget window;
    auto run = std::make_shared<GFilesThread>(window);
    run->FClientDir = clientFolder;
    run->FMirror = server.BaseUrl();
    run->FRevision = 100;
    const auto end = run->Control();
    run->Resume();
    if (!end->WaitFor(std::chrono::minutes(30))) return 2;
    const auto statuses = window.Statuses();
    std::printf("engine's last status: %s\n", statuses.empty() ? "" : statuses.back().c_str());
    std::fflush(stdout);
    return statuses.empty() || statuses.back() != "Update Failed" ? 1 : 0;
  });
  const double engineSeconds = Seconds(started);
  Report("engine", engine, engineSeconds);
  fs::remove_all(root);
  return 0;
}
