// A whole update run through the real window (offscreen), beside the same
// work done with the tools a user would use, in one run: 200 MB of client
// files published compressed on a loopback mirror, fetched, decompressed and
// verified into an empty client folder.
//
//   window: the updater's main window starts the engine (every message goes
//           through the window's handlers) and the run ends with its unlock
//   tools:  curl fetches the update list and every compressed file (one
//           process, one connection), bunzip2 decompresses them, md5sum -c
//           checks the digests
//
//   engine alone: the same engine run answered on its own thread, no window,
//           which tells what the display costs
//
// Repetitions alternate between them; the minimum and the median of each
// are printed, and the ratio of the window's median to the tools'.
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/pack_writer.h"
#include "common/release_files.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/sandbox.h"
#include "fixtures/skin_pack.h"
#include "ui/application.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"
#include "updater/main_window.h"
#include "updater/settings_dialog.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kFiles = 40;
constexpr std::size_t kFileSize = 5 * kMiB;  // 200 MB in all
const int kRepetitions = std::getenv("QY_BENCH_REPS") ? std::atoi(std::getenv("QY_BENCH_REPS")) : 5;

const std::string kSampleSkin = std::string(QY_BINARY_DIR) + "/sample-skin";

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, got);
    ::pclose(pipe);
  }
  return text;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Game data that compresses somewhat, as most does: bytes drawn from a small
// alphabet with runs.
void WriteClientFile(const fs::path& path, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string block(kMiB, '\0');
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < kFileSize; written += kMiB) {
    for (std::size_t i = 0; i < block.size();) {
      const std::uint64_t draw = generator();
      const char byte = static_cast<char>('A' + draw % 23);
      const std::size_t run = 1 + (draw >> 8) % 4;
      for (std::size_t r = 0; r < run && i < block.size(); ++r) block[i++] = byte;
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

class TAnsweringTarget : public qy::platform::TMessageTarget {
 public:
  qy::platform::TMessageParam Send(std::uint32_t message, std::uint32_t, qy::platform::TMessageParam) override {
    return qy::HandlerResult(message);
  }
};

struct TMedianMin {
  double min, median;
};

TMedianMin Summary(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  return {seconds.front(), median};
}

class TBench {
 public:
  TBench() : mirrorFolder_(sandbox_.Path("mirror")), clientFolder_(sandbox_.Path("client")) {
    fs::create_directories(mirrorFolder_);
    fs::create_directories(clientFolder_);
    Publish();
    server_ = std::make_unique<qy::test::LoopbackMirror>(mirrorFolder_);
    WriteSettingsFile();
  }

  double WindowRun() {
    EmptyClient();
    // A first start for this user: the run checks every file.
    fs::remove_all(sandbox_.Path("home/.config"));
    fs::current_path(clientFolder_);
    qy::updater::Settings.clear();
    qy::updater::Mirrors.clear();
    qy::updater::TUpdaterStart start;
    start.ProgramFile = clientFolder_ + "/QeUpdater.exe";
    std::unique_ptr<qy::updater::TForm1> window(qy::updater::TForm1::Create(start));
    qy::updater::Form3 = new qy::updater::TForm3(window.get(), *window);
    window->ShowCentred();
    window->Timer1->stop();
    const auto began = Clock::now();
    window->Timer1Timer();
    {
      // A message loop serves the run, as the program's own does.
      QEventLoop loop;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!window->RunInProgress()) loop.quit();
      });
      poll.start(5);
      loop.exec();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const std::string status = window->statLabel->text().toStdString();
    if (status != "All the files have been updated") std::fprintf(stderr, "window run ended on \"%s\"\n", status.c_str());
    VerifyClient(clientFolder_);
    window->close();
    window.reset();
    QCoreApplication::processEvents();
    return seconds;
  }

  // The same run of the engine with a window that answers every message at
  // once on the worker's own thread: what the run costs without the display.
  double EngineRun() {
    EmptyClient();
    TAnsweringTarget target;
    auto engine = std::make_shared<qy::GFilesThread>(target);
    engine->FMirror = server_->BaseUrl();
    engine->FClientDir = clientFolder_ + "/";
    engine->SetProgramFile(clientFolder_ + "/QeUpdater.exe");
    const std::shared_ptr<qy::platform::TRunControl> run = engine->Control();
    const auto began = Clock::now();
    engine->Resume();
    engine.reset();
    run->Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    VerifyClient(clientFolder_);
    return seconds;
  }

  double ToolsRun() {
    const std::string target = sandbox_.Path("tools");
    fs::remove_all(target);
    fs::create_directories(target);
    const std::string base = server_->BaseUrl();
    std::string fetch = "curl --silent --fail --remote-name-all " + Quoted(base + "files.lst.bz2");
    for (const std::string& name : names_) fetch += " " + Quoted(base + name + ".bz2");
    const std::string command = "cd " + Quoted(target) + " && " + fetch +
                                " && bunzip2 -f files.lst.bz2 *.dat.bz2 && sed -n '/^\\[files_normal\\]/,/^\\[\\/files_normal\\]/p' "
                                "files.lst | awk -F'|' 'NF == 3 { print $2 \"  \" $1 }' > sums.md5 && md5sum -c --quiet sums.md5";
    const auto began = Clock::now();
    const int status = Shell(command);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (status != 0) std::fprintf(stderr, "the tools' run failed: %d\n", status);
    VerifyClient(target);
    return seconds;
  }

 private:
  void Publish() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "part" + std::to_string(100 + i) + ".dat";
      names_.push_back(name);
      WriteClientFile(mirrorFolder_ + "/" + name, static_cast<unsigned>(i + 1));
    }
    // Digests of the plain files, then their compressed copies made side by side.
    const std::string digests = Output("cd " + Quoted(mirrorFolder_) + " && md5sum *.dat");
    Shell("cd " + Quoted(mirrorFolder_) + " && ls *.dat | xargs -P 8 -n 1 bzip2 -9 -f");
    qy::TFilesList list;
    list.Rev = 1;
    std::size_t at = 0;
    for (const std::string& name : names_) {
      const std::size_t lineEnd = digests.find('\n', at);
      const std::string digest = digests.substr(at, 32);
      at = lineEnd + 1;
      const auto packed = static_cast<std::int32_t>(fs::file_size(mirrorFolder_ + "/" + name + ".bz2"));
      list.NormalFiles.push_back(qy::FormatFileEntry(name, digest, packed));
      digests_.push_back(digest);
    }
    qy::WriteFilesList(mirrorFolder_ + "/files.lst", list);
    Shell("bzip2 -9 -f " + Quoted(mirrorFolder_ + "/files.lst"));
  }

  void WriteSettingsFile() {
    qy::test::TPackContent entries;
    for (const auto& entry : fs::directory_iterator(kSampleSkin)) {
      const std::string name = entry.path().filename();
      if (name == "preview.bmp" || name == "comment") continue;
      entries.emplace_back(name, FileBytes(entry.path()));
    }
    const std::string settings = qy::test::WriteSkinPack(sandbox_, "client/QeUpdater.qys", entries);
    const std::string list = sandbox_.Path("settings.lst");
    qy::WriteSettingsList(list, qy::TSettingsList{"about:blank", "none", "game", {server_->BaseUrl() + "|Loopback"}});
    Shell("bzip2 -9 -f " + Quoted(list));
    qy::AppendFileWithSize(settings, list + ".bz2", true);
  }

  void EmptyClient() {
    for (const std::string& name : names_) fs::remove(clientFolder_ + "/" + name);
  }

  void VerifyClient(const std::string& folder) const {
    const std::string sums = Output("cd " + Quoted(folder) + " && md5sum " + [this] {
      std::string all;
      for (const std::string& name : names_) all += " " + name;
      return all;
    }());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (sums.find(digests_[i] + "  " + names_[i]) == std::string::npos) {
        std::fprintf(stderr, "%s/%s is not the published file\n", folder.c_str(), names_[i].c_str());
        std::exit(1);
      }
    }
  }

  qy::test::Sandbox sandbox_;
  std::string mirrorFolder_;
  std::string clientFolder_;
  std::vector<std::string> names_;
  std::vector<std::string> digests_;
  std::unique_ptr<qy::test::LoopbackMirror> server_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // WebEngine refuses to start its sandbox as root; the program itself never
  // switches it off.
  if (::geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qy::ui::TApplication application(argc, argv);

  std::printf("updater run: %d files, %zu MB in all, on loopback\n", kFiles, kFiles * kFileSize / kMiB);
  TBench bench;
  std::vector<double> window, engine, tools;
  for (int rep = 0; rep < kRepetitions; ++rep) {
    window.push_back(bench.WindowRun());
    engine.push_back(bench.EngineRun());
    tools.push_back(bench.ToolsRun());
    std::printf("  repetition %d: window %.3f s, engine alone %.3f s, curl + bunzip2 + md5sum -c %.3f s\n",
                rep + 1, window.back(), engine.back(), tools.back());
    std::fflush(stdout);
  }
  const TMedianMin w = Summary(window), e = Summary(engine), t = Summary(tools);
  std::printf("window (QyUpdater)        min %.3f s  median %.3f s\n", w.min, w.median);
  std::printf("engine without a window   min %.3f s  median %.3f s\n", e.min, e.median);
  std::printf("curl + bunzip2 + md5sum   min %.3f s  median %.3f s\n", t.min, t.median);
  std::printf("window / tools (medians)  %.2f\n", w.median / t.median);
  return 0;
}
