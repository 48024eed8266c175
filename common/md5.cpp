#include "common/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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

}  // namespace

// The algorithm is fetched once; the context starts again for every digest.
struct TFileDigester::TContext {
  TContext() : md(EVP_MD_fetch(nullptr, "MD5", nullptr)), ctx(EVP_MD_CTX_new()) {
    if (!md || !ctx) throw Exception("MD5 is not available");
  }
  void Start() {
    if (EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1) throw Exception("MD5 is not available");
  }
  void Update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx.get(), data, size) != 1) throw Exception("MD5 digest failed");
  }
  TMD5Digest Final() {
    TMD5Digest digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
      throw Exception("MD5 digest failed");
    return digest;
  }

  std::unique_ptr<EVP_MD, MdDeleter> md;
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx;
};

// The buffer is never cleared: every byte digested was read into it first.
TFileDigester::TFileDigester()
    : context_(std::make_unique<TContext>()), block_(std::make_unique_for_overwrite<unsigned char[]>(kReadBlock)) {}

TFileDigester::~TFileDigester() = default;

TMD5Digest TFileDigester::DigestStream(TStream& stream) {
  context_->Start();
  try {
    stream.SetPosition(0);
    for (std::size_t got; (got = stream.Read(block_.get(), kReadBlock)) > 0;) context_->Update(block_.get(), got);
  } catch (const EReadError& e) {
    // A digest of half a file would pass for the file's own.
    throw InOutErrorOf(e);
  }
  return context_->Final();
}

std::optional<TMD5Digest> TFileDigester::DigestFile(const std::string& path, const TStopped& stopped) {
  context_->Start();
  // A link at the name is followed: a client folder may hold links to its
  // files. What it leads to is opened only when it is a regular file, so a
  // pipe or a device at a listed name cannot hold the digest up or feed it
  // forever.
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(path, TFileStream::Mode::OpenRead);
  } catch (const EFOpenError&) {
    return context_->Final();
  }
  ::posix_fadvise(file->Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  try {
    for (std::size_t got; (got = file->Read(block_.get(), kReadBlock)) > 0;) {
      context_->Update(block_.get(), got);
      if (stopped && stopped()) return std::nullopt;
    }
  } catch (const EReadError& e) {
    throw InOutErrorOf(e);
  }
  return context_->Final();
}

struct TDigestBehind::TState {
  explicit TState(int descriptor) : fd(descriptor) {
    context.Start();
    thread = std::thread([this] { Digest(); });
  }

  // Reads the file behind the writer until it is told that the writing is over
  // and has read up to the file's end.
  void Digest() {
    auto block = std::make_unique_for_overwrite<unsigned char[]>(kReadBlock);
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return abandoned || finished || written > digested; });
      if (abandoned) return;
      const bool last = finished;  // what is there now is all there is
      const std::int64_t upTo = written;
      lock.unlock();
      const bool atEnd = ReadUpTo(last ? -1 : upTo, block.get());
      lock.lock();
      if (failure || (last && atEnd)) {
        done = true;
        changed.notify_all();
        return;
      }
    }
  }

  // Digests from digested on, up to upTo (-1: to the file's end); true at the end.
  bool ReadUpTo(std::int64_t upTo, unsigned char* block) {
    for (;;) {
      std::size_t wanted = kReadBlock;
      if (upTo >= 0) {
        if (digested >= upTo) return false;
        wanted = static_cast<std::size_t>(std::min<std::int64_t>(upTo - digested, kReadBlock));
      }
      const ssize_t got = ::pread(fd, block, wanted, static_cast<off_t>(digested));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failure = std::make_exception_ptr(InOutError(errno));
        return true;
      }
      if (got == 0) return true;
      context.Update(block, static_cast<std::size_t>(got));
      digested += got;
    }
  }

  const int fd;
  TFileDigester::TContext context;
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t written = 0;
  std::int64_t digested = 0;  // the digest thread's own
  bool finished = false;
  bool abandoned = false;
  bool done = false;
  std::exception_ptr failure;
  std::thread thread;
};

TDigestBehind::TDigestBehind(int fd) : state_(std::make_unique<TState>(fd)) {}

TDigestBehind::~TDigestBehind() {
  {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

void TDigestBehind::WrittenUpTo(std::int64_t bytes) {
  {
    std::lock_guard lock(state_->mutex);
    state_->written = bytes;
  }
  state_->changed.notify_all();
}

TMD5Digest TDigestBehind::Finish() {
  {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
  if (state_->failure) std::rethrow_exception(state_->failure);
  return state_->context.Final();
}

TMD5Digest DigestStream(TStream& stream) { return TFileDigester().DigestStream(stream); }

TMD5Digest DigestFile(const std::string& path) { return *TFileDigester().DigestFile(path); }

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
