// The engine's transfer and check speed beside the standard tools, on the same
// data in one run: DownloadFile beside "curl -s -o" (a 200 MB file served on
// loopback), CheckFiles beside "md5sum" (200 files, 200 MB in all).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "common/md5.h"
#include "fixtures/loopback_mirror.h"
#include "platform/message_target.h"
#include "updater/engine/files_thread.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kBigFileSize = 200 * kMiB;
constexpr int kCheckedFiles = 200;
constexpr std::size_t kCheckedFileSize = kMiB;

// A window that handles every message at once.
class AnsweringTarget : public qy::platform::TMessageTarget {
 public:
  qy::platform::TMessageParam Send(std::uint32_t, std::uint32_t, qy::platform::TMessageParam) override {
    return 1;
  }
};

void WriteRandomFile(const fs::path& path, std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < size; written += kMiB) {
    for (auto& word : block) word = generator();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min(kMiB, size - written)));
  }
}

// The data of the run: made once, removed at exit.
struct BenchData {
  fs::path root;
  fs::path mirror;
  fs::path client;
  fs::path checked;
  std::unique_ptr<qy::test::LoopbackMirror> server;
  qy::TStringList checkList;

  BenchData() {
    std::string pattern = (fs::temp_directory_path() / "qy-engine-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    mirror = root / "mirror";
    client = root / "client";
    checked = root / "checked";
    fs::create_directories(mirror);
    fs::create_directories(client);
    fs::create_directories(checked);
    WriteRandomFile(mirror / "big.bin", kBigFileSize, 1);
    for (int i = 0; i < kCheckedFiles; ++i) {
      const std::string name = "file" + std::to_string(i) + ".dat";
      WriteRandomFile(checked / name, kCheckedFileSize, 100 + i);
      checkList.push_back(name + "|" + qy::DigestToHex(qy::DigestFile((checked / name).string())) + "|1");
    }
    server = std::make_unique<qy::test::LoopbackMirror>(mirror.string());
  }
  ~BenchData() {
    server.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

BenchData& Data() {
  static BenchData data;
  return data;
}

std::map<std::string, double>& MegabytesPerSecond() {
  static std::map<std::string, double> rates;
  return rates;
}

// Times body per iteration and records the rate under name.
template <class Body>
void Measure(benchmark::State& state, const std::string& name, std::size_t bytes, Body body) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  MegabytesPerSecond()[name] = static_cast<double>(state.iterations() * bytes) / kMiB / seconds;
}

void BM_EngineDownloadFile(benchmark::State& state) {
  BenchData& data = Data();
  AnsweringTarget window;
  qy::GFilesThread engine(window);
  const std::string url = data.server->BaseUrl() + "big.bin";
  const std::string stored = (data.client / "big.bin").string();
  Measure(state, "DownloadFile", kBigFileSize, [&] {
    if (!engine.DownloadFile(url, stored, true)) state.SkipWithError("cannot open the address");
  });
  if (fs::file_size(stored) != kBigFileSize) state.SkipWithError("short download");
}

void BM_CurlDownload(benchmark::State& state) {
  BenchData& data = Data();
  const std::string command =
      "curl -s -o '" + (data.client / "curl.bin").string() + "' '" + data.server->BaseUrl() + "big.bin'";
  Measure(state, "curl", kBigFileSize, [&] {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  });
}

void BM_EngineCheckFiles(benchmark::State& state) {
  BenchData& data = Data();
  AnsweringTarget window;
  qy::GFilesThread engine(window);
  engine.FClientDir = data.checked.string() + "/";
  Measure(state, "CheckFiles", kCheckedFiles * kCheckedFileSize, [&] {
    engine.FFiles.clear();
    engine.CheckFiles(data.checkList);
  });
  if (!engine.FFiles.empty()) state.SkipWithError("files were queued");
}

void BM_Md5sum(benchmark::State& state) {
  BenchData& data = Data();
  const std::string command = "cd '" + data.checked.string() + "' && md5sum *.dat > /dev/null";
  Measure(state, "md5sum", kCheckedFiles * kCheckedFileSize, [&] {
    if (std::system(command.c_str()) != 0) state.SkipWithError("md5sum failed");
  });
}

BENCHMARK(BM_EngineDownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_EngineCheckFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void PrintRatio(const char* ours, const char* theirs) {
  auto& rates = MegabytesPerSecond();
  if (!rates.count(ours) || !rates.count(theirs)) return;
  std::printf("%-12s %8.1f MB/s   %-8s %8.1f MB/s   ratio %.2f\n", ours, rates[ours], theirs, rates[theirs],
              rates[ours] / rates[theirs]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Data();  // the files exist before the first timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio("DownloadFile", "curl");
  PrintRatio("CheckFiles", "md5sum");
  return 0;
}
