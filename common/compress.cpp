#include "common/compress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/bzip2_parallel.h"
#include "common/bzip2_stream.h"
#include "common/errors.h"
#include "common/file_replace.h"
#include "platform/paths.h"

namespace qy {

namespace {

// True when destName already names the file that source has open (same device
// and inode, so hard links and symbolic links count too). The source is open
// for reading and denies writers: its own name cannot be created over it.
bool IsSameFile(const TFileStream& source, const std::string& destName) {
  struct stat sourceStat {};
  struct stat destStat {};
  if (::fstat(source.Handle(), &sourceStat) != 0) return false;
  if (::stat(destName.c_str(), &destStat) != 0) return false;
  return sourceStat.st_dev == destStat.st_dev && sourceStat.st_ino == destStat.st_ino;
}

// A source read in pieces of at most a block, as the compressor is handed its
// blocks: the position that the progress shows moves from block to block.
class TBlockReads : public TStream {
 public:
  TBlockReads(TStream& source, std::size_t block) : source_(source), block_(block) {}
  std::size_t Read(void* buffer, std::size_t count) override { return source_.Read(buffer, std::min(count, block_)); }
  std::size_t Write(const void* buffer, std::size_t count) override { return source_.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return source_.Seek(offset, origin); }

 private:
  TStream& source_;
  const std::size_t block_;
};

}  // namespace

// Compressed block-parallel, byte for byte as the compressing stream writes it.
// The progress hook runs once for every block taken from the source, as the
// source's position moves.
void CompressStream(TStream& source, TStream& dest, const TCompressProgress& onProgress) {
  source.SetPosition(0);
  TBlockReads blocks(source, TBZCompressionStream::kCopyBlock);
  std::int64_t shown = 0;
  CompressBZ2Parallel(blocks, dest, [&] {
    const std::int64_t position = source.Position();
    if (position == shown) return;
    shown = position;
    if (onProgress) onProgress();
  });
}

void CompressFileWith(const std::string& sourceName, const std::string& destName,
                      const TStreamCompressor& compress, TDurability durability) {
  TFileStream source(sourceName, TFileStream::Mode::OpenRead);
  if (IsSameFile(source, destName)) throw FileCreateError(destName, EBUSY);
  WriteReplacement(destName, TPermissions::NewFile, [&](TStream& dest) { compress(source, dest); }, durability);
}

void CompressFile(const std::string& sourceName, const std::string& destName) {
  CompressFileWith(sourceName, destName,
                   [](TStream& source, TStream& dest) { CompressStream(source, dest); });
}

void CompressFilesTo(const std::vector<std::string>& files, const std::string& outputDir) {
  for (const std::string& path : files) CompressFile(path, outputDir + platform::NamePart(path));
}

}  // namespace qy
