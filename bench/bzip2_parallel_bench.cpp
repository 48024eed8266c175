// Block-parallel bzip2 beside the serial streams and the system's tools, on one
// file of mixed content: decompression beside TBZDecompressionStream, bunzip2
// and lbzip2 -d; compression beside bzip2 -9 and lbzip2 -9, with the bytes
// compared against bzip2 -9. Repetitions are interleaved; min and median in
// MB/s (10^6 bytes of uncompressed data per second).
//
//   bzip2_parallel_bench [size in MB, default 200] [repetitions, default 3]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "common/bzip2_parallel.h"
#include "common/bzip2_stream.h"
#include "common/md5.h"
#include "common/stream.h"

namespace {

namespace fs = std::filesystem;
using qy::TFileStream;
using qy::bench::HaveTool;
using qy::bench::Median;
using qy::bench::Min;
using qy::bench::RunTool;
using qy::bench::SecondsOf;

// 1 MiB: the size of each content chunk MakeMixedFile writes and of each buffer SameFiles
// compares.
constexpr std::size_t kChunk = 1 << 20;

// Chunks of 1 MiB in turn: text, program-like records, random bytes, text,
// sparse binary (zero runs between small values).
void MakeMixedFile(const std::string& path, std::size_t size) {
  TFileStream out(path, TFileStream::Mode::Create);
  // A fixed seed, so every run compresses the same bytes.
  std::mt19937_64 generator(20240611);
  std::string chunk;
  for (std::size_t written = 0, index = 0; written < size; ++index) {
    chunk.clear();
    // The last chunk is cut to what remains: 200,000,000 bytes make 190 full chunks and a last one
    // of 770,560 bytes.
    const std::size_t length = std::min(kChunk, size - written);
    // index % 5 picks the content: 0 and 3 words, 1 records, 2 random bytes, 4 sparse binary.
    switch (index % 5) {
      case 0:
      case 3:
        qy::bench::AppendWords(chunk, length, generator);
        break;
      case 1:
        // Each record is 17 bytes: a 4-byte counter, an 8-byte field below 4096, and five fixed
        // bytes.
        for (std::uint32_t i = 0; chunk.size() < length; ++i) {
          const std::uint64_t field = generator() % 4096;
          chunk.append(reinterpret_cast<const char*>(&i), 4);
          chunk.append(reinterpret_cast<const char*>(&field), 8);
          chunk.append("\x48\x89\xe5\x41\x57", 5);
        }
        break;
      case 2:
        while (chunk.size() < length) chunk += static_cast<char>(generator());
        break;
      default:
        while (chunk.size() < length) {
          // Runs of 0 to 63 zeros, each followed by one byte below 16.
          chunk.append(generator() % 64, '\0');
          chunk += static_cast<char>(generator() % 16);
        }
        break;
    }
    // The loops stop at length or just past it, so the chunk is cut back before it is written.
    chunk.resize(length);
    out.WriteBuffer(chunk.data(), chunk.size());
    written += length;
  }
}

void ParallelDecompressFile(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::DecompressBZ2Parallel(source, dest);
}

void ParallelCompressFile(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::CompressBZ2Parallel(source, dest);
}

bool SameFiles(const std::string& a, const std::string& b) {
  // Different sizes settle the answer without reading either file.
  if (fs::file_size(a) != fs::file_size(b)) return false;
  TFileStream fa(a, TFileStream::Mode::OpenRead);
  TFileStream fb(b, TFileStream::Mode::OpenRead);
  std::vector<char> ba(kChunk), bb(kChunk);
  for (;;) {
    const std::size_t na = fa.Read(ba.data(), ba.size());
    const std::size_t nb = fb.Read(bb.data(), bb.size());
    // The counts are compared before the bytes. When both reads return 0 at once, every byte has
    // matched.
    if (na != nb || !std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(na), bb.begin()))
      return false;
    if (na == 0) return true;
  }
}

struct Contender {
  std::string name;
  std::function<void()> run;
  std::vector<double> seconds;
};

// Runs every contender once per repetition, in turn, and prints the table with
// the first contender's ratio to each of the others (time of other / time of first).
void Compare(const char* title, std::vector<Contender>& contenders, int repetitions, double megabytes) {
  // Every repetition runs the contenders in the same order, first to last.
  for (int rep = 0; rep < repetitions; ++rep)
    for (Contender& c : contenders) c.seconds.push_back(SecondsOf(c.run));
  std::printf("\n%s (%d repetitions)\n", title, repetitions);
  std::printf("  %-30s %12s %12s\n", "", "min MB/s", "median MB/s");
  for (const Contender& c : contenders)
    std::printf("  %-30s %12.1f %12.1f\n", c.name.c_str(), megabytes / Min(c.seconds), megabytes / Median(c.seconds));
  const Contender& ours = contenders.front();
  for (std::size_t i = 1; i < contenders.size(); ++i) {
    // The other's time over ours: 2.00x means ours took half as long.
    std::printf("  %s / %s: %.2fx (min), %.2fx (median)\n", ours.name.c_str(), contenders[i].name.c_str(),
                Min(contenders[i].seconds) / Min(ours.seconds), Median(contenders[i].seconds) / Median(ours.seconds));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
  // MB of 10^6 bytes: the default of 200 gives 200,000,000 bytes.
  const std::size_t size = megabytes * 1000000;

  std::string folderPattern = (fs::temp_directory_path() / "qy-bzip2-parallel-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, which afterwards names
  // the new folder.
  if (!mkdtemp(folderPattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder(folderPattern);
  auto at = [&](const char* name) { return (folder / name).string(); };
  const std::string plain = at("mixed.bin");
  MakeMixedFile(plain, size);
  // The input's digest, which the decompressed outputs are checked against.
  const std::string digest = qy::DigestToHex(qy::DigestFile(plain));
  const bool haveLbzip2 = HaveTool("lbzip2");
  std::printf("input: %zu bytes of text, records, random and sparse binary; %u hardware threads%s\n", size,
              std::thread::hardware_concurrency(), haveLbzip2 ? "" : "; lbzip2 not installed");

  // The compressed file every decompression reads: bzip2 -9's.
  const std::string packed = at("tool.bz2");
  // Every decompression contender reads this same bzip2 -9 output.
  RunTool("bzip2 -9 -c '" + plain + "' > '" + packed + "'");
  std::printf("compressed: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(packed)));

  std::vector<Contender> decompression = {
      {"DecompressBZ2Parallel", [&] { ParallelDecompressFile(packed, at("par.out")); }, {}},
      {"TBZDecompressionStream", [&] { qy::bench::DecompressFileSerially(packed, at("ser.out")); }, {}},
      {"bunzip2 -c", [&] { RunTool("bunzip2 -c '" + packed + "' > '" + at("tool.out") + "'"); }, {}},
  };
  if (haveLbzip2)
    decompression.push_back({"lbzip2 -d -c", [&] { RunTool("lbzip2 -d -c '" + packed + "' > '" + at("lbz.out") + "'"); }, {}});
  Compare("decompression", decompression, repetitions, static_cast<double>(size) / 1e6);
  // par.out and ser.out, written by the two in-process decoders, are the outputs checked against
  // the input's digest.
  bool ok = qy::DigestToHex(qy::DigestFile(at("par.out"))) == digest &&
            qy::DigestToHex(qy::DigestFile(at("ser.out"))) == digest;
  std::printf("  decompressed output %s\n", ok ? "identical to the input" : "DIFFERS from the input");

  std::vector<Contender> compression = {
      {"CompressBZ2Parallel", [&] { ParallelCompressFile(plain, at("par.bz2")); }, {}},
      {"bzip2 -9 -c", [&] { RunTool("bzip2 -9 -c '" + plain + "' > '" + at("bz.bz2") + "'"); }, {}},
  };
  if (haveLbzip2)
    compression.push_back({"lbzip2 -9 -c", [&] { RunTool("lbzip2 -9 -c '" + plain + "' > '" + at("lbz.bz2") + "'"); }, {}});
  Compare("compression", compression, repetitions, static_cast<double>(size) / 1e6);
  // Each repetition overwrites both files, so this compares the last repetition's outputs byte for
  // byte.
  const bool same = SameFiles(at("par.bz2"), at("bz.bz2"));
  std::printf("  cmp CompressBZ2Parallel bzip2 -9: %s (%ju bytes)\n", same ? "identical" : "DIFFER",
              static_cast<std::uintmax_t>(fs::file_size(at("par.bz2"))));
  // The exit status is 0 only when the decompressed outputs and the compressed bytes both matched.
  ok = ok && same;

  std::error_code ec;
  fs::remove_all(folder, ec);
  return ok ? 0 : 1;
}
