#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/curl_handles.h"
#include "platform/run_control.h"

namespace qy::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRead = 1024;
// Bytes held for the reader before the transfer is paused; it resumes once the
// reader has taken them all.
constexpr std::size_t kPauseAt = 256 * 1024;
constexpr long kReceiveBufferSize = 128 * 1024;
constexpr long kMaxRedirects = 10;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


// The state of the one transfer that a session runs at a time.
struct Transfer {
  TCurlEasy easy;
  std::vector<char> buffer;
  std::size_t head = 0;
  bool paused = false;
  bool headersDone = false;
  bool locationSeen = false;
  bool finished = false;
  bool stalled = false;
  bool aborted = false;
  CURLcode result = CURLE_OK;
  Clock::time_point lastActivity;

  void Reset() {
    buffer.clear();
    head = 0;
    paused = headersDone = locationSeen = finished = stalled = aborted = false;
    result = CURLE_OK;
  }
  std::size_t Buffered() const { return buffer.size() - head; }
  void Drop() {
    buffer.clear();
    head = 0;
  }
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::size_t bytes = size * count;
  if (transfer.Buffered() >= kPauseAt) {
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them over again on resume
  }
  if (transfer.head > 0 && transfer.head == transfer.buffer.size()) transfer.Drop();
  transfer.buffer.insert(transfer.buffer.end(), data, data + bytes);
  transfer.headersDone = true;
  transfer.lastActivity = Clock::now();
  return bytes;
}

// The headers count as arrived at the end of the final answer's header block:
// not an interim 1xx answer, nor a redirect that curl goes on to follow.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  transfer.lastActivity = Clock::now();
  if (StartsWithAscii(line, "HTTP/")) {
    transfer.locationSeen = false;
  } else if (StartsWithAscii(line, "location:")) {
    transfer.locationSeen = true;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code >= 100 && code < 200;
    const bool redirect = code >= 300 && code < 400 && transfer.locationSeen;
    if (!interim && !redirect) transfer.headersDone = true;
  }
  return bytes;
}

}  // namespace

struct TInternetRequest::Impl {
  explicit Impl(TInternetSession::Impl* owner);
  ~Impl();
  TInternetSession::Impl* session;
};

struct TInternetSession::Impl {
  std::string agent;
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;
  std::function<bool()> abortCheck;
  TCurlMulti multi;
  Transfer transfer;
  bool attached = false;
  TInternetRequest::Impl* openRequest = nullptr;
  // Cancelled first when the session ends: no stop wakes a session being taken apart.
  std::vector<TStopSubscription> stopWakes;

  explicit Impl(std::string agentName) : agent(std::move(agentName)) {
    InitCurlOnce();
    multi.reset(curl_multi_init());
    transfer.easy.reset(curl_easy_init());
    if (transfer.easy) Configure(transfer.easy.get());
    transfer.buffer.reserve(kPauseAt + kReceiveBufferSize);
  }

  ~Impl() {
    stopWakes.clear();
    Orphan();
    Detach();
  }

  void Configure(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  }

  bool Usable() const { return multi && transfer.easy; }

  // Ends the current or the next curl_multi_poll at once; from any thread.
  void Wake() {
    if (multi) curl_multi_wakeup(multi.get());
  }

  // Starts a transfer of url on the session's handle, reusing its connections.
  bool Begin(const std::string& url) {
    Orphan();
    Detach();
    transfer.Reset();
    if (curl_easy_setopt(transfer.easy.get(), CURLOPT_URL, url.c_str()) != CURLE_OK) return false;
    if (curl_multi_add_handle(multi.get(), transfer.easy.get()) != CURLM_OK) return false;
    attached = true;
    return true;
  }

  // Ends the transfer; one that had not reached its end loses its connection.
  void Detach() {
    if (attached) curl_multi_remove_handle(multi.get(), transfer.easy.get());
    attached = false;
    transfer.Drop();
  }

  // A request still open when a new one starts, or when the session ends, reads nothing more.
  void Orphan() {
    if (openRequest) openRequest->session = nullptr;
    openRequest = nullptr;
  }

  void CollectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy.get()) {
        transfer.finished = true;
        transfer.result = message->data.result;
      }
    }
  }

  bool Ended() const { return transfer.finished || transfer.stalled || transfer.aborted; }

  // Drives curl until ready() holds, the transfer ends, the abort check says
  // so, or nothing has arrived for the stall limit. The stall is counted from
  // the last byte received or from the moment the reader started waiting,
  // whichever is later, so that time the reader spent elsewhere does not count
  // against the server. A wait lasts until curl's sockets have something, its
  // own timer runs out, a wake comes, or the stall limit is reached (with an
  // abort check, at most the unwoken check's interval), whichever comes first.
  template <class Ready>
  void Drive(Ready ready) {
    transfer.lastActivity = Clock::now();
    while (!ready() && !Ended()) {
      if (abortCheck && abortCheck()) {
        transfer.aborted = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        transfer.finished = true;
        transfer.result = CURLE_FAILED_INIT;
        break;
      }
      CollectFinished();
      if (ready() || transfer.finished) break;
      const auto idle = Clock::now() - transfer.lastActivity;
      if (idle >= stallLimit) {
        transfer.stalled = true;
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stallLimit - idle);
      long long waitMs = left.count() + 1;
      if (abortCheck) waitMs = std::min<long long>(waitMs, kUnwokenAbortCheckInterval.count());
      waitMs = std::min<long long>(waitMs, std::numeric_limits<int>::max());
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
  }

  bool Opened() const {
    return transfer.headersDone || (transfer.finished && transfer.result == CURLE_OK);
  }

  // Called when the reader has taken every buffered byte.
  void Refill() {
    transfer.Drop();
    if (Ended() || !attached) return;
    if (transfer.paused) {
      transfer.paused = false;
      curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
    }
    Drive([this] { return transfer.Buffered() > 0; });
  }
};

TInternetRequest::Impl::Impl(TInternetSession::Impl* owner) : session(owner) {
  session->openRequest = this;
}

TInternetRequest::Impl::~Impl() {
  if (!session) return;
  session->openRequest = nullptr;
  session->Detach();
}

TInternetSession::TInternetSession(std::string agent)
    : impl_(std::make_unique<Impl>(std::move(agent))) {}

TInternetSession::~TInternetSession() = default;

void TInternetSession::SetStallLimit(std::chrono::milliseconds limit) { impl_->stallLimit = limit; }

void TInternetSession::SetAbortCheck(std::function<bool()> aborted) {
  impl_->abortCheck = std::move(aborted);
}

void TInternetSession::WakeForAbortCheck() { impl_->Wake(); }

void TInternetSession::WakeOnStop(TRunControl& control) {
  impl_->stopWakes.push_back(control.OnStop([impl = impl_.get()] { impl->Wake(); }));
}

std::unique_ptr<TInternetRequest> TInternetSession::OpenUrl(const std::string& url) {
  if (!impl_->Usable() || !impl_->Begin(url)) return nullptr;
  impl_->Drive([this] { return impl_->transfer.headersDone; });
  if (!impl_->Opened()) {
    impl_->Detach();
    return nullptr;
  }
  return std::unique_ptr<TInternetRequest>(
      new TInternetRequest(std::make_unique<TInternetRequest::Impl>(impl_.get())));
}

TInternetRequest::TInternetRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TInternetRequest::~TInternetRequest() = default;

std::size_t TInternetRequest::Read(void* buffer, std::size_t count) {
  TInternetSession::Impl* session = impl_->session;
  if (!session) return 0;
  Transfer& transfer = session->transfer;
  const std::size_t wanted = std::min(count, kMaxRead);
  if (wanted == 0) return 0;
  if (transfer.Buffered() == 0) session->Refill();
  const std::size_t bytes = std::min(wanted, transfer.Buffered());
  if (bytes == 0) return 0;
  std::memcpy(buffer, transfer.buffer.data() + transfer.head, bytes);
  transfer.head += bytes;
  return bytes;
}

}  // namespace qy::platform
