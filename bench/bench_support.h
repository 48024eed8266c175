// What the whole-program benchmarks share: timing, the system's tools, and the
// summary of repeated runs.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/bzip2_stream.h"
#include "common/stream.h"

namespace qy::bench {

inline double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command; a failure ends the benchmark.
inline void RunTool(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Text of the system's words, numbers and line ends until chunk holds at least length bytes.
inline void AppendWords(std::string& chunk, std::size_t length, std::mt19937_64& generator) {
  static const char* const kWords[] = {"update", "mirror", "files", "revision", "skin",
                                       "player", "client", "digest", "hosts", "settings"};
  while (chunk.size() < length) {
    chunk += kWords[generator() % 10];
    chunk += generator() % 8 == 0 ? "\r\n" : " ";
    if (generator() % 5 == 0) chunk += std::to_string(generator() % 100000);
  }
}

inline double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Decompresses a file with the serial stream, as the engine reads it.
inline void DecompressFileSerially(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  TBZDecompressionStream decompressor(source);
  std::vector<char> block(TBZDecompressionStream::kInputBlock);
  for (std::size_t got; (got = decompressor.Read(block.data(), block.size())) > 0;)
    dest.WriteBuffer(block.data(), got);
}

}  // namespace qy::bench
