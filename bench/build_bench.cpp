// The release build of a 200 MB client (four large files and 2000 small ones)
// beside "bzip2 -9" and "md5sum" doing the same work file by file, in one run:
// repetitions interleaved, min and median of each.
//
//   build_bench [repetitions]   (default 3)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "builder/core/build_start.h"
#include "builder/core/build_view.h"
#include "builder/core/file_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace qy::builder;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kLargeFiles = 4;
constexpr std::size_t kLargeFileSize = 45 * kMiB;
constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallFileSize = 10 * 1024;

// A window that only follows along.
class QuietView : public TBuildView {
 public:
  void SetFileProgressMax(std::int64_t) override {}
  void SetFileProgress(std::int64_t) override { ++calls; }
  void SetTotalProgressMax(std::int64_t) override {}
  void SetTotalProgress(std::int64_t) override {}
  void StepTotalProgress() override {}
  void SetWindowEnabled(bool) override {}
  void ShowMessage(const std::string& text) override { message = text; }
  void ShowBuildError(const std::string& text) override { message = "failed: " + text; }
  std::string message;
  long long calls = 0;
};

// Game data as it tends to be: stretches of text-like records between
// stretches that do not compress.
void WriteClientFile(const fs::path& path, std::size_t size, unsigned seed) {
  static const std::string words[] = {"texture ", "mesh_", "0x3f8a ", "level=12 ", "\r\n", "sound/", "npc "};
  std::mt19937_64 generator(seed);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    if (generator() % 3 == 0) {
      for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(generator() & 0xff);
    } else {
      for (int i = 0; i < 600; ++i) bytes += words[generator() % 7];
    }
  }
  bytes.resize(size);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TClient {
  fs::path root;
  std::vector<std::string> relPaths;  // with "/"
  std::size_t bytes = 0;
};

TClient MakeClient(const fs::path& root) {
  TClient client{root, {}, 0};
  for (int i = 0; i < kLargeFiles; ++i) client.relPaths.push_back("data/pack" + std::to_string(i) + ".dat");
  for (int i = 0; i < kSmallFiles; ++i)
    client.relPaths.push_back("maps/m" + std::to_string(i / 100) + "/tile" + std::to_string(i) + ".map");
  unsigned seed = 1;
  for (const std::string& rel : client.relPaths) {
    const std::size_t size = rel.rfind("data/", 0) == 0 ? kLargeFileSize : kSmallFileSize;
    WriteClientFile(root / rel, size, seed++);
    client.bytes += size;
  }
  return client;
}

// The tree as the operator would drop the folder: everything normal.
double TimeOurBuild(const TClient& client, const fs::path& updates) {
  fs::remove_all(updates);
  fs::create_directories(updates);
  TFileTree tree;
  tree.MakeRoots();
  GetDirectories(client.root.string(), *tree.TopLevel()[0], true);
  TBuildSettings settings;
  settings.UpdatesDir = updates.string();
  QuietView view;
  const auto start = std::chrono::steady_clock::now();
  const auto end = StartBuild(tree, {}, {"http://m.example/=Main"}, settings, view);
  if (end) ServeUntilEnded(*end);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (view.message != " Complete ! ") {
    std::fprintf(stderr, "the build did not complete: %s\n", view.message.c_str());
    std::exit(1);
  }
  return seconds;
}

// The same work with the system's tools, one file after the other.
double TimeTools(const TClient& client, const fs::path& updates, const fs::path& script) {
  fs::remove_all(updates);
  fs::create_directories(updates);
  {
    std::ofstream out(script);
    out << "set -e\ncd '" << client.root.string() << "'\n";
    for (const std::string& rel : client.relPaths) {
      out << "mkdir -p '" << (updates / rel).parent_path().string() << "'\n";
      out << "md5sum '" << rel << "' > /dev/null\n";
      out << "bzip2 -9 -c '" << rel << "' > '" << (updates / rel).string() << ".bz2'\n";
    }
  }
  const std::string command = "sh '" + script.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the tools failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* what, const std::vector<double>& seconds, std::size_t bytes) {
  const double mb = static_cast<double>(bytes) / 1e6;
  const double min = *std::min_element(seconds.begin(), seconds.end());
  const double median = Median(seconds);
  std::printf("%-34s min %7.2f s (%6.1f MB/s)   median %7.2f s (%6.1f MB/s)\n", what, min, mb / min, median,
              mb / median);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string pattern = (fs::temp_directory_path() / "qy-build-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder(pattern);
  const TClient client = MakeClient(folder / "client");
  std::printf("client: %zu files, %zu bytes (MB = 10^6 bytes of uncompressed data); %d repetitions\n",
              client.relPaths.size(), client.bytes, repetitions);

  std::vector<double> ours, tools;
  for (int i = 0; i < repetitions; ++i) {
    ours.push_back(TimeOurBuild(client, folder / "updates-ours"));
    tools.push_back(TimeTools(client, folder / "updates-tools", folder / "tools.sh"));
    std::printf("repetition %d: build %.2f s, bzip2 -9 + md5sum %.2f s\n", i + 1, ours.back(), tools.back());
    std::fflush(stdout);
  }
  Report("build (WorkThread)", ours, client.bytes);
  Report("bzip2 -9 + md5sum, file by file", tools, client.bytes);
  std::printf("speed of the build / speed of the tools: min %.2f, median %.2f\n",
              *std::min_element(tools.begin(), tools.end()) / *std::min_element(ours.begin(), ours.end()),
              Median(tools) / Median(ours));

  // The compressed copies are the same bytes either way.
  bool same = true;
  for (const std::string& rel : client.relPaths) {
    const fs::path a = folder / "updates-ours" / (rel + ".bz2");
    const fs::path b = folder / "updates-tools" / (rel + ".bz2");
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    same = same && std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb), {});
  }
  std::printf("compressed copies: %s\n", same ? "identical to bzip2 -9" : "DIFFER from bzip2 -9");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return same ? 0 : 1;
}
