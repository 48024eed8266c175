#include "common/pack_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/pack_layout.h"
#include "common/stream.h"
#include "platform/paths.h"

namespace qy {

namespace {

// Counts, sizes and offsets are 32-bit signed in the formats.
constexpr std::int64_t kLargestPack = std::numeric_limits<std::int32_t>::max();

// A source file opened for reading; its failures are run-time I/O errors.
std::unique_ptr<TFileStream> OpenSource(const std::string& path) {
  try {
    return std::make_unique<TFileStream>(path, TFileStream::Mode::OpenRead);
  } catch (const EFOpenError& e) {
    throw InOutErrorOf(e);
  }
}

// Copies exactly count bytes of the source from its start onto dest; a source
// that holds fewer, or cannot be read, raises the run-time I/O error. A
// failure to write dest raises the stream's write error.
void CopySource(TStream& dest, TFileStream& source, std::int64_t count) {
  if (count == 0) return;  // CopyFrom takes 0 for the whole source
  try {
    dest.CopyFrom(source, count);
  } catch (const EReadError& e) {
    throw InOutErrorOf(e);
  }
}

}  // namespace

void WritePack(const std::string& packPath, const std::vector<std::string>& files,
               bool deleteSources) {
  // The pack is written beside its destination and renamed over it only when
  // complete; the file layer's create error stands for every failure to place it.
  WriteReplacement(packPath, TPermissions::KeepDestination, [&](TStream& out) {
    const auto count = static_cast<std::int64_t>(files.size());
    if (count > (kLargestPack - 4) / static_cast<std::int64_t>(kPackEntrySize)) throw InOutError(EFBIG);
    WriteInt32(out, static_cast<std::int32_t>(count));

    // Each source is opened once, all of them before any data is copied: the
    // data comes from the very file whose size the directory records.
    std::vector<std::unique_ptr<TFileStream>> sources;
    std::vector<std::int64_t> sizes;
    sources.reserve(files.size());
    sizes.reserve(files.size());
    std::int64_t offset = 4 + static_cast<std::int64_t>(kPackEntrySize) * count;
    for (const std::string& path : files) {
      sources.push_back(OpenSource(path));
      const std::int64_t size = sources.back()->Size();
      if (size > kLargestPack - offset) throw InOutError(EFBIG);
      TPackEntry entry;
      // The bare name, whichever separator the path uses.
      entry.Name = StoredName(platform::NamePart(path, "/"));
      entry.Size = static_cast<std::int32_t>(size);
      entry.Offset = static_cast<std::int32_t>(offset);
      WritePackRecord(out, entry);
      sizes.push_back(size);
      offset += size;
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
      // Exactly the size recorded in the directory, so the offsets stay true.
      CopySource(out, *sources[i], sizes[i]);
      sources[i].reset();
      if (deleteSources) ::unlink(files[i].c_str());
    }
  });
}

void AppendFileWithSize(TFileStream& target, const std::string& sourcePath, bool deleteSource) {
  const std::int64_t originalSize = target.Seek(0, SeekOrigin::End);
  {
    const std::unique_ptr<TFileStream> source = OpenSource(sourcePath);
    const std::int64_t size = source->Size();
    if (size > kLargestPack) throw InOutError(EFBIG);
    try {
      CopySource(target, *source, size);
      WriteInt32(target, static_cast<std::int32_t>(size));
    } catch (...) {
      // Leave no half block behind: the file's last four bytes must stay a length.
      if (::ftruncate(target.Handle(), static_cast<off_t>(originalSize)) != 0) {
        // Nothing more can be done; the first failure is the one to report.
      }
      throw;
    }
  }
  if (deleteSource) ::unlink(sourcePath.c_str());
}

void AppendFileWithSize(const std::string& targetPath, const std::string& sourcePath,
                        bool deleteSource) {
  TFileStream target(targetPath, TFileStream::Mode::OpenReadWrite);
  AppendFileWithSize(target, sourcePath, deleteSource);
}

}  // namespace qy
