// What the whole-program benchmarks share: client-like data, the system's
// tools run without a shell, and the comparison of contestants in interleaved
// repetitions with min and median in MB/s (MB = 10^6 bytes).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ordered_workers.h"
#include "common/stream.h"
#include "fixtures/test_helpers.h"

namespace qy::bench {

inline double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- the system's tools, without a shell ----

// Runs a tool (looked up on PATH) and returns its standard output; a tool that
// fails ends the benchmark. input goes to its standard input.
inline std::string ToolOutput(const std::vector<std::string>& argv, const std::string& input = "") {
  const test::TToolRun run = test::RunTool(argv, input);
  if (run.status != 0) {
    std::fprintf(stderr, "%s failed (%d): %s\n", argv[0].c_str(), run.status, run.errors.c_str());
    std::exit(1);
  }
  return run.output;
}
inline void Tool(const std::vector<std::string>& argv, const std::string& input = "") { ToolOutput(argv, input); }

// Whether a program of that name lies on PATH.
inline bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// ---- data ----

// size bytes of client data in stretches of 64 KiB: text records of the
// system's words, program-like binary records, random bytes (data that is
// compressed already) and sparse tables. The same seed, the same bytes.
inline std::string MixedBytes(std::size_t size, std::uint64_t seed) {
  static const char* const kWords[] = {"update", "mirror", "files", "revision", "skin",
                                       "player", "client", "digest", "hosts",   "\r\n"};
  std::mt19937_64 generator(seed);
  std::string bytes;
  bytes.reserve(size + 64);
  while (bytes.size() < size) {
    const std::size_t end = bytes.size() + 65536;
    switch (generator() % 4) {
      case 0:
        while (bytes.size() < end) {
          bytes += kWords[generator() % 10];
          bytes += generator() % 8 == 0 ? "\r\n" : " ";
          if (generator() % 5 == 0) bytes += std::to_string(generator() % 100000);
        }
        break;
      case 1:
        for (std::uint32_t i = 0; bytes.size() < end; ++i) {
          const std::uint64_t field = generator() % 4096;
          bytes.append(reinterpret_cast<const char*>(&i), 4);
          bytes.append(reinterpret_cast<const char*>(&field), 8);
          bytes.append("\x48\x89\xe5\x41\x57", 5);
        }
        break;
      case 2:
        while (bytes.size() < end) {
          const std::uint64_t word = generator();
          bytes.append(reinterpret_cast<const char*>(&word), 8);
        }
        break;
      default:
        while (bytes.size() < end) {
          bytes.append(generator() % 64, '\0');
          bytes += static_cast<char>(generator() % 16);
        }
        break;
    }
  }
  bytes.resize(size);
  return bytes;
}

// A large file of MixedBytes, written in pieces so that it is never held whole.
inline void WriteMixedFile(const std::string& path, std::size_t size, std::uint64_t seed) {
  TFileStream out(path, TFileStream::Mode::Create);
  constexpr std::size_t kPiece = 8 << 20;
  for (std::size_t written = 0, i = 0; written < size; ++i) {
    const std::string piece = MixedBytes(std::min(kPiece, size - written), seed * 1000 + i);
    out.WriteBuffer(piece.data(), piece.size());
    written += piece.size();
  }
}

// ---- comparisons ----

inline double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double LoadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct TContestant {
  TContestant(std::string n, std::function<double()> r, std::function<void()> p = {})
      : name(std::move(n)), run(std::move(r)), prepare(std::move(p)) {}
  std::string name;
  std::function<double()> run;    // the seconds of one repetition
  std::function<void()> prepare;  // not timed: runs before each repetition
};

// Runs every contestant's repetitions interleaved, each round starting with
// the next contestant, and prints a line for each: min and median in seconds
// and MB/s, and for the others the first one's speed over theirs.
inline void Compare(const std::string& title, double megabytes, int repetitions,
                    const std::vector<TContestant>& contestants, const std::function<std::string()>& note = {}) {
  std::vector<std::vector<double>> seconds(contestants.size());
  const double loadBefore = LoadAverage();
  for (int r = 0; r < repetitions; ++r) {
    for (std::size_t k = 0; k < contestants.size(); ++k) {
      const std::size_t c = (k + static_cast<std::size_t>(r)) % contestants.size();
      if (contestants[c].prepare) contestants[c].prepare();
      seconds[c].push_back(contestants[c].run());
    }
  }
  std::printf("%s (%.1f MB, %d repetitions, load average %.1f -> %.1f)\n", title.c_str(), megabytes, repetitions,
              loadBefore, LoadAverage());
  for (std::size_t c = 0; c < contestants.size(); ++c) {
    const double min = Min(seconds[c]);
    const double median = Median(seconds[c]);
    std::printf("  %-36s min %8.3f s %8.1f MB/s   median %8.3f s %8.1f MB/s", contestants[c].name.c_str(), min,
                megabytes / min, median, megabytes / median);
    if (c > 0)
      std::printf("   ours/this min %5.2fx median %5.2fx", min / Min(seconds[0]), median / Median(seconds[0]));
    std::printf("\n");
  }
  if (note) std::printf("  %s\n", note().c_str());
  std::fflush(stdout);
}

// Times a piece of work as a contestant's repetition.
inline std::function<double()> Timed(std::function<void()> work) {
  return [work = std::move(work)] { return SecondsOf(work); };
}

// A contestant's repetition that also keeps its seconds in seconds, for a
// verdict on the figures once the comparison has printed them.
inline std::function<double()> Recorded(std::function<double()> run, std::vector<double>& seconds) {
  return [run = std::move(run), &seconds] {
    const double taken = run();
    seconds.push_back(taken);
    return taken;
  };
}

}  // namespace qy::bench
