#include "skinpack/compress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/bzip2_stream.h"
#include "common/errors.h"
#include "platform/regular_file.h"

namespace qy {

namespace {

constexpr std::size_t kCompressBlock = 61440;

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when destName already names the file that source has open (same device
// and inode, so hard links and symbolic links count too). Creating it would
// empty the source before it is read.
bool IsSameFile(const TFileStream& source, const std::string& destName) {
  struct stat sourceStat {};
  struct stat destStat {};
  if (::fstat(source.Handle(), &sourceStat) != 0) return false;
  if (::stat(destName.c_str(), &destStat) != 0) return false;
  return sourceStat.st_dev == destStat.st_dev && sourceStat.st_ino == destStat.st_ino;
}

// The source, only when it is a regular file: a pipe or a device at its name
// is never waited on or read without end.
platform::TFileDescriptor OpenSource(const std::string& sourceName) {
  platform::TFileDescriptor file = platform::OpenRegularFile(sourceName, platform::TLinkAtName::Follow);
  if (!file.IsOpen()) throw FileOpenError(sourceName, errno);
  return file;
}

}  // namespace

void CompressFilesTo(const std::vector<std::string>& files, const std::string& outputDir) {
  for (const std::string& path : files) CompressFile(path, outputDir + FileNameOf(path));
}

void CompressFile(const std::string& sourceName, const std::string& destName) {
  TFileStream source(OpenSource(sourceName), sourceName);
  // The source is open for reading and denies writers: its own name cannot be
  // created over it.
  if (IsSameFile(source, destName)) throw FileCreateError(destName, EBUSY);
  TFileStream dest(destName, TFileStream::Mode::Create);
  CompressStream(source, dest);
}

void CompressStream(TStream& source, TStream& dest) {
  TBZCompressionStream compressor(dest, 9, 0);
  source.SetPosition(0);
  std::int64_t left = source.Size();
  std::vector<char> block(static_cast<std::size_t>(
      std::clamp<std::int64_t>(left, 1, static_cast<std::int64_t>(kCompressBlock))));
  while (left > 0) {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
    source.ReadBuffer(block.data(), count);
    compressor.WriteBuffer(block.data(), count);
    left -= static_cast<std::int64_t>(count);
  }
  compressor.Finish();
}

}  // namespace qy
