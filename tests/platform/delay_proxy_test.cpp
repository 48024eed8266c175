// The delay proxy, checked with plain libcurl, nginx and raw sockets, so that
// the tests and benchmarks that measure over it measure a link of the stated
// shape. Every timing here is a lower bound that physics sets, never a speed.
#include "fixtures/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/http_fetcher.h"
#include "fixtures/loopback_address.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/nginx_mirror.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "platform/file_descriptor.h"

namespace qy::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qy::platform::TFileDescriptor;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A blocking socket whose reads give up after 20 s, so that a lost close
// fails the test instead of hanging it.
TFileDescriptor WithReadLimit(TFileDescriptor socket) {
  const timeval limit{20, 0};
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return socket;
}

TFileDescriptor ConnectTo(int port) {
  TFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
  }
  return WithReadLimit(std::move(socket));
}

// A plain TCP server on 127.0.0.1 that hands out its accepted sockets.
class TRawServer {
 public:
  TRawServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 16) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "raw server cannot listen: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  int Port() const { return port_; }
  // The next connection, or one that holds nothing after 10 s.
  TFileDescriptor Accept() {
    pollfd waiting{listener_.Get(), POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) {
      ADD_FAILURE() << "no connection reached the raw server";
      return {};
    }
    return WithReadLimit(TFileDescriptor(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
  }

 private:
  TFileDescriptor listener_;
  int port_ = 0;
};

void SendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    sent += static_cast<std::size_t>(n);
  }
}

// What the peer sends until its close; how the reading ended.
struct TReceived {
  std::string bytes;
  bool closed = false;  // an orderly end (read gave 0)
  int error = 0;        // the read's errno when it failed instead
};
TReceived ReceiveToEnd(int fd) {
  TReceived received;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      received.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      received.closed = true;
      return received;
    } else if (errno != EINTR) {
      received.error = errno;
      return received;
    }
  }
}

class DelayProxyTest : public SandboxTest {
 protected:
  std::string Site() const { return sandbox.Path("site"); }
};

TEST_F(DelayProxyTest, ALargeBodyFromNginxArrivesByteForByte) {
  QY_REQUIRE_NGINX();
  const std::string body = RandomBytes(24 << 20, 11);
  sandbox.WriteFile("site/big.bin", body);
  NginxMirror mirror(Site());
  TDelayProxy proxy(mirror.Port(), {5ms, 0});
  Fetcher fetcher;
  const Fetched fetched = fetcher.Get(proxy.BaseUrl() + "big.bin");
  ASSERT_EQ(fetched.result, CURLE_OK);
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body.size(), body.size());
  EXPECT_EQ(Md5sumOfBytes(fetched.body), Md5sumOfBytes(body));
}

// A request on a new connection waits for the handshake's round trip and its
// own; one on the kept-alive connection for its own only.
TEST_F(DelayProxyTest, ARequestTakesARoundTripAndANewConnectionOneMore) {
  sandbox.WriteFile("site/a.txt", "first");
  sandbox.WriteFile("site/b.txt", "second");
  LoopbackMirror mirror(Site());
  constexpr auto kDelay = 30ms;
  TDelayProxy proxy(mirror.Port(), {kDelay, 0});
  Fetcher fetcher;
  const double roundTrip = 2 * std::chrono::duration<double>(kDelay).count();

  auto start = Clock::now();
  const Fetched first = fetcher.Get(proxy.BaseUrl() + "a.txt");
  const double firstSeconds = SecondsSince(start);
  start = Clock::now();
  const Fetched second = fetcher.Get(proxy.BaseUrl() + "b.txt");
  const double secondSeconds = SecondsSince(start);

  EXPECT_EQ(first.body, "first");
  EXPECT_EQ(second.body, "second");
  EXPECT_GE(firstSeconds, 2 * roundTrip);
  EXPECT_GE(secondSeconds, roundTrip);
  EXPECT_EQ(proxy.AcceptedConnections(), 1);
  EXPECT_EQ(mirror.ConnectionCount(), 1);
}

// N bytes over a link capped at C bytes a second take N / C at least, however
// many connections share it; every body still arrives whole.
TEST_F(DelayProxyTest, TheCapHoldsForTheWholeLinkInEachDirection) {
  constexpr double kCap = 4e6;
  constexpr std::size_t kTotal = 2'000'000;
  for (const int connections : {1, 4}) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    const std::size_t each = kTotal / static_cast<std::size_t>(connections);
    for (int i = 0; i < connections; ++i)
      sandbox.WriteFile("site/" + std::to_string(connections) + "/" + std::to_string(i),
                        RandomBytes(each, static_cast<unsigned>(i)));
    LoopbackMirror mirror(Site());
    TDelayProxy proxy(mirror.Port(), {1ms, kCap});
    // The fetchers keep their connections open until all have finished.
    std::vector<std::unique_ptr<Fetcher>> fetchers;
    std::vector<Fetched> fetched(static_cast<std::size_t>(connections));
    for (int i = 0; i < connections; ++i) fetchers.push_back(std::make_unique<Fetcher>());
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
      threads.emplace_back([&, i] {
        fetched[static_cast<std::size_t>(i)] = fetchers[static_cast<std::size_t>(i)]->Get(
            proxy.BaseUrl() + std::to_string(connections) + "/" + std::to_string(i));
      });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, static_cast<double>(kTotal) / kCap);
    for (int i = 0; i < connections; ++i) {
      EXPECT_TRUE(fetched[static_cast<std::size_t>(i)].body == RandomBytes(each, static_cast<unsigned>(i))) << i;
    }
    EXPECT_EQ(proxy.AcceptedConnections(), connections);
    EXPECT_EQ(proxy.PeakConnections(), connections);
    EXPECT_EQ(proxy.OpenConnections(), connections);
    fetchers.clear();
    EXPECT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 0; }));
  }

  // Client to server: one upload of 1 MB at 2 MB/s.
  TRawServer server;
  TDelayProxy proxy(server.Port(), {1ms, 2e6});
  const std::string upload = RandomBytes(1'000'000, 5);
  TFileDescriptor client = ConnectTo(proxy.Port());
  const auto start = Clock::now();
  SendAll(client.Get(), upload);
  ::shutdown(client.Get(), SHUT_WR);
  TFileDescriptor accepted = server.Accept();
  const TReceived received = ReceiveToEnd(accepted.Get());
  EXPECT_GE(SecondsSince(start), 0.5);
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(received.bytes.size(), upload.size());
  EXPECT_TRUE(received.bytes == upload);
}

// A half close travels behind the data before it, in either order, and the
// other direction goes on until its own close.
TEST_F(DelayProxyTest, ACloseBySideEndsTheOtherAfterItsData) {
  for (const bool clientFirst : {true, false}) {
    SCOPED_TRACE(clientFirst ? "the client closes first" : "the server closes first");
    TRawServer server;
    TDelayProxy proxy(server.Port(), {20ms, 0});
    const std::string request = RandomBytes(3 << 20, 1);
    const std::string answer = RandomBytes(5 << 20, 2);
    TFileDescriptor client = ConnectTo(proxy.Port());
    TFileDescriptor accepted = server.Accept();
    TReceived atServer;
    TReceived atClient;
    std::thread serverSide([&] {
      if (clientFirst) atServer = ReceiveToEnd(accepted.Get());
      SendAll(accepted.Get(), answer);
      ::shutdown(accepted.Get(), SHUT_WR);
      if (!clientFirst) atServer = ReceiveToEnd(accepted.Get());
    });
    if (!clientFirst) atClient = ReceiveToEnd(client.Get());
    SendAll(client.Get(), request);
    ::shutdown(client.Get(), SHUT_WR);
    if (clientFirst) atClient = ReceiveToEnd(client.Get());
    serverSide.join();

    EXPECT_TRUE(atServer.closed) << std::strerror(atServer.error);
    EXPECT_TRUE(atClient.closed) << std::strerror(atClient.error);
    EXPECT_EQ(atServer.bytes.size(), request.size());
    EXPECT_TRUE(atServer.bytes == request);
    EXPECT_EQ(atClient.bytes.size(), answer.size());
    EXPECT_TRUE(atClient.bytes == answer);
    EXPECT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 0; })) << "both sides closed";
  }
}

TEST_F(DelayProxyTest, AConnectionThatBreaksIsDroppedOnBothSides) {
  // The target refuses: the client's connection ends without an answer.
  {
    const std::string refusing = LoopbackMirror::RefusingUrl();
    const int port = std::stoi(refusing.substr(refusing.rfind(':') + 1));
    TDelayProxy proxy(port, {5ms, 0});
    TFileDescriptor client = ConnectTo(proxy.Port());
    SendAll(client.Get(), "GET / HTTP/1.1\r\n\r\n");
    const TReceived received = ReceiveToEnd(client.Get());
    EXPECT_TRUE(received.closed || received.error == ECONNRESET) << std::strerror(received.error);
    EXPECT_EQ(received.bytes, "");
    EXPECT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 0; }));
    EXPECT_EQ(proxy.AcceptedConnections(), 1);
  }
  // The server resets the connection: the client sees its connection end, not a hang.
  {
    TRawServer server;
    TDelayProxy proxy(server.Port(), {5ms, 0});
    TFileDescriptor client = ConnectTo(proxy.Port());
    TFileDescriptor accepted = server.Accept();
    SendAll(client.Get(), "unread");
    ASSERT_TRUE(WaitUntil([&] {
      int waiting = 0;
      return ::ioctl(accepted.Get(), FIONREAD, &waiting) == 0 && waiting > 0;
    }));
    const linger abort{1, 0};
    ::setsockopt(accepted.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    accepted.Close();
    const TReceived received = ReceiveToEnd(client.Get());
    EXPECT_TRUE(received.closed || received.error == ECONNRESET) << std::strerror(received.error);
    EXPECT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 0; }));
  }
}

TEST_F(DelayProxyTest, CountsConnectionsAcceptedAndOpenAtMostAtOnce) {
  TRawServer server;
  TDelayProxy proxy(server.Port(), {5ms, 0});
  std::vector<TFileDescriptor> clients;
  std::vector<TFileDescriptor> accepted;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(ConnectTo(proxy.Port()));
    accepted.push_back(server.Accept());
  }
  ASSERT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 5; }));
  EXPECT_EQ(proxy.AcceptedConnections(), 5);
  EXPECT_EQ(proxy.PeakConnections(), 5);

  // Three clients close; their servers see the close and close too.
  for (int i = 0; i < 3; ++i) {
    clients[static_cast<std::size_t>(i)].Close();
    const TReceived received = ReceiveToEnd(accepted[static_cast<std::size_t>(i)].Get());
    EXPECT_TRUE(received.closed) << i;
    accepted[static_cast<std::size_t>(i)].Close();
  }
  ASSERT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 2; }));
  clients.push_back(ConnectTo(proxy.Port()));
  accepted.push_back(server.Accept());
  ASSERT_TRUE(WaitUntil([&] { return proxy.OpenConnections() == 3; }));
  EXPECT_EQ(proxy.AcceptedConnections(), 6);
  EXPECT_EQ(proxy.PeakConnections(), 5);
}

TEST_F(DelayProxyTest, StoppingEndsItsThreadAndTheOpenConnections) {
  const std::size_t threadsBefore = ThreadCount();
  TRawServer server;
  auto proxy = std::make_unique<TDelayProxy>(server.Port(), TDelayProxy::TLink{50ms, 1e6});
  TFileDescriptor client = ConnectTo(proxy->Port());
  TFileDescriptor accepted = server.Accept();
  SendAll(accepted.Get(), RandomBytes(1 << 20, 3));  // held in the proxy for a second
  proxy.reset();
  const TReceived atClient = ReceiveToEnd(client.Get());
  EXPECT_TRUE(atClient.closed || atClient.error == ECONNRESET) << std::strerror(atClient.error);
  EXPECT_LT(atClient.bytes.size(), std::size_t{1} << 20);
  const TReceived atServer = ReceiveToEnd(accepted.Get());
  EXPECT_TRUE(atServer.closed || atServer.error == ECONNRESET) << std::strerror(atServer.error);
  EXPECT_TRUE(ThreadCountComesTo(threadsBefore));
}

}  // namespace
}  // namespace qy::test
