// The release build beside "bzip2 -9" and "md5sum" doing the same work file
// by file, in one run: repetitions interleaved, min and median of each, and
// the CPU time that each used. Cases:
//   mixed   a 200 MB client: four large files and 2000 small ones
//   small   20,000 small files (1 to 7 KB, about 80 MB)
//   zeros   one file of 3 GB of zeros (3 GB on the disk besides the outputs)
//
//   build_bench [repetitions] [mixed|small|zeros]...   (default: 3, mixed small)
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "builder/core/build_start.h"
#include "builder/core/build_view.h"
#include "builder/core/file_tree.h"
#include "fixtures/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace qy::builder;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kLargeFiles = 4;
// Four large files of 45 MiB and 2000 small ones of 10 KiB make the mixed client: 4 × 47,185,920 +
// 2000 × 10,240 = 209,223,680 bytes, about 209 MB at 10^6 bytes per MB.
constexpr std::size_t kLargeFileSize = 45 * kMiB;
constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallFileSize = 10 * 1024;
constexpr int kManySmallFiles = 20000;
// The small-files client puts 200 files in each folder, so its 20,000 files land in folders set0
// to set99.
constexpr int kFilesPerFolder = 200;
// Three billion bytes, not 3 GiB. MakeZerosClient writes them in 16 MiB blocks: 178 full blocks
// and a last one of 13,655,552 bytes.
constexpr std::uint64_t kZerosSize = 3000000000ull;

// A window that only follows along.
class QuietView : public TBuildView {
 public:
  void SetFileProgressMax(std::int64_t) override {}
  // Counts each file-progress report; the other progress setters do nothing.
  void SetFileProgress(std::int64_t) override { ++calls; }
  void SetTotalProgressMax(std::int64_t) override {}
  void SetTotalProgress(std::int64_t) override {}
  void StepTotalProgress() override {}
  void SetWindowEnabled(bool) override {}
  // TimeOurBuild reads message once the build has ended. An error leaves the "failed: " prefix, so
  // the completion check there cannot pass.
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
    // One iteration in three appends 4096 random bytes, which do not compress; the others append
    // 600 words from the table. An iteration can pass size by a whole stretch, so the string is
    // cut back afterwards.
    if (generator() % 3 == 0) {
      for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(generator() & 0xff);
    } else {
      for (int i = 0; i < 600; ++i) bytes += words[generator() % 7];
    }
  }
  bytes.resize(size);
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is closed as soon as the write returns.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TClient {
  fs::path root;
  std::vector<std::string> relPaths;  // with "/"
  // The sum of the file sizes: the uncompressed data behind every MB/s figure.
  std::size_t bytes = 0;
};

TClient MakeMixedClient(const fs::path& root) {
  TClient client{root, {}, 0};
  for (int i = 0; i < kLargeFiles; ++i) client.relPaths.push_back("data/pack" + std::to_string(i) + ".dat");
  // Small files go 100 to a folder, m0 to m19, chosen by i / 100.
  for (int i = 0; i < kSmallFiles; ++i)
    client.relPaths.push_back("maps/m" + std::to_string(i / 100) + "/tile" + std::to_string(i) + ".map");
  unsigned seed = 1;
  for (const std::string& rel : client.relPaths) {
    // rfind at position 0 is a prefix test: only paths under data/ get the large size.
    const std::size_t size = rel.rfind("data/", 0) == 0 ? kLargeFileSize : kSmallFileSize;
    // Each file gets its own seed, counting up from 1, so files differ from each other while every
    // run makes the same client.
    WriteClientFile(root / rel, size, seed++);
    client.bytes += size;
  }
  return client;
}

TClient MakeSmallFilesClient(const fs::path& root) {
  TClient client{root, {}, 0};
  std::mt19937_64 sizes(7);
  for (int i = 0; i < kManySmallFiles; ++i) {
    const std::string rel = "ui/set" + std::to_string(i / kFilesPerFolder) + "/item" + std::to_string(i) + ".cfg";
    // Sizes run from 1024 to 7167 bytes: 1024 plus a remainder of 0 to 6143.
    const std::size_t size = 1024 + sizes() % (6 * 1024);
    WriteClientFile(root / rel, size, static_cast<unsigned>(i) + 100);
    client.relPaths.push_back(rel);
    client.bytes += size;
  }
  return client;
}

TClient MakeZerosClient(const fs::path& root) {
  // The single path and its size are known in advance, because the file is written right here and
  // not through WriteClientFile.
  TClient client{root, {"zeros.bin"}, kZerosSize};
  fs::create_directories(root);
  std::ofstream out(root / "zeros.bin", std::ios::binary);
  const std::string block(16 * kMiB, '\0');
  for (std::uint64_t done = 0; done < kZerosSize; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), kZerosSize - done)));
  return client;
}

// CPU seconds (user and system) used so far by this process's threads, or by
// its ended children.
double CpuSeconds(int who) {
  // Zero-initialised, so a getrusage call that fails yields 0 seconds.
  struct rusage usage {};
  ::getrusage(who, &usage);
  // tv_usec holds microseconds: 2 s and 250,000 µs give 2.25 s.
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TTiming {
  double seconds = 0;
  double cpu = 0;
};

// The tree as the operator would drop the folder: everything normal.
TTiming TimeOurBuild(const TClient& client, const fs::path& updates) {
  // Old outputs are removed first, so every repetition writes into an empty updates folder.
  fs::remove_all(updates);
  fs::create_directories(updates);
  TFileTree tree;
  tree.MakeRoots();
  // GetDirectories fills the first top-level root, which MakeRoots created, from the client
  // folder.
  GetDirectories(client.root.string(), *tree.TopLevel()[0], true);
  TBuildSettings settings;
  settings.UpdatesDir = updates.string();
  QuietView view;
  // RUSAGE_SELF, because the build runs on this process's own threads. The difference therefore
  // covers every thread of the process while the build runs.
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  const auto end = StartBuild(tree, {}, {"http://m.example/=Main"}, settings, view);
  // With no handle there is nothing to serve. Otherwise ServeUntilEnded returns only when the
  // build has ended, so the wall time covers the whole build.
  if (end) ServeUntilEnded(*end);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Any other final text, a build error included, ends the benchmark with status 1.
  if (view.message != " Complete ! ") {
    std::fprintf(stderr, "the build did not complete: %s\n", view.message.c_str());
    std::exit(1);
  }
  return {seconds, CpuSeconds(RUSAGE_SELF) - cpuBefore};
}

// The same work with the system's tools, one file after the other; the
// output folders are made beforehand, outside the timing.
TTiming TimeTools(const TClient& client, const fs::path& updates, const fs::path& script) {
  fs::remove_all(updates);
  fs::create_directories(updates);
  {
    std::ofstream out(script);
    out << "set -e\ncd '" << client.root.string() << "'\n";
    for (const std::string& rel : client.relPaths) {
      // Folders are made here, outside the timing, because the shell redirect that receives bzip2
      // -c's output does not create them.
      fs::create_directories((updates / rel).parent_path());
      // The digest is printed to /dev/null: only the cost of computing it counts.
      out << "md5sum '" << rel << "' > /dev/null\n";
      out << "bzip2 -9 -c '" << rel << "' > '" << (updates / rel).string() << ".bz2'\n";
    }
  }
  const std::string command = "sh '" + script.string() + "'";
  // RUSAGE_CHILDREN counts only children that have ended and been waited for. system waits for sh,
  // so the difference covers sh and every tool it ran.
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  // The script starts with set -e, so the first tool that fails stops sh and gives a nonzero
  // status.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the tools failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          CpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

// The same tools, each run once over many files (xargs), compressing copies
// of the files in place: what is left is the tools' own work, without a
// process for every file. The copies are made beforehand, outside the timing.
TTiming TimeToolsBatched(const TClient& client, const fs::path& copies) {
  fs::remove_all(copies);
  // bzip2 without -c replaces each file with its .bz2, so every repetition needs a fresh copy of
  // the client.
  fs::copy(client.root, copies, fs::copy_options::recursive);
  const std::string list = (copies.parent_path() / "files.txt").string();
  {
    std::ofstream out(list, std::ios::binary);
    // NUL-separated entries, read back by xargs -0.
    for (const std::string& rel : client.relPaths) out << rel << '\0';
  }
  // bzip2 runs only if md5sum succeeded. xargs passes as many files to each run as fit on one
  // command line.
  const std::string command = "cd '" + copies.string() + "' && xargs -0 md5sum < '" + list +
                              "' > /dev/null && xargs -0 bzip2 -9 < '" + list + "'";
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the batched tools failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          CpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

// values must not be empty. For an even count the two middle values are averaged: {3, 1, 4, 2}
// sorts to {1, 2, 3, 4} and gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* what, const std::vector<TTiming>& timings, std::size_t bytes) {
  std::vector<double> seconds, cpu;
  for (const TTiming& t : timings) {
    seconds.push_back(t.seconds);
    cpu.push_back(t.cpu);
  }
  // MB here are 10^6 bytes: 209,223,680 bytes gives 209.2 MB.
  const double mb = static_cast<double>(bytes) / 1e6;
  const double min = *std::min_element(seconds.begin(), seconds.end());
  const double median = Median(seconds);
  std::printf("%-34s min %7.2f s (%6.1f MB/s)   median %7.2f s (%6.1f MB/s)   CPU median %7.2f s\n", what, min,
              mb / min, median, mb / median, Median(cpu));
}

// timings must not be empty, because front() is read first.
double MinOf(const std::vector<TTiming>& timings) {
  double min = timings.front().seconds;
  for (const TTiming& t : timings) min = std::min(min, t.seconds);
  return min;
}

double MedianOf(const std::vector<TTiming>& timings) {
  std::vector<double> seconds;
  for (const TTiming& t : timings) seconds.push_back(t.seconds);
  return Median(seconds);
}

bool SameFiles(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  // The four-iterator std::equal also compares lengths, so a file that is a prefix of the other
  // counts as different. A file that cannot be opened also counts as different.
  return std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb), {});
}

// One case: the client made, the build and the tools timed in turns, the
// copies compared; false when they differ.
bool RunCase(const std::string& name, const fs::path& folder, int repetitions) {
  const fs::path caseFolder = folder / name;
  // Any name other than mixed or small makes the zeros client; main admits only these three names.
  const TClient client = name == "mixed"   ? MakeMixedClient(caseFolder / "client")
                         : name == "small" ? MakeSmallFilesClient(caseFolder / "client")
                                           : MakeZerosClient(caseFolder / "client");
  std::printf("\n== %s: %zu files, %zu bytes (MB = 10^6 bytes of uncompressed data); %d repetitions\n",
              name.c_str(), client.relPaths.size(), client.bytes, repetitions);
  std::fflush(stdout);
  // One file needs no batch: the file-by-file tools are the same work.
  const bool batched = client.relPaths.size() > 1;
  std::vector<TTiming> ours, tools, toolsBatched;
  // Every repetition runs our build, then the file-by-file tools, then the batched tools, always
  // in that order.
  for (int i = 0; i < repetitions; ++i) {
    ours.push_back(TimeOurBuild(client, caseFolder / "updates-ours"));
    tools.push_back(TimeTools(client, caseFolder / "updates-tools", caseFolder / "tools.sh"));
    if (batched) toolsBatched.push_back(TimeToolsBatched(client, caseFolder / "copies"));
    std::printf("repetition %d: build %.2f s (CPU %.2f s), bzip2 -9 + md5sum %.2f s (CPU %.2f s)", i + 1,
                ours.back().seconds, ours.back().cpu, tools.back().seconds, tools.back().cpu);
    if (batched)
      std::printf(", the same through xargs %.2f s (CPU %.2f s)", toolsBatched.back().seconds, toolsBatched.back().cpu);
    std::printf("\n");
    std::fflush(stdout);
  }
  Report("build (WorkThread)", ours, client.bytes);
  Report("bzip2 -9 + md5sum, file by file", tools, client.bytes);
  // The tools' time over ours, which is our speed over theirs: tools 20 s and ours 5 s give 4.00.
  std::printf("speed of the build / speed of the tools: min %.2f, median %.2f\n", MinOf(tools) / MinOf(ours),
              MedianOf(tools) / MedianOf(ours));
  if (batched) {
    Report("the same, one process each (xargs)", toolsBatched, client.bytes);
    std::printf("speed of the build / speed of the tools through xargs: min %.2f, median %.2f\n",
                MinOf(toolsBatched) / MinOf(ours), MedianOf(toolsBatched) / MedianOf(ours));
  }
  bool same = true;
  for (const std::string& rel : client.relPaths) {
    // Our output must match bzip2 -9 byte for byte. The && stops the comparisons once one pair
    // differs.
    same = same && SameFiles(caseFolder / "updates-ours" / (rel + ".bz2"), caseFolder / "updates-tools" / (rel + ".bz2"));
    if (batched) same = same && SameFiles(caseFolder / "updates-ours" / (rel + ".bz2"), caseFolder / "copies" / (rel + ".bz2"));
  }
  std::printf("compressed copies: %s\n", same ? "identical to bzip2 -9" : "DIFFER from bzip2 -9");
  std::fflush(stdout);
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(caseFolder, ec);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 3;
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "mixed" || arg == "small" || arg == "zeros") {
      cases.push_back(arg);
    } else if (std::atoi(arg.c_str()) > 0) {
      repetitions = std::atoi(arg.c_str());
    } else {
      std::fprintf(stderr, "usage: build_bench [repetitions] [mixed|small|zeros]...\n");
      return 2;
    }
  }
  if (cases.empty()) cases = {"mixed", "small"};
  fs::path folder;
  try {
    // A std::system_error from making the folder is printed, and the program ends with status 1.
    folder = qy::test::NewTemporaryFolder("qy-build-bench");
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  bool same = true;
  // RunCase comes before the &&, so every case still runs after an earlier one has differed.
  for (const std::string& name : cases) same = RunCase(name, folder, repetitions) && same;
  std::error_code ec;
  fs::remove_all(folder, ec);
  return same ? 0 : 1;
}
