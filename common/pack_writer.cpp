#include "common/pack_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/pack_file.h"
#include "common/stream.h"
#include "platform/file_replace.h"

namespace qy {

namespace {

constexpr std::size_t kNameField = 16;
constexpr std::size_t kRecordSize = 1 + kNameField + 4 + 4;
constexpr std::size_t kCopyBlock = 1 << 20;
// Counts, sizes and offsets are 32-bit signed in the formats.
constexpr std::int64_t kLargestPack = std::numeric_limits<std::int32_t>::max();

void PutLittleEndian32(unsigned char* out, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

void WriteInt32(TStream& stream, std::int64_t value) {
  unsigned char bytes[4];
  PutLittleEndian32(bytes, value);
  stream.WriteBuffer(bytes, sizeof bytes);
}

// The file name without its folder. Paths here are native: a backslash is a
// byte of a file name like any other, and only "/" separates folders.
std::string BareName(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A source file opened for reading; failures are run-time I/O errors.
class SourceFile {
 public:
  explicit SourceFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw InOutError(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(errno);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    size_ = static_cast<std::int64_t>(st.st_size);
  }
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::int64_t Size() const { return size_; }

  // Copies exactly count bytes from the start of the file onto dest; a file
  // that holds fewer is a read failure.
  void CopyTo(TStream& dest, std::int64_t count) {
    std::vector<char> block(static_cast<std::size_t>(std::min<std::int64_t>(count, kCopyBlock)));
    std::int64_t left = count;
    while (left > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyBlock));
      const ssize_t got = ::read(fd_, block.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw InOutError(errno);
      if (got == 0) throw InOutError(EIO);
      dest.WriteBuffer(block.data(), static_cast<std::size_t>(got));
      left -= got;
    }
  }

 private:
  [[noreturn]] void Fail(int errnum) {
    ::close(fd_);
    fd_ = -1;
    throw InOutError(errnum);
  }
  int fd_;
  std::int64_t size_ = 0;
};

// The pack is written beside its destination and renamed over it only when
// complete; the file layer's create error stands for every failure to place it.
template <typename Step>
void AsPackFile(const std::string& packPath, Step step) {
  try {
    step();
  } catch (const std::system_error& e) {
    throw FileCreateError(packPath, e.code().value());
  }
}

void WriteRecord(TStream& pack, const std::string& bareName, std::int64_t size,
                 std::int64_t offset) {
  unsigned char record[kRecordSize] = {};
  std::string stored;
  if (!bareName.empty())
    stored = ScrambleName(bareName, std::to_string(static_cast<unsigned char>(bareName[0])));
  const std::size_t length = std::min(stored.size(), kNameField);
  record[0] = static_cast<unsigned char>(length);
  std::copy_n(stored.begin(), length, record + 1);
  PutLittleEndian32(record + 1 + kNameField, size);
  PutLittleEndian32(record + 1 + kNameField + 4, offset);
  pack.WriteBuffer(record, sizeof record);
}

}  // namespace

void WritePack(const std::string& packPath, const std::vector<std::string>& files,
               bool deleteSources) {
  std::unique_ptr<platform::TReplacementFile> pack;
  AsPackFile(packPath, [&] {
    pack = std::make_unique<platform::TReplacementFile>(packPath, platform::TPermissions::NewFile);
  });
  TFileStream out(pack->TempName(), TFileStream::Mode::OpenReadWrite);
  const auto count = static_cast<std::int64_t>(files.size());
  if (count > (kLargestPack - 4) / static_cast<std::int64_t>(kRecordSize)) throw InOutError(EFBIG);
  WriteInt32(out, count);

  std::vector<std::int64_t> sizes;
  sizes.reserve(files.size());
  std::int64_t offset = 4 + static_cast<std::int64_t>(kRecordSize) * count;
  for (const std::string& path : files) {
    const std::int64_t size = SourceFile(path).Size();
    if (size > kLargestPack - offset) throw InOutError(EFBIG);
    WriteRecord(out, BareName(path), size, offset);
    sizes.push_back(size);
    offset += size;
  }

  for (std::size_t i = 0; i < files.size(); ++i) {
    {
      SourceFile source(files[i]);
      // Exactly the size recorded in the directory, so the offsets stay true.
      source.CopyTo(out, sizes[i]);
    }
    if (deleteSources) ::unlink(files[i].c_str());
  }
  AsPackFile(packPath, [&] { pack->Commit(); });
}

void AppendFileWithSize(const std::string& targetPath, const std::string& sourcePath,
                        bool deleteSource) {
  {
    TFileStream target(targetPath, TFileStream::Mode::OpenReadWrite);
    const std::int64_t originalSize = target.Seek(0, SeekOrigin::End);
    SourceFile source(sourcePath);
    const std::int64_t size = source.Size();
    if (size > kLargestPack) throw InOutError(EFBIG);
    try {
      source.CopyTo(target, size);
      WriteInt32(target, size);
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

}  // namespace qy
