// What a player waits for, beside the tools a player could use on the same
// data, in one run. The engine sends every message through the window's real
// synchronous send: a main-thread channel served by a Qt main loop
// (offscreen), whose handlers move two gauges and set a status label as the
// updater's window does.
//
//   download  DownloadFile of one file                  beside curl
//   update    DownloadFiles of one file: download,      beside curl + bunzip2 + md5sum
//             decompression, digest, replacement        and curl + lbzip2 -d + md5sum
//   check     CheckFiles of 10, 1,000 and 10,000 files  beside md5sum and
//             that are up to date                       xargs -P<cores> md5sum
//   small     DownloadFiles of 2000 small files into    beside curl -K (one process,
//             an empty client folder                    kept alive) + bunzip2 + md5sum
//   link      through a delay proxy in front of the mirror, a round trip of --rtt:
//             the small-file update, no cap unless      beside curl -K + bunzip2 + md5sum
//             --small-bandwidth                         and curl -Z --parallel-max 8
//                                                       + bunzip2 + md5sum
//             the update of one file, capped at         beside curl + lbzip2 -d + md5sum
//             --bandwidth
//             then its targets, each met or missed at the median: the small files
//             in at most 1.25 x curl -Z's time and at least 4 x faster than curl -K,
//             the one file in at most 1.1 x curl + lbzip2's; and the connections
//             that the engine opened and held open at most at once
//
// Repetitions are interleaved (each starts with another contestant); every
// line gives min and median, in MB/s of uncompressed data (MB = 10^6 bytes),
// and the ratio ours / tool at the min and at the median. Beside the engine's
// times: the CPU time that the window's main thread spent serving the sends.
// The tools run without a shell; the files stay in the page cache.
//
//   engine_bench [--size MB] [--small FILES] [--reps N] [--rtt MS] [--bandwidth MBPS]
//                [--small-bandwidth MBPS] [download|update|check|small|link]...
//     --size    data of the download, the update and each check (default 200)
//     --small   files of the small-file update (default 2000; 1 to 50 KB each)
//     --reps    repetitions of each contestant (default 3)
//     --rtt     the link's round trip in milliseconds (default 50)
//     --bandwidth        the link's cap for the one-file update, MB/s (default 50; 0: none)
//     --small-bandwidth  the link's cap for the small-file update, MB/s (default 0: none)
//     --ours-only  the engine alone, no tools (for a profiler)
//   Benchmarks named on the command line run alone; by default all but link
//   run (link takes minutes at the default sizes: every file costs a round trip).
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "common/compress.h"
#include "common/release_files.h"
#include "common/md5.h"
#include "common/ordered_workers.h"
#include "common/stream.h"
#include "fixtures/delay_proxy.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/nginx_mirror.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "platform/channel_target.h"
#include "ui/gauge.h"
#include "ui/label.h"
#include "ui/main_thread_channel.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"

namespace {

namespace fs = std::filesystem;
using namespace qy::bench;
using Clock = std::chrono::steady_clock;
using qy::platform::TMessageParam;

// ---- options ----

struct TOptions {
  double sizeMB = 200;
  int smallFiles = 2000;
  int repetitions = 3;
  double rttMs = 50;               // the link's round trip
  double bandwidthMBps = 50;       // the link's cap for the one-file update (0: none)
  double smallBandwidthMBps = 0;   // the link's cap for the small-file update (0: none)
  bool oursOnly = false;  // for a profiler: the engine's side alone
  std::set<std::string> only;
  // link runs only when it is named.
  bool Runs(const std::string& name) const {
    return only.count(name) > 0 || (only.empty() && name != "link");
  }
};

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&] {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return std::string(argv[++i]);
    };
    if (arg == "--size") {
      options.sizeMB = std::max(0.001, std::atof(value().c_str()));
    } else if (arg == "--small") {
      options.smallFiles = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--reps") {
      options.repetitions = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--rtt") {
      options.rttMs = std::max(0.0, std::atof(value().c_str()));
    } else if (arg == "--bandwidth") {
      options.bandwidthMBps = std::max(0.0, std::atof(value().c_str()));
    } else if (arg == "--small-bandwidth") {
      options.smallBandwidthMBps = std::max(0.0, std::atof(value().c_str()));
    } else if (arg == "--ours-only") {
      options.oursOnly = true;
    } else if (arg == "download" || arg == "update" || arg == "check" || arg == "small" || arg == "link") {
      options.only.insert(arg);
    } else {
      std::fprintf(stderr,
                   "usage: engine_bench [--size MB] [--small FILES] [--reps N] [--rtt MS] [--bandwidth MBPS] "
                   "[--small-bandwidth MBPS] [--ours-only] [download|update|check|small|link]...\n");
      std::exit(2);
    }
  }
  return options;
}

// ---- data ----

std::string DigestOf(const std::string& path) { return qy::DigestToHex(qy::DigestFile(path)); }

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// A file compressed into the mirror folder: its digest and compressed size.
struct TPublished {
  std::string digest;
  std::int32_t packedSize = 0;
};
TPublished PublishCompressed(const fs::path& plain, const fs::path& packed) {
  fs::create_directories(packed.parent_path());
  qy::CompressFile(plain.string(), packed.string());
  const std::uintmax_t packedSize = fs::file_size(packed);
  if (packedSize > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max()))
    Fail("a compressed file larger than a files list can name: " + packed.string());
  return {DigestOf(plain.string()), static_cast<std::int32_t>(packedSize)};
}

// ---- the tools ----

// md5sum's first field must be the expected digest.
void ExpectDigest(const std::string& md5sumOutput, const std::string& digest, const char* who) {
  if (md5sumOutput.compare(0, digest.size(), digest) != 0) {
    std::fprintf(stderr, "%s: wrong digest %s\n", who, md5sumOutput.substr(0, 32).c_str());
    std::exit(1);
  }
}

// ---- the window ----

double ThreadCpuSeconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A window shaped like the updater's for what its handlers do: a status label
// and two gauges, shown (offscreen), changed only on the main thread.
class TBenchWindow {
 public:
  TBenchWindow()
      : status_(&form_),
        fileGauge_(&form_),
        totalGauge_(&form_),
        server_(channel_),
        target_(channel_, [this](std::uint32_t m, std::uint32_t w, TMessageParam l) { return Handle(m, w, l); },
                qy::HandlerResult) {
    form_.resize(480, 120);
    // The updater's status line: a fixed width, the text centred.
    status_.SetAutoSize(false);
    status_.SetCentred(true);
    status_.setGeometry(10, 10, 460, 20);
    fileGauge_.setGeometry(10, 50, 460, 16);
    totalGauge_.setGeometry(10, 80, 460, 16);
    form_.show();
    ::pthread_getcpuclockid(::pthread_self(), &mainClock_);
  }

  qy::platform::TMessageTarget& Target() { return timedTarget_; }
  // The time the engine spent in its sends, handlers included.
  double SendSeconds() const { return timedTarget_.seconds; }
  long long Messages() const { return messages_; }
  // The time spent inside the handlers.
  double HandlerSeconds() const { return handlerSeconds_; }

  // Runs work on a worker thread while the main loop serves its sends; the
  // wall time of work, and the CPU time the main thread spent meanwhile.
  struct TTimes {
    double seconds = 0;
    double mainCpu = 0;
  };
  TTimes RunOnWorker(const std::function<void()>& work) {
    TTimes times;
    const double cpuBefore = ThreadCpuSeconds(mainClock_);
    double cpuAfter = 0;
    std::thread worker([&] {
      ::pthread_setname_np(::pthread_self(), "engine");  // for a profiler
      const auto start = Clock::now();
      work();
      times.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      cpuAfter = ThreadCpuSeconds(mainClock_);
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    times.mainCpu = cpuAfter - cpuBefore;
    return times;
  }

 private:
  qy::ui::TGauge& Gauge(std::uint32_t which) { return which == qy::kFileGauge ? fileGauge_ : totalGauge_; }

  TMessageParam Handle(std::uint32_t message, std::uint32_t wParam, TMessageParam lParam) {
    ++messages_;
    const auto start = Clock::now();
    struct TAddTime {
      Clock::time_point start;
      double& total;
      ~TAddTime() { total += std::chrono::duration<double>(Clock::now() - start).count(); }
    } addTime{start, handlerSeconds_};
    switch (message) {
      case qy::WM_UPDATESTATUS: status_.SetCaption(reinterpret_cast<const char*>(lParam)); break;
      case qy::WM_SETPROGRESSMAX:
        if (wParam <= 1) {
          Gauge(wParam).SetProgress(0);
          Gauge(wParam).SetMaxValue(static_cast<int>(lParam));
        }
        break;
      case qy::WM_UPDATEPROGRESS:
        if (wParam <= 1) Gauge(wParam).SetProgress(static_cast<int>(lParam));
        break;
      default: break;
    }
    return qy::HandlerResult(message);
  }

  QWidget form_;
  qy::ui::TLabel status_;
  qy::ui::TGauge fileGauge_;
  qy::ui::TGauge totalGauge_;
  qy::platform::TMainThreadChannel channel_;
  qy::ui::TChannelServer server_;
  qy::platform::TChannelTarget target_;
  // The window's target as the engine sees it, timed.
  struct TTimedTarget : qy::platform::TMessageTarget {
    explicit TTimedTarget(qy::platform::TMessageTarget& t) : target(t) {}
    TMessageParam Send(std::uint32_t message, std::uint32_t wParam, TMessageParam lParam) override {
      const auto start = Clock::now();
      const TMessageParam result = target.Send(message, wParam, lParam);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      return result;
    }
    qy::platform::TMessageTarget& target;
    double seconds = 0;
  } timedTarget_{target_};
  clockid_t mainClock_{};
  long long messages_ = 0;
  double handlerSeconds_ = 0;
};

// ---- timing and reports ----

// The CPU that the main thread spent serving the engine's sends.
struct TMainCpu {
  double cpu = 0;
  double wall = 0;
  double handlers = 0;
  double sends = 0;
  long long messages = 0;
  long long allMessages = 0;
  std::string Note() const {
    char text[300];
    std::snprintf(text, sizeof text,
                  "window's main thread busy %.0f%% of the engine's time; %lld messages a run; per message "
                  "%.2f us in the send, %.2f us of it in the handler",
                  100 * cpu / wall, messages, 1e6 * sends / static_cast<double>(allMessages),
                  1e6 * handlers / static_cast<double>(allMessages));
    return text;
  }
};

// Times one engine call on a worker with the window serving its sends.
double TimeEngine(TBenchWindow& window, TMainCpu& cpu, const std::function<void()>& work) {
  const long long before = window.Messages();
  const double handlersBefore = window.HandlerSeconds();
  const double sendsBefore = window.SendSeconds();
  const TBenchWindow::TTimes times = window.RunOnWorker(work);
  cpu.cpu += times.mainCpu;
  cpu.wall += times.seconds;
  cpu.messages = window.Messages() - before;
  cpu.allMessages += cpu.messages;
  cpu.handlers += window.HandlerSeconds() - handlersBefore;
  cpu.sends += window.SendSeconds() - sendsBefore;
  return times.seconds;
}

// A target on the ratio ours / theirs, judged at the median, with the min's ratio beside it.
std::string Verdict(const std::string& target, const char* measure, double atMedian, double atMin, bool met) {
  char text[120];
  std::snprintf(text, sizeof text, ": %s %.2f (%.2f): %s", measure, atMedian, atMin, met ? "met" : "missed");
  return target + text;
}
// ours takes at most factor times theirs.
std::string AtMost(const std::string& target, const std::vector<double>& ours, const std::vector<double>& theirs,
                   double factor) {
  const double atMedian = Median(ours) / Median(theirs);
  return Verdict(target, "time ours/theirs", atMedian, Min(ours) / Min(theirs), atMedian <= factor);
}
// theirs takes at least factor times ours.
std::string AtLeastFaster(const std::string& target, const std::vector<double>& ours,
                          const std::vector<double>& theirs, double factor) {
  const double atMedian = Median(theirs) / Median(ours);
  return Verdict(target, "time theirs/ours", atMedian, Min(theirs) / Min(ours), atMedian >= factor);
}

// ---- the benchmarks ----

// The mirror: nginx when it is installed (as a player's mirror would be), the
// tests' loopback mirror otherwise.
class TMirror {
 public:
  explicit TMirror(const fs::path& folder) {
    if (!qy::test::NginxMirror::Program().empty()) {
      nginx_ = std::make_unique<qy::test::NginxMirror>(folder.string());
    } else {
      loopback_ = std::make_unique<qy::test::LoopbackMirror>(folder.string());
    }
  }
  std::string BaseUrl() const { return nginx_ ? nginx_->BaseUrl() : loopback_->BaseUrl(); }
  int Port() const { return nginx_ ? nginx_->Port() : loopback_->Port(); }
  std::string Name() const { return nginx_ ? "nginx on loopback" : "the loopback test mirror (TCP_NODELAY)"; }

 private:
  std::unique_ptr<qy::test::NginxMirror> nginx_;
  std::unique_ptr<qy::test::LoopbackMirror> loopback_;
};

struct TBench {
  TBench(const TOptions& o, const fs::path& folder, TBenchWindow& w)
      : options(o), root(folder), window(w), mirrorFolder(folder / "mirror") {
    fs::create_directories(mirrorFolder);
    mirror = std::make_unique<TMirror>(mirrorFolder);
  }

  TOptions options;
  fs::path root;
  TBenchWindow& window;
  fs::path mirrorFolder;
  std::unique_ptr<TMirror> mirror;
  std::string bigLine;
  std::string bigDigest;

  std::size_t Size() const { return static_cast<std::size_t>(options.sizeMB * 1e6); }

  // The comparison of bench_support, or the engine's side alone for a profiler.
  void CompareWithTools(const std::string& title, double megabytes, int repetitions,
                        std::vector<TContestant> contestants, const std::function<std::string()>& note = {}) {
    if (options.oursOnly) contestants.erase(contestants.begin() + 1, contestants.end());
    Compare(title, megabytes, repetitions, contestants, note);
  }

  // An engine for the client folder, fetching from the mirror or from mirrorUrl.
  std::shared_ptr<qy::GFilesThread> Engine(const fs::path& client, const std::string& mirrorUrl = "") {
    auto engine = std::make_shared<qy::GFilesThread>(window.Target());
    engine->FClientDir = client.string() + "/";
    engine->FMirror = mirrorUrl.empty() ? mirror->BaseUrl() : mirrorUrl;
    return engine;
  }

  // One large file published compressed; its line.
  void PublishBigFile() {
    if (!bigLine.empty()) return;
    const fs::path plain = root / "plain";
    fs::create_directories(plain);
    WriteMixedFile((plain / "big.dat").string(), Size(), 1);
    const TPublished published = PublishCompressed(plain / "big.dat", mirrorFolder / "big.dat.bz2");
    bigLine = qy::FormatFileEntry("big.dat", published.digest, published.packedSize);
    bigDigest = published.digest;
    fs::remove_all(plain);
    std::printf("published big.dat: %zu bytes, %ju compressed\n", Size(),
                static_cast<std::uintmax_t>(fs::file_size(mirrorFolder / "big.dat.bz2")));
  }

  void Download() {
    PublishBigFile();
    const fs::path client = root / "download";
    fs::create_directories(client);
    const std::string url = mirror->BaseUrl() + "big.dat.bz2";
    const std::string stored = (client / "big.dat.bz2").string();
    const auto packed = fs::file_size(mirrorFolder / "big.dat.bz2");
    const auto limit = qy::GFilesThread::DownloadLimit(static_cast<std::int32_t>(packed));
    auto engine = Engine(client);
    TMainCpu cpu;
    const auto checked = [&](double seconds) {
      if (fs::file_size(stored) != packed) Fail("short download");
      return seconds;
    };
    const auto fresh = [&] { fs::remove(stored); };
    CompareWithTools("download of one file through the window's send", static_cast<double>(packed) / 1e6,
            options.repetitions,
            {{"DownloadFile (engine, window)",
              [&] {
                return checked(TimeEngine(window, cpu, [&] {
                  if (!engine->DownloadFile(url, stored, true, limit)) Fail("cannot open the address");
                }));
              },
              fresh},
             {"curl -s -o", [&] { return checked(SecondsOf([&] { Tool({"curl", "-s", "-o", stored, url}); })); },
              fresh}},
            [&] { return cpu.Note(); });
  }

  void Update() {
    PublishBigFile();
    const fs::path client = root / "update";
    const std::string local = (client / "big.dat").string();
    const std::string packed = local + ".bz2";
    const std::string url = mirror->BaseUrl() + "big.dat.bz2";
    const std::string cores = std::to_string(qy::HardwareThreads());
    auto engine = Engine(client);
    TMainCpu cpu;
    const auto fresh = [&] {
      fs::remove_all(client);
      fs::create_directories(client);
    };
    std::vector<TContestant> contestants = {
        {"DownloadFiles (engine, window)",
         [&] {
           return TimeEngine(window, cpu, [&] {
             engine->FFiles = {bigLine};
             if (!engine->DownloadFiles()) Fail("the update failed");
           });
         },
         fresh},
        {"curl + bunzip2 + md5sum",
         Timed([&] {
           Tool({"curl", "-s", "-o", packed, url});
           Tool({"bunzip2", "-f", packed});
           ExpectDigest(ToolOutput({"md5sum", local}), bigDigest, "bunzip2");
         }),
         fresh}};
    if (HaveTool("lbzip2")) {
      contestants.emplace_back("curl + lbzip2 -d -n" + cores + " + md5sum", Timed([&] {
                                 Tool({"curl", "-s", "-o", packed, url});
                                 Tool({"lbzip2", "-d", "-f", "-n", cores, packed});
                                 ExpectDigest(ToolOutput({"md5sum", local}), bigDigest, "lbzip2");
                               }),
                               fresh);
    } else {
      std::printf("lbzip2 is not installed: run scripts/setup.sh\n");
    }
    CompareWithTools("update of one file: download, decompression, digest, replacement", static_cast<double>(Size()) / 1e6,
            options.repetitions, contestants, [&] { return cpu.Note(); });
    if (DigestOf(local) != bigDigest) Fail("the update left another file");
    fs::remove_all(client);
  }

  void Check(int files) {
    const fs::path client = root / ("check" + std::to_string(files));
    const std::size_t each = Size() / static_cast<std::size_t>(files);
    qy::TStringList lines;
    std::vector<std::string> md5sum = {"md5sum"};
    std::string nulList;
    for (int i = 0; i < files; ++i) {
      const std::string folder = "data" + std::to_string(i / 500);
      const std::string name = "f" + std::to_string(i) + ".dat";
      const std::string path = (client / folder / name).string();
      qy::test::WriteFileBytes(path, qy::test::RandomBytes(each, static_cast<unsigned>(i + 1)));
      lines.push_back(folder + "\\" + name + "|" + DigestOf(path) + "|" + std::to_string(each));
      md5sum.push_back(path);
      nulList += path + '\0';
    }
    auto engine = Engine(client);
    TMainCpu cpu;
    const unsigned threads = qy::HardwareThreads();
    const std::string perProcess = std::to_string((static_cast<unsigned>(files) + threads - 1) / threads);
    const std::string cores = std::to_string(qy::HardwareThreads());
    CompareWithTools("check of " + std::to_string(files) + " files that are up to date", static_cast<double>(each * files) / 1e6,
            options.repetitions,
            {{"CheckFiles (engine, window)",
              [&] {
                return TimeEngine(window, cpu, [&] {
                  engine->FFiles.clear();
                  engine->CheckFiles(lines);
                  if (!engine->FFiles.empty()) Fail("the check queued files");
                });
              }},
             {"md5sum", Timed([&] { ToolOutput(md5sum); })},
             {"xargs -P" + cores + " -n" + perProcess + " md5sum",
              Timed([&] { ToolOutput({"xargs", "-0", "-P", cores, "-n", perProcess, "md5sum"}, nulList); })}},
            [&] { return cpu.Note(); });
    fs::remove_all(client);
  }

  // The small files, published compressed once: their lines, their relative
  // paths (with "/") and their bytes in all.
  qy::TStringList smallLines;
  std::vector<std::string> smallRels;
  std::size_t smallBytes = 0;

  void PublishSmallFiles() {
    if (!smallLines.empty()) return;
    const fs::path plain = root / "small-plain";
    const fs::path published = mirrorFolder / "small";
    std::mt19937_64 generator(7);
    for (int i = 0; i < options.smallFiles; ++i) {
      const std::size_t size = 1000 + generator() % 49001;
      const std::string folder = "m" + std::to_string(i / 100);
      const std::string name = "tile" + std::to_string(i) + ".map";
      const std::string rel = folder + "/" + name;
      qy::test::WriteFileBytes((plain / rel).string(), MixedBytes(size, 100 + static_cast<std::uint64_t>(i)));
      const TPublished tile = PublishCompressed(plain / rel, published / (rel + ".bz2"));
      smallLines.push_back(qy::FormatFileEntry("small\\" + folder + "\\" + name, tile.digest, tile.packedSize));
      smallRels.push_back(rel);
      smallBytes += size;
    }
    fs::remove_all(plain);
  }

  // The tools' side of the small-file update into client from baseUrl: curl's
  // configuration (an address and an output for each file), bunzip2's and
  // md5sum's command lines.
  struct TSmallTools {
    std::string config;
    std::vector<std::string> bunzip2 = {"bunzip2", "-f"};
    std::vector<std::string> md5sum = {"md5sum"};
  };
  TSmallTools SmallTools(const std::string& baseUrl, const fs::path& client) const {
    TSmallTools tools;
    for (const std::string& rel : smallRels) {
      const std::string local = (client / "small" / rel).string();
      tools.config += "url = \"" + baseUrl + "small/" + rel + ".bz2\"\noutput = \"" + local + ".bz2\"\n";
      tools.bunzip2.push_back(local + ".bz2");
      tools.md5sum.push_back(local);
    }
    return tools;
  }

  void SmallFiles() {
    PublishSmallFiles();
    const fs::path client = root / "small-client";
    // The tools fetch the same addresses with one curl process, kept alive.
    const TSmallTools tools = SmallTools(mirror->BaseUrl(), client);
    auto engine = Engine(client);
    TMainCpu cpu;
    const auto fresh = [&] {
      fs::remove_all(client);
      fs::create_directories(client);
    };
    CompareWithTools("update of " + std::to_string(options.smallFiles) + " small files into an empty client folder",
            static_cast<double>(smallBytes) / 1e6, options.repetitions,
            {{"DownloadFiles (engine, window)",
              [&] {
                return TimeEngine(window, cpu, [&] {
                  engine->FFiles = smallLines;
                  if (!engine->DownloadFiles()) Fail("the update failed");
                });
              },
              fresh},
             {"curl -K + bunzip2 + md5sum",
              Timed([&] {
                Tool({"curl", "-s", "--create-dirs", "-K", "-"}, tools.config);
                Tool(tools.bunzip2);
                ToolOutput(tools.md5sum);
              }),
              fresh}},
            [&] { return cpu.Note(); });
    fs::remove_all(client);
  }
  // ---- over a link with a round trip ----

  // The link's shape for the proxy: half the round trip each way, a cap in MB/s (0: none).
  qy::test::TDelayProxy::TLink Link(double capMBps) const {
    return {std::chrono::microseconds(std::llround(options.rttMs * 500)), capMBps * 1e6};
  }
  std::string LinkText(double capMBps) const {
    char text[120];
    if (capMBps > 0) {
      std::snprintf(text, sizeof text, "round trip %.0f ms, capped at %.1f MB/s", options.rttMs, capMBps);
    } else {
      std::snprintf(text, sizeof text, "round trip %.0f ms, no cap", options.rttMs);
    }
    return text;
  }

  // A player's run starts without a connection: a new engine for each
  // repetition, once the last one's connections have ended on the proxy.
  void FreshEngine(std::shared_ptr<qy::GFilesThread>& engine, const fs::path& client,
                   const qy::test::TDelayProxy& proxy) {
    engine.reset();
    if (!qy::test::WaitUntil([&] { return proxy.OpenConnections() == 0; }))
      Fail("the last engine's connections stay open on the proxy");
    engine = Engine(client, proxy.BaseUrl());
  }

  std::string ConnectionsNote(const qy::test::TDelayProxy& proxy) const {
    char text[160];
    std::snprintf(text, sizeof text, "over the link ours opened %.1f connections a run, at most %d open at once",
                  static_cast<double>(proxy.AcceptedConnections()) / options.repetitions, proxy.PeakConnections());
    return text;
  }

  void LinkSmallFiles(std::vector<std::string>& verdicts) {
    PublishSmallFiles();
    const fs::path client = root / "link-small-client";
    // A proxy for each contestant, so that each one's connections are counted alone.
    const auto link = Link(options.smallBandwidthMBps);
    qy::test::TDelayProxy oursProxy(mirror->Port(), link);
    qy::test::TDelayProxy keptAliveProxy(mirror->Port(), link);
    qy::test::TDelayProxy parallelProxy(mirror->Port(), link);
    const TSmallTools keptAlive = SmallTools(keptAliveProxy.BaseUrl(), client);
    const TSmallTools parallel = SmallTools(parallelProxy.BaseUrl(), client);
    std::shared_ptr<qy::GFilesThread> engine;
    TMainCpu cpu;
    std::vector<double> ours, curlK, curlZ;
    const auto fresh = [&] {
      fs::remove_all(client);
      fs::create_directories(client);
    };
    const std::string curlZName = "curl -Z --parallel-max 8 + bunzip2 + md5sum";
    CompareWithTools("update of " + std::to_string(options.smallFiles) +
                         " small files into an empty client folder over a link (" +
                         LinkText(options.smallBandwidthMBps) + ")",
                     static_cast<double>(smallBytes) / 1e6, options.repetitions,
                     {{"DownloadFiles (engine, window)", Recorded([&] {
                         return TimeEngine(window, cpu, [&] {
                           engine->FFiles = smallLines;
                           if (!engine->DownloadFiles()) Fail("the update failed");
                         });
                       }, ours),
                       [&] {
                         fresh();
                         FreshEngine(engine, client, oursProxy);
                       }},
                      {"curl -K + bunzip2 + md5sum", Recorded(Timed([&] {
                         Tool({"curl", "-s", "--create-dirs", "-K", "-"}, keptAlive.config);
                         Tool(keptAlive.bunzip2);
                         ToolOutput(keptAlive.md5sum);
                       }), curlK),
                       fresh},
                      {curlZName, Recorded(Timed([&] {
                         Tool({"curl", "-s", "--create-dirs", "-Z", "--parallel-max", "8", "-K", "-"},
                              parallel.config);
                         Tool(parallel.bunzip2);
                         ToolOutput(parallel.md5sum);
                       }), curlZ),
                       fresh}},
                     [&] { return cpu.Note() + "\n  " + ConnectionsNote(oursProxy); });
    engine.reset();
    fs::remove_all(client);
    if (!curlZ.empty()) {
      verdicts.push_back(AtMost("small files: ours <= 1.25 x (" + curlZName + ")", ours, curlZ, 1.25));
    }
    if (!curlK.empty()) {
      verdicts.push_back(AtLeastFaster("small files: ours at least 4 x faster than (curl -K + bunzip2 + md5sum)",
                                       ours, curlK, 4));
    }
    verdicts.push_back("small files: " + ConnectionsNote(oursProxy));
  }

  void LinkLargeFile(std::vector<std::string>& verdicts) {
    PublishBigFile();
    // A link for each contestant, as for the small files.
    qy::test::TDelayProxy oursProxy(mirror->Port(), Link(options.bandwidthMBps));
    qy::test::TDelayProxy toolsProxy(mirror->Port(), Link(options.bandwidthMBps));
    const fs::path client = root / "link-update";
    const std::string local = (client / "big.dat").string();
    const std::string packed = local + ".bz2";
    const std::string url = toolsProxy.BaseUrl() + "big.dat.bz2";
    const std::string cores = std::to_string(qy::HardwareThreads());
    std::shared_ptr<qy::GFilesThread> engine;
    TMainCpu cpu;
    std::vector<double> ours, theirs;
    const auto fresh = [&] {
      fs::remove_all(client);
      fs::create_directories(client);
    };
    std::vector<TContestant> contestants = {
        {"DownloadFiles (engine, window)", Recorded([&] {
           return TimeEngine(window, cpu, [&] {
             engine->FFiles = {bigLine};
             if (!engine->DownloadFiles()) Fail("the update failed");
           });
         }, ours),
         [&] {
           fresh();
           FreshEngine(engine, client, oursProxy);
         }}};
    const std::string toolsName = "curl + lbzip2 -d -n" + cores + " + md5sum";
    if (HaveTool("lbzip2")) {
      contestants.emplace_back(toolsName, Recorded(Timed([&] {
                                 Tool({"curl", "-s", "-o", packed, url});
                                 Tool({"lbzip2", "-d", "-f", "-n", cores, packed});
                                 ExpectDigest(ToolOutput({"md5sum", local}), bigDigest, "lbzip2");
                               }), theirs),
                               fresh);
    } else {
      std::printf("lbzip2 is not installed: run scripts/setup.sh\n");
    }
    CompareWithTools("update of one file over a link (" + LinkText(options.bandwidthMBps) +
                         "): download, decompression, digest, replacement",
                     static_cast<double>(Size()) / 1e6, options.repetitions, contestants,
                     [&] { return cpu.Note() + "\n  " + ConnectionsNote(oursProxy); });
    engine.reset();
    if (DigestOf(local) != bigDigest) Fail("the update left another file");
    fs::remove_all(client);
    if (!theirs.empty()) verdicts.push_back(AtMost("large file: ours <= 1.1 x (" + toolsName + ")", ours, theirs, 1.1));
  }

  void OverALink() {
    std::printf("link: a delay proxy in front of %s, round trip %.0f ms (%.1f ms each way)\n", mirror->Name().c_str(),
                options.rttMs, options.rttMs / 2);
    std::fflush(stdout);
    std::vector<std::string> verdicts;
    LinkSmallFiles(verdicts);
    LinkLargeFile(verdicts);
    std::printf("link targets (judged at the median; the min in brackets):\n");
    for (const std::string& verdict : verdicts) std::printf("  %s\n", verdict.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  TBenchWindow window;

  fs::path folder;
  try {
    folder = qy::test::NewTemporaryFolder("qy-engine-bench");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_bench: %s\n", e.what());
    return 1;
  }
  auto bench = std::make_unique<TBench>(options, folder, window);
  std::printf("engine_bench: %u cores, mirror: %s, MB = 10^6 bytes\n", qy::HardwareThreads(),
              bench->mirror->Name().c_str());

  if (options.Runs("download")) bench->Download();
  if (options.Runs("update")) bench->Update();
  if (options.Runs("check")) {
    for (const int files : {10, 1000, 10000}) bench->Check(files);
  }
  if (options.Runs("small")) bench->SmallFiles();
  if (options.Runs("link")) bench->OverALink();

  const fs::path root = bench->root;
  bench.reset();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
