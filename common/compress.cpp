#include "common/compress.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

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

}  // namespace

void CompressStream(TStream& source, TStream& dest, const TCompressProgress& onProgress) {
  TBZCompressionStream compressor(dest, 9, 0);
  compressor.OnProgress = onProgress;
  compressor.CopyFrom(source, 0, TBZCompressionStream::kCopyBlock);
  compressor.Finish();
}

void CompressFileWith(const std::string& sourceName, const std::string& destName,
                      const TStreamCompressor& compress) {
  TFileStream source(sourceName, TFileStream::Mode::OpenRead);
  if (IsSameFile(source, destName)) throw FileCreateError(destName, EBUSY);
  std::unique_ptr<TReplacementFile> replacement;
  AsFileCreation(destName, [&] {
    replacement = std::make_unique<TReplacementFile>(destName, TPermissions::NewFile);
  });
  {
    TStream& dest = replacement->Stream();
    compress(source, dest);
  }
  AsFileCreation(destName, [&] { replacement->Commit(); });
}

void CompressFile(const std::string& sourceName, const std::string& destName) {
  CompressFileWith(sourceName, destName,
                   [](TStream& source, TStream& dest) { CompressStream(source, dest); });
}

void CompressFilesTo(const std::vector<std::string>& files, const std::string& outputDir) {
  for (const std::string& path : files) CompressFile(path, outputDir + platform::NamePart(path));
}

}  // namespace qy
