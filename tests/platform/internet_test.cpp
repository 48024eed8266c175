#include "platform/internet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "fixtures/loopback_address.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/sandbox.h"
#include "fixtures/scoped_variable.h"
#include "fixtures/test_helpers.h"
#include "platform/curl_handles.h"
#include "platform/file_descriptor.h"
#include "platform/run_control.h"

namespace qy::platform {
namespace {

using qy::test::LoopbackMirror;
using qy::test::RandomBytes;
using qy::test::ScopedVariable;
using qy::test::WaitUntil;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Well under the unwoken check's interval: a wait that ends within this of its
// wake was ended by the wake.
constexpr auto kPromptly = TInternetSession::kUnwokenAbortCheckInterval / 2;

struct Body {
  std::string bytes;
  std::vector<std::size_t> reads;  // the size of every non-empty read
};

// Reads until a read delivers nothing, asking for `ask` bytes each time.
Body ReadToEnd(TInternetRequest& request, std::size_t ask = 1024) {
  Body body;
  std::vector<char> buffer(ask);
  while (const std::size_t got = request.Read(buffer.data(), ask)) {
    body.bytes.append(buffer.data(), got);
    body.reads.push_back(got);
  }
  return body;
}

// A server of its own that redirects: /hop/<n> leads to /hop/<n-1>, /hop/0 to
// the mirror's file, /loop to itself.
class Redirector {
 public:
  explicit Redirector(const std::string& target) {
    server_.Get(R"(/hop/(\d+))", [target](const httplib::Request& request, httplib::Response& response) {
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(left == 0 ? target : "/hop/" + std::to_string(left - 1));
    });
    server_.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/loop");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Redirector() {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

// A port where connections are taken into the backlog but nothing ever answers.
class SilentListener {
 public:
  SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int fd = socket_.Get();
    sockaddr_in address = test::LoopbackAddress();
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/a.bin"; }

 private:
  TFileDescriptor socket_;
  int port_ = 0;
};

// A certificate for 127.0.0.1 signed by itself: no trusted authority vouches for it.
void WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  X509_sign(cert, key, EVP_sha256());
  FILE* certFile = std::fopen(certPath.c_str(), "wb");
  PEM_write_X509(certFile, cert);
  std::fclose(certFile);
  FILE* keyFile = std::fopen(keyPath.c_str(), "wb");
  PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(keyFile);
  X509_free(cert);
  EVP_PKEY_free(key);
}

class InternetTest : public qy::test::SandboxTest {
 protected:
  std::string Site() const { return sandbox.Path("site"); }
  void Publish(const std::string& name, const std::string& bytes) const {
    sandbox.WriteFile("site/" + name, bytes);
  }
  // Serves the site, each body going silent for stall after its first cut bytes.
  std::unique_ptr<LoopbackMirror> StallingMirror(std::size_t cut, std::chrono::milliseconds stall) const {
    auto mirror = std::make_unique<LoopbackMirror>(Site(), LoopbackMirror::Mode::Stall);
    mirror->SetCutBytes(cut);
    mirror->SetStallFor(stall);
    return mirror;
  }

  // After a wait that was ended early, the session serves the whole of file
  // ("a.bin") from mirror, no longer stalling, as before.
  static void ExpectServedAgain(TInternetSession& session, LoopbackMirror& mirror, const std::string& file) {
    mirror.SetMode(LoopbackMirror::Mode::ServeFolder);
    auto next = session.OpenUrl(mirror.BaseUrl() + "a.bin");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(ReadToEnd(*next).bytes == file);
  }
};

TEST_F(InternetTest, ServesWholeFilesInReadsOfAtMost1024Bytes) {
  const struct {
    std::size_t size;
    std::optional<std::vector<std::size_t>> reads;  // for bodies that fit one receive
  } cases[] = {{0, std::vector<std::size_t>{}},
               {1024, std::vector<std::size_t>{1024}},
               {2500, std::vector<std::size_t>{1024, 1024, 452}},
               {6 * 1024 * 1024 + 77, std::nullopt}};
  LoopbackMirror mirror(Site());
  TInternetSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = "files/" + std::to_string(c.size) + ".bz2";
    Publish(name, RandomBytes(c.size, 13));
    auto request = session.OpenUrl(mirror.BaseUrl() + name);
    ASSERT_NE(request, nullptr);
    const Body body = ReadToEnd(*request, 4096);
    EXPECT_TRUE(body.bytes == RandomBytes(c.size, 13)) << "got " << body.bytes.size() << " bytes";
    for (const std::size_t read : body.reads) {
      ASSERT_LE(read, 1024u);
    }
    if (c.reads) {
      EXPECT_EQ(body.reads, *c.reads);
    }
    char more[16];
    EXPECT_EQ(request->Read(more, sizeof more), 0u) << "the end stays the end";
    EXPECT_EQ(mirror.LastPath(), "/" + name);
    EXPECT_EQ(mirror.LastAgent(), "QyUpdaterClient");
  }
}

TEST_F(InternetTest, SendsTheAgentNameItWasGiven) {
  Publish("a.bin", "abc");
  LoopbackMirror mirror(Site());
  TInternetSession session("SomeOtherAgent/2.0");
  auto request = session.OpenUrl(mirror.BaseUrl() + "a.bin");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(ReadToEnd(*request).bytes, "abc");
  EXPECT_EQ(mirror.LastAgent(), "SomeOtherAgent/2.0");
}

TEST_F(InternetTest, ErrorPagesOpenAndReadLikeAnyBody) {
  Publish("a.bin", RandomBytes(5000, 13));
  const struct {
    LoopbackMirror::Mode mode;
    std::string path;
    long status;
  } cases[] = {{LoopbackMirror::Mode::NotFound, "a.bin", 404},
               {LoopbackMirror::Mode::ServerError, "a.bin", 500},
               {LoopbackMirror::Mode::ServeFolder, "absent.bz2", 404}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackMirror mirror(Site(), c.mode);
    TInternetSession session;
    auto request = session.OpenUrl(mirror.BaseUrl() + c.path);
    ASSERT_NE(request, nullptr);
    const std::string page = ReadToEnd(*request).bytes;
    EXPECT_NE(page.find("<html>"), std::string::npos) << page;
    EXPECT_NE(page.find(std::to_string(c.status)), std::string::npos) << page;
  }
}

TEST_F(InternetTest, AddressesWithNoAnswerDoNotOpen) {
  SilentListener silent;
  const std::string cases[] = {LoopbackMirror::RefusingUrl() + "files.lst.bz2",
                               "http://no-such-host.invalid/files.lst.bz2", silent.Url(),
                               "not a url at all", "file:///etc/hostname"};
  TInternetSession session;
  session.SetStallLimit(300ms);
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(session.OpenUrl(url), nullptr);
  }
}

TEST_F(InternetTest, BrokenTransfersEndWithZeroAndFewerBytes) {
  const std::string file = RandomBytes(300000, 13);
  Publish("a.bin", file);
  const struct {
    LoopbackMirror::Mode mode;
    std::size_t cut;
  } cases[] = {{LoopbackMirror::Mode::CutShort, 2000},
               {LoopbackMirror::Mode::CutShort, 0},
               {LoopbackMirror::Mode::CloseMidBody, 70000},
               {LoopbackMirror::Mode::Stall, 5000},
               {LoopbackMirror::Mode::Stall, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " after " << c.cut);
    LoopbackMirror mirror(Site(), c.mode);
    mirror.SetCutBytes(c.cut);
    mirror.SetStallFor(30s);
    TInternetSession session;
    session.SetStallLimit(300ms);
    auto request = session.OpenUrl(mirror.BaseUrl() + "a.bin");
    ASSERT_NE(request, nullptr) << "the headers arrived, so the address opened";
    EXPECT_TRUE(ReadToEnd(*request).bytes == file.substr(0, c.cut));
    char more[16];
    EXPECT_EQ(request->Read(more, sizeof more), 0u);

    // The session recovers for the next request.
    request.reset();
    mirror.SetMode(LoopbackMirror::Mode::ServeFolder);
    auto next = session.OpenUrl(mirror.BaseUrl() + "a.bin");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(ReadToEnd(*next).bytes == file);
  }
}

TEST_F(InternetTest, AStallShorterThanTheLimitIsSatOut) {
  const std::string file = RandomBytes(100000, 13);
  Publish("a.bin", file);
  const auto mirror = StallingMirror(3000, 200ms);
  TInternetSession session;
  session.SetStallLimit(5s);
  auto request = session.OpenUrl(mirror->BaseUrl() + "a.bin");
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(ReadToEnd(*request).bytes == file);
}

// The abort check ends a wait for a silent server long before the stall limit;
// the session then serves the next request as before.
TEST_F(InternetTest, TheAbortCheckEndsAWaitingOpeningOrReadAtOnce) {
  const std::string file = RandomBytes(100000, 13);
  Publish("a.bin", file);
  const auto mirror = StallingMirror(3000, 60s);
  SilentListener silent;
  TInternetSession session;
  session.SetStallLimit(30s);
  std::atomic<bool> aborted{false};
  session.SetAbortCheck([&] { return aborted.load(); });
  std::chrono::steady_clock::time_point asked;
  // Aborts from another thread while the reader waits.
  auto abortSoon = [&] {
    return std::thread([&] {
      std::this_thread::sleep_for(200ms);
      asked = std::chrono::steady_clock::now();
      aborted = true;
    });
  };

  std::thread aborting = abortSoon();
  EXPECT_EQ(session.OpenUrl(silent.Url()), nullptr);
  auto returned = std::chrono::steady_clock::now();
  aborting.join();
  EXPECT_LT(returned - asked, 500ms) << "the opening waited on";

  aborted = false;
  auto request = session.OpenUrl(mirror->BaseUrl() + "a.bin");
  ASSERT_NE(request, nullptr);
  aborting = abortSoon();
  const Body body = ReadToEnd(*request);
  returned = std::chrono::steady_clock::now();
  aborting.join();
  EXPECT_LT(returned - asked, 500ms) << "the read waited on";
  EXPECT_TRUE(body.bytes == file.substr(0, 3000)) << "got " << body.bytes.size() << " bytes";
  char more[16];
  EXPECT_EQ(request->Read(more, sizeof more), 0u) << "an aborted read stays at its end";

  request.reset();
  aborted = false;
  ExpectServedAgain(session, *mirror, file);
}

// An abort check that notes when it was last asked. A wait on a silent server
// asks it only when its unwoken interval runs out: a check asked a while after
// the wait began came from such a timeout, and the next unwoken check is a
// whole interval away, so a wake just after it is told apart from the timeout.
class WatchedAbortCheck {
 public:
  explicit WatchedAbortCheck(std::function<bool()> aborted) : aborted_(std::move(aborted)) {}
  std::function<bool()> Check() {
    return [this] {
      lastAsked_ = Clock::now().time_since_epoch().count();
      return aborted_();
    };
  }
  // Waits until the check is asked by a wait that timed out: most of an
  // interval after since, when the wait began.
  bool AwaitUnwokenCheckAfter(Clock::time_point since) const {
    const auto timedOut = since + TInternetSession::kUnwokenAbortCheckInterval * 4 / 5;
    return WaitUntil([&] { return Clock::time_point(Clock::duration(lastAsked_.load())) >= timedOut; });
  }

 private:
  std::function<bool()> aborted_;
  std::atomic<Clock::rep> lastAsked_{0};
};

// Reads the stalling mirror's body up to its stall: its first 3000 bytes.
void ReadUpToTheStall(TInternetRequest& request) {
  std::size_t got = 0;
  char buffer[1024];
  while (got < 3000) {
    const std::size_t bytes = request.Read(buffer, sizeof buffer);
    ASSERT_GT(bytes, 0u) << "after " << got << " bytes";
    got += bytes;
  }
}

// A wake from another thread ends a wait on a silent server as soon as the
// check has turned true, long before the unwoken check would have; the session
// then serves the next request.
TEST_F(InternetTest, AWakeEndsAStalledOpeningOrReadAtOnce) {
  const std::string file = RandomBytes(100000, 13);
  Publish("a.bin", file);
  const auto mirror = StallingMirror(3000, 60s);
  SilentListener silent;
  TInternetSession session;
  session.SetStallLimit(30s);
  std::atomic<bool> aborted{false};
  WatchedAbortCheck watched([&] { return aborted.load(); });
  session.SetAbortCheck(watched.Check());
  Clock::time_point woke;
  auto wakeAfterAnUnwokenCheck = [&](Clock::time_point waitBegan) {
    return std::thread([&, waitBegan] {
      ASSERT_TRUE(watched.AwaitUnwokenCheckAfter(waitBegan));
      aborted = true;
      woke = Clock::now();
      session.WakeForAbortCheck();
    });
  };

  std::thread waking = wakeAfterAnUnwokenCheck(Clock::now());
  EXPECT_EQ(session.OpenUrl(silent.Url()), nullptr);
  auto returned = Clock::now();
  waking.join();
  EXPECT_LT(returned - woke, kPromptly) << "the opening waited on";

  aborted = false;
  auto request = session.OpenUrl(mirror->BaseUrl() + "a.bin");
  ASSERT_NE(request, nullptr);
  ReadUpToTheStall(*request);
  waking = wakeAfterAnUnwokenCheck(Clock::now());
  char buffer[1024];
  EXPECT_EQ(request->Read(buffer, sizeof buffer), 0u);
  returned = Clock::now();
  waking.join();
  EXPECT_LT(returned - woke, kPromptly) << "the read waited on";

  request.reset();
  aborted = false;
  ExpectServedAgain(session, *mirror, file);
}

// The check turns true and the wake comes after the read asked it but before
// it began to wait: the wait that follows ends at once.
TEST_F(InternetTest, AWakeBeforeTheWaitBeginsIsNotLost) {
  Publish("a.bin", RandomBytes(100000, 13));
  const auto mirror = StallingMirror(3000, 60s);
  TInternetSession session;
  session.SetStallLimit(30s);
  auto request = session.OpenUrl(mirror->BaseUrl() + "a.bin");
  ASSERT_NE(request, nullptr);
  ReadUpToTheStall(*request);

  bool aborted = false;
  Clock::time_point woke;
  session.SetAbortCheck([&] {
    if (aborted) return true;
    aborted = true;  // seen at the next check only
    woke = Clock::now();
    session.WakeForAbortCheck();
    return false;
  });
  char buffer[1024];
  EXPECT_EQ(request->Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(aborted);
  EXPECT_LT(Clock::now() - woke, kPromptly) << "the wake was lost: the read waited for its interval";
}

// One stop request wakes every session that follows the control, each waiting
// on a thread of its own; a session that has ended no longer follows it.
TEST_F(InternetTest, AStopRequestWakesEverySessionThatFollowsTheControl) {
  Publish("a.bin", RandomBytes(100000, 13));
  const auto mirror = StallingMirror(3000, 60s);
  SilentListener silent;
  TRunControl control;
  {
    TInternetSession ended;
    ended.WakeOnStop(control);
  }
  constexpr int kSessions = 3;
  std::vector<std::unique_ptr<WatchedAbortCheck>> checks;
  std::vector<std::atomic<Clock::rep>> waitBegan(kSessions);  // 0 until the session waits
  std::vector<Clock::time_point> returned(kSessions);
  std::vector<std::thread> readers;
  for (int i = 0; i < kSessions; ++i) {
    checks.push_back(std::make_unique<WatchedAbortCheck>([&] { return control.StopRequested(); }));
  }
  for (int i = 0; i < kSessions; ++i) {
    readers.emplace_back([&, i] {
      TInternetSession session;
      session.SetStallLimit(30s);
      session.SetAbortCheck(checks[i]->Check());
      session.WakeOnStop(control);
      // One waits in a read; the others wait for an opening from a listener
      // that never answers, so that the test mirror has a single connection.
      if (i != 1) {
        waitBegan[i] = Clock::now().time_since_epoch().count();
        EXPECT_EQ(session.OpenUrl(silent.Url()), nullptr);
      } else {
        auto request = session.OpenUrl(mirror->BaseUrl() + "a.bin");
        ASSERT_NE(request, nullptr);
        ReadUpToTheStall(*request);
        waitBegan[i] = Clock::now().time_since_epoch().count();
        char buffer[1024];
        EXPECT_EQ(request->Read(buffer, sizeof buffer), 0u);
      }
      returned[i] = Clock::now();
    });
  }
  for (int i = 0; i < kSessions; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return waitBegan[i] != 0; })) << i;
    ASSERT_TRUE(checks[i]->AwaitUnwokenCheckAfter(Clock::time_point(Clock::duration(waitBegan[i].load()))))
        << i;
  }
  const auto requested = Clock::now();
  control.RequestStop();
  for (auto& reader : readers) reader.join();
  for (int i = 0; i < kSessions; ++i) EXPECT_LT(returned[i] - requested, kPromptly) << "session " << i;
}

TEST_F(InternetTest, FollowsRedirectsWithinALimit) {
  const std::string file = RandomBytes(3000, 13);
  Publish("a.bin", file);
  LoopbackMirror mirror(Site());
  Redirector redirector(mirror.BaseUrl() + "a.bin");
  TInternetSession session;
  session.SetStallLimit(5s);
  for (const std::string path : {"/hop/0", "/hop/3"}) {
    SCOPED_TRACE(path);
    auto request = session.OpenUrl(redirector.Url(path));
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(ReadToEnd(*request).bytes == file);
  }
  EXPECT_EQ(mirror.RequestCount(), 2);
  EXPECT_EQ(session.OpenUrl(redirector.Url("/loop")), nullptr) << "an endless redirect never opens";
}

TEST_F(InternetTest, RequestsOfASessionShareOneConnection) {
  Publish("a.bin", RandomBytes(50000, 13));
  Publish("b.bin", RandomBytes(70000, 13));
  LoopbackMirror mirror(Site());
  TInternetSession session;
  for (const std::string name : {"a.bin", "b.bin", "a.bin"}) {
    auto request = session.OpenUrl(mirror.BaseUrl() + name);
    ASSERT_NE(request, nullptr);
    ReadToEnd(*request);
  }
  EXPECT_EQ(mirror.RequestCount(), 3);
  EXPECT_EQ(mirror.ConnectionCount(), 1);

  TInternetSession other;
  auto request = other.OpenUrl(mirror.BaseUrl() + "a.bin");
  ASSERT_NE(request, nullptr);
  ReadToEnd(*request);
  EXPECT_EQ(mirror.ConnectionCount(), 2) << "another session has a connection of its own";
}

TEST_F(InternetTest, ARequestAbandonedMidBodyLeavesTheSessionUsable) {
  const std::string file = RandomBytes(4 * 1024 * 1024, 13);
  Publish("big.bin", file);
  LoopbackMirror mirror(Site());
  TInternetSession session;
  session.SetStallLimit(5s);
  char buffer[1024];
  {
    auto abandoned = session.OpenUrl(mirror.BaseUrl() + "big.bin");
    ASSERT_NE(abandoned, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(abandoned->Read(buffer, sizeof buffer), 1024u);
  }
  auto first = session.OpenUrl(mirror.BaseUrl() + "big.bin");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Read(buffer, sizeof buffer), 1024u);

  // Opening another while one is still open cuts the first off.
  auto second = session.OpenUrl(mirror.BaseUrl() + "big.bin");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(ReadToEnd(*second).bytes == file);
  first.reset();
  EXPECT_EQ(second->Read(buffer, sizeof buffer), 0u);
}

TEST_F(InternetTest, ARequestOutlivingItsSessionReadsNothing) {
  Publish("a.bin", RandomBytes(600000, 13));
  LoopbackMirror mirror(Site());
  std::unique_ptr<TInternetRequest> request;
  {
    TInternetSession session;
    request = session.OpenUrl(mirror.BaseUrl() + "a.bin");
    ASSERT_NE(request, nullptr);
  }
  char buffer[1024];
  EXPECT_EQ(request->Read(buffer, sizeof buffer), 0u);
}

TEST_F(InternetTest, HttpsNeedsATrustedCertificate) {
  Publish("a.bin", "secret bytes");
  LoopbackMirror plain(Site());
  TInternetSession session;
  session.SetStallLimit(5s);
  EXPECT_EQ(session.OpenUrl("https://127.0.0.1:" + std::to_string(plain.Port()) + "/a.bin"), nullptr)
      << "a server that does not speak TLS";

  const std::string cert = sandbox.Path("cert.pem");
  const std::string key = sandbox.Path("key.pem");
  WriteSelfSignedCertificate(cert, key);
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.Get("/a.bin", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secret bytes", "application/octet-stream");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(1ms);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/a.bin";

  EXPECT_EQ(session.OpenUrl(url), nullptr) << "a certificate that nobody vouches for";

  // The same server does answer a client that skips verification: the refusal
  // above came from verification, not from a broken server.
  const TCurlEasy unchecked(curl_easy_init());
  curl_easy_setopt(unchecked.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(unchecked.get(), CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(unchecked.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(unchecked.get(), CURLOPT_WRITEFUNCTION,
                   +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  EXPECT_EQ(curl_easy_perform(unchecked.get()), CURLE_OK);

  tls.stop();
  serving.join();
}

TEST_F(InternetTest, UsesTheProxyThatTheEnvironmentNames) {
  Publish("a.bin", "via proxy");
  LoopbackMirror proxy(Site());
  const ScopedVariable proxyVariable("http_proxy", proxy.BaseUrl());
  const ScopedVariable noProxy("no_proxy", "");
  TInternetSession session;
  session.SetStallLimit(5s);
  auto request = session.OpenUrl("http://updates.example.invalid/a.bin");
  ASSERT_NE(request, nullptr) << "the host does not resolve: only the proxy can answer";
  ReadToEnd(*request);
  EXPECT_EQ(proxy.RequestCount(), 1);
  EXPECT_NE(proxy.LastPath().find("updates.example.invalid"), std::string::npos)
      << proxy.LastPath();
}

}  // namespace
}  // namespace qy::platform
