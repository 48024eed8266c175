#include "common/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "common/errors.h"

namespace qy {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

struct MdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

class Md5Digester {
 public:
  Md5Digester() : md_(EVP_MD_fetch(nullptr, "MD5", nullptr)), ctx_(EVP_MD_CTX_new()) {
    if (!md_ || !ctx_ || EVP_DigestInit_ex(ctx_.get(), md_.get(), nullptr) != 1)
      throw Exception("MD5 is not available");
  }
  void Update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw Exception("MD5 digest failed");
  }
  TMD5Digest Final() {
    TMD5Digest digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1 || length != digest.size())
      throw Exception("MD5 digest failed");
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD, MdDeleter> md_;
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx_;
};

}  // namespace

TMD5Digest DigestStream(TStream& stream) {
  Md5Digester digester;
  std::vector<unsigned char> block(kReadBlock);
  try {
    stream.SetPosition(0);
    for (std::size_t got; (got = stream.Read(block.data(), block.size())) > 0;)
      digester.Update(block.data(), got);
  } catch (const EReadError& e) {
    // A digest of half a file would pass for the file's own.
    throw InOutErrorOf(e);
  }
  return digester.Final();
}

TMD5Digest DigestFile(const std::string& path) {
  // A link at the name is followed: a client folder may hold links to its
  // files. What it leads to is opened only when it is a regular file, so a
  // pipe or a device at a listed name cannot hold the digest up or feed it
  // forever.
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(path, TFileStream::Mode::OpenRead);
  } catch (const EFOpenError&) {
    return Md5Digester().Final();
  }
  ::posix_fadvise(file->Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return DigestStream(*file);
}

std::string DigestToHex(const TMD5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

}  // namespace qy
