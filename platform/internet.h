// HTTP(S) downloads over libcurl, read pull-style.
//
// A session stands for one internet handle: it carries the agent name and keeps
// connections open for reuse across the requests that it opens. Proxies come
// from the environment as libcurl reads them; redirects are followed; HTTPS
// verifies certificates and host names. The answer's status code is not
// examined: an error page is a body like any other.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qy::platform {

class TInternetRequest;
class TRunControl;

class TInternetSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultStallLimit{60000};
  explicit TInternetSession(std::string agent = "QyUpdaterClient");
  ~TInternetSession();
  TInternetSession(const TInternetSession&) = delete;
  TInternetSession& operator=(const TInternetSession&) = delete;

  // A transfer that delivers nothing for this long counts as broken off.
  void SetStallLimit(std::chrono::milliseconds limit);

  // An opening or a read waits on the connection's sockets: it goes on as soon
  // as the server sends, and asks the abort check before each wait and each
  // time the session is woken (WakeForAbortCheck, WakeOnStop). Once it answers
  // true, the opening gives nullptr and the read 0, as for a transfer that
  // broke off: a wake after the check has turned true ends the wait at once
  // (within 20 ms). A check that turns true with no wake is still asked at
  // least every kUnwokenAbortCheckInterval while a wait goes on. It is called
  // on the thread that opens and reads.
  static constexpr std::chrono::milliseconds kUnwokenAbortCheckInterval{250};
  void SetAbortCheck(std::function<bool()> aborted);
  // Wakes the opening or read that waits for the server (or, when none waits,
  // the next one to wait) so that it asks the abort check at once. Called from
  // any thread while the session lives.
  void WakeForAbortCheck();
  // From now until the session ends, the stop request of control wakes the
  // session's wait (and a stop already requested wakes the next one). A
  // session may follow several controls, a control serve several sessions,
  // and the control may end first.
  void WakeOnStop(TRunControl& control);

  // Opens the address: nullptr when no connection could be made or no answer
  // came. Only one request of a session is open at a time.
  std::unique_ptr<TInternetRequest> OpenUrl(const std::string& url);

 private:
  friend class TInternetRequest;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TInternetRequest {
 public:
  ~TInternetRequest();
  // Reads at most min(count, 1024) bytes of the body; 0 at its end, and 0 when
  // the transfer broke off or stalled.
  std::size_t Read(void* buffer, std::size_t count);

 private:
  friend class TInternetSession;
  struct Impl;
  explicit TInternetRequest(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qy::platform
