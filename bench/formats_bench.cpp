// The formats' work on one file of client-like data, as the programs do it,
// beside the system's tools doing the same, in one run: the MD5 digest
// (DigestFile) beside md5sum; decompression as the engine does it, block by
// block on all cores, beside the serial stream, bunzip2 and lbzip2 -d;
// compression as the build and the skin packer do it (CompressFile, on all
// cores) beside the serial stream, bzip2 -9 and lbzip2 -9, with cmp of the
// bytes against bzip2 -9's. Repetitions are interleaved; min and median in
// MB/s of uncompressed data (MB = 10^6 bytes). The tools run without a shell.
//
//   formats_bench [size in MB, default 200] [repetitions, default 3]
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_support.h"
#include "common/bzip2_parallel.h"
#include "common/bzip2_stream.h"
#include "common/compress.h"
#include "common/md5.h"
#include "common/stream.h"
#include "fixtures/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace qy::bench;
using qy::TFileStream;

void DecompressSerially(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::TBZDecompressionStream decompressor(source);
  dest.CopyUntilEnd(decompressor, qy::TBZDecompressionStream::kInputBlock);
}

void DecompressInParallel(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::DecompressBZ2Parallel(source, dest);
}

void CompressSerially(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::TBZCompressionStream compressor(dest, 9, 0);
  compressor.CopyFrom(source, 0, qy::TBZCompressionStream::kCopyBlock);
  compressor.Finish();
}

std::string Digest(const std::string& path) { return qy::DigestToHex(qy::DigestFile(path)); }

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::max(0.001, std::atof(argv[1])) : 200;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const auto size = static_cast<std::size_t>(megabytes * 1e6);

  fs::path folder;
  try {
    folder = qy::test::NewTemporaryFolder("qy-formats");
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const auto at = [&](const std::string& name) { return (folder / name).string(); };
  const std::string plain = at("mixed.bin");
  WriteMixedFile(plain, size, 20240611);
  const std::string digest = Digest(plain);
  const bool haveLbzip2 = HaveTool("lbzip2");
  const std::string cores = std::to_string(qy::HardwareThreads());
  std::printf("formats_bench: %zu bytes of text, records, random and sparse binary; %u cores%s\n", size, qy::HardwareThreads(),
              haveLbzip2 ? "" : "; lbzip2 is not installed (scripts/setup.sh installs it)");

  Compare("MD5 digest", megabytes, repetitions,
          {{"DigestFile", Timed([&] { Digest(plain); })},
           {"md5sum", Timed([&] { ToolOutput({"md5sum", plain}); })}});

  // Every decompression reads bzip2 -9's file; each tool has a link of its own
  // to it, and writes beside that link.
  Tool({"bzip2", "-9", "-k", "-f", plain});
  const std::string packed = plain + ".bz2";
  std::printf("compressed by bzip2 -9: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(packed)));
  const auto linkTo = [&](const std::string& target, const std::string& name) {
    fs::remove(at(name));
    fs::create_hard_link(target, at(name));
    return at(name);
  };
  std::vector<TContestant> decompression = {
      {"DecompressBZ2Parallel (the engine)", Timed([&] { DecompressInParallel(packed, at("ours.out")); }),
       [&] { fs::remove(at("ours.out")); }},
      {"TBZDecompressionStream (serial)", Timed([&] { DecompressSerially(packed, at("serial.out")); }),
       [&] { fs::remove(at("serial.out")); }},
      {"bunzip2", Timed([&] { Tool({"bunzip2", "-k", "-f", at("bunzip2.bz2")}); }),
       [&] { linkTo(packed, "bunzip2.bz2"); }}};
  if (haveLbzip2)
    decompression.push_back({"lbzip2 -d -n" + cores, Timed([&] { Tool({"lbzip2", "-d", "-k", "-f", "-n", cores, at("lbzip2.bz2")}); }),
                             [&] { linkTo(packed, "lbzip2.bz2"); }});
  Compare("bzip2 decompression", megabytes, repetitions, decompression);
  bool same = Digest(at("ours.out")) == digest && Digest(at("serial.out")) == digest && Digest(at("bunzip2")) == digest;
  std::printf("  decompressed: %s\n", same ? "identical to the input" : "DIFFERS from the input");
  for (const char* name : {"ours.out", "serial.out", "bunzip2", "lbzip2"}) fs::remove(at(name));

  std::vector<TContestant> compression = {
      {"CompressFile (the build, Fardle)", Timed([&] { qy::CompressFile(plain, at("ours.bz2")); })},
      {"TBZCompressionStream (serial)", Timed([&] { CompressSerially(plain, at("serial.bz2")); })},
      {"bzip2 -9", Timed([&] { Tool({"bzip2", "-9", "-k", "-f", at("bzip2")}); }), [&] { linkTo(plain, "bzip2"); }}};
  if (haveLbzip2)
    compression.push_back({"lbzip2 -9 -n" + cores, Timed([&] { Tool({"lbzip2", "-9", "-k", "-f", "-n", cores, at("lbzip2")}); }),
                           [&] { linkTo(plain, "lbzip2"); }});
  Compare("bzip2 compression (-9)", megabytes, repetitions, compression);
  const bool identical = qy::test::RunTool({"cmp", "-s", at("ours.bz2"), at("bzip2.bz2")}).status == 0 &&
                         qy::test::RunTool({"cmp", "-s", at("serial.bz2"), at("bzip2.bz2")}).status == 0;
  std::printf("  cmp with bzip2 -9's bytes: %s (%ju bytes)\n", identical ? "identical" : "DIFFER",
              static_cast<std::uintmax_t>(fs::file_size(at("ours.bz2"))));

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return same && identical ? 0 : 1;
}
