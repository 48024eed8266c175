// Throughput of the MD5 digest and the bzip2 streams beside the system's own
// md5sum, bzip2 and bunzip2, on one 100 MB file of mixed content.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/bzip2_stream.h"
#include "common/md5.h"
#include "common/stream.h"

namespace {

namespace fs = std::filesystem;
using qy::TFileStream;

constexpr std::size_t kFileSize = 100'000'000;
constexpr std::size_t kChunk = 1 << 20;

// Two chunks of text for every chunk of random bytes.
void MakeMixedFile(const std::string& path) {
  TFileStream out(path, TFileStream::Mode::Create);
  std::mt19937_64 generator(20240501);
  static const char* const kWords[] = {"update", "mirror", "files", "revision", "skin",
                                       "player", "client", "digest", "hosts", "settings"};
  std::string chunk;
  for (std::size_t written = 0, index = 0; written < kFileSize; ++index) {
    chunk.clear();
    const std::size_t size = std::min(kChunk, kFileSize - written);
    if (index % 3 == 2) {
      while (chunk.size() < size) chunk += static_cast<char>(generator() & 0xff);
    } else {
      while (chunk.size() < size) {
        chunk += kWords[generator() % 10];
        chunk += generator() % 8 == 0 ? "\r\n" : " ";
        if (generator() % 5 == 0) chunk += std::to_string(generator() % 100000);
      }
      chunk.resize(size);
    }
    out.WriteBuffer(chunk.data(), chunk.size());
    written += size;
  }
}

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunTool(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void Report(const char* what, double ours, double tool, const char* toolName) {
  const double mb = static_cast<double>(kFileSize) / 1e6;
  std::printf("%-28s ours %8.1f MB/s   %-12s %8.1f MB/s   ours/tool %.2f\n", what, mb / ours,
              toolName, mb / tool, tool / ours);
}

void CompressFile(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::TBZCompressionStream compressor(dest, 9, 0);
  compressor.CopyFrom(source, 0, qy::TBZCompressionStream::kCopyBlock);
  compressor.Finish();
}

void DecompressFile(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileStream::Mode::OpenRead);
  TFileStream dest(to, TFileStream::Mode::Create);
  qy::TBZDecompressionStream decompressor(source);
  dest.CopyUntilEnd(decompressor, qy::TBZDecompressionStream::kInputBlock);
}

}  // namespace

int main() {
  std::string folderPattern = (fs::temp_directory_path() / "qy-formats-XXXXXX").string();
  if (!mkdtemp(folderPattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder(folderPattern);
  const std::string plain = (folder / "mixed.bin").string();
  const std::string ours = (folder / "ours.bz2").string();
  const std::string theirs = (folder / "tool.bz2").string();
  const std::string oursOut = (folder / "ours.out").string();
  const std::string toolOut = (folder / "tool.out").string();

  MakeMixedFile(plain);
  std::printf("input: %zu bytes, one third random, two thirds text (MB = 10^6 bytes of "
              "uncompressed data)\n",
              kFileSize);

  std::string digest;
  const double md5Ours = SecondsOf([&] { digest = qy::DigestToHex(qy::DigestFile(plain)); });
  const double md5Tool = SecondsOf([&] { RunTool("md5sum '" + plain + "' > /dev/null"); });
  Report("MD5 digest", md5Ours, md5Tool, "md5sum");

  const double bzOurs = SecondsOf([&] { CompressFile(plain, ours); });
  const double bzTool = SecondsOf([&] { RunTool("bzip2 -9 -c '" + plain + "' > '" + theirs + "'"); });
  Report("bzip2 compression (-9)", bzOurs, bzTool, "bzip2 -9 -c");

  const double unOurs = SecondsOf([&] { DecompressFile(ours, oursOut); });
  const double unTool = SecondsOf([&] { RunTool("bunzip2 -c '" + theirs + "' > '" + toolOut + "'"); });
  Report("bzip2 decompression", unOurs, unTool, "bunzip2 -c");

  const bool same = qy::DigestToHex(qy::DigestFile(oursOut)) == digest &&
                    qy::DigestToHex(qy::DigestFile(toolOut)) == digest &&
                    fs::file_size(ours) == fs::file_size(theirs);
  std::printf("compressed size: ours %ju bytes, bzip2 %ju bytes; round trips %s\n",
              static_cast<std::uintmax_t>(fs::file_size(ours)),
              static_cast<std::uintmax_t>(fs::file_size(theirs)), same ? "identical" : "DIFFER");

  std::error_code ec;
  fs::remove_all(folder, ec);
  return same ? 0 : 1;
}
