// The loopback mirror, checked with plain libcurl so that its misbehaviours are
// known to be real before other tests rely on them.
#include "fixtures/loopback_mirror.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/http_fetcher.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy::test {
namespace {

// Fixture: writes a 300000-byte file at site/a/b.bz2, an empty file, and secret.txt one level
// above the served folder, so the traversal test has a real file it must never reach. The tests
// compare bodies against a second RandomBytes call with the same size and seed, so those bytes
// depend only on the two arguments.
class LoopbackMirrorTest : public SandboxTest {
 protected:
  LoopbackMirrorTest() {
    sandbox.WriteFile("site/a/b.bz2", RandomBytes(300000, 7));
    sandbox.WriteFile("site/empty.bin", "");
    sandbox.WriteFile("secret.txt", "outside the served folder");
  }
  // The folder each mirror serves; secret.txt lies outside it.
  std::string Site() const { return sandbox.Path("site"); }
};

TEST_F(LoopbackMirrorTest, ServesTheFolderAndRecordsTheRequest) {
  LoopbackMirror mirror(Site());
  Fetcher fetcher;
  // The agent string passed here is the one LastAgent must report afterwards.
  const Fetched whole = fetcher.Get(mirror.BaseUrl() + "a/b.bz2", false, "QyUpdaterClient");
  EXPECT_EQ(whole.result, CURLE_OK);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, RandomBytes(300000, 7));
  // LastPath is the request path with its leading slash, without the base URL's host and port.
  EXPECT_EQ(mirror.LastPath(), "/a/b.bz2");
  EXPECT_EQ(mirror.LastAgent(), "QyUpdaterClient");

  // An empty file still answers 200, with a body of zero bytes.
  const Fetched empty = fetcher.Get(mirror.BaseUrl() + "empty.bin");
  EXPECT_EQ(empty.result, CURLE_OK);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");

  const Fetched absent = fetcher.Get(mirror.BaseUrl() + "a/missing.bz2");
  EXPECT_EQ(absent.status, 404);
  // A missing file is answered with an HTML page, not with an empty body.
  EXPECT_NE(absent.body.find("<html>"), std::string::npos);

  // All three fetches go through the same Fetcher, so they count as three requests.
  EXPECT_EQ(mirror.RequestCount(), 3);
  EXPECT_EQ(mirror.ConnectionCount(), 1) << "keep-alive lets one connection carry every request";
}

// Without no-delay each answer on a kept-alive connection came about 40 ms late
// (the body waited for the client's delayed acknowledgement of the headers): 200
// requests took 9 s. With it they take a few milliseconds in all.
TEST_F(LoopbackMirrorTest, SmallAnswersOnOneConnectionComeWithoutDelay) {
  constexpr int kRequests = 200;
  // File i holds 100 + i bytes from seed i, so every answer differs and a mixed-up answer fails
  // the body check.
  for (int i = 0; i < kRequests; ++i) sandbox.WriteFile("site/small/" + std::to_string(i), RandomBytes(100 + i, i));
  LoopbackMirror mirror(Site());
  Fetcher fetcher;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    const Fetched fetched = fetcher.Get(mirror.BaseUrl() + "small/" + std::to_string(i));
    ASSERT_EQ(fetched.result, CURLE_OK);
    ASSERT_EQ(fetched.body, RandomBytes(100 + i, i));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(mirror.ConnectionCount(), 1);
  // The bound is 200 × 10 ms = 2000 ms; 200 answers at about 40 ms each would take some 8 s and
  // fail clearly.
  EXPECT_LT(elapsed, std::chrono::milliseconds(kRequests * 10)) << "more than 10 ms a request";
}

TEST_F(LoopbackMirrorTest, RefusesPathsThatLeaveTheFolder) {
  LoopbackMirror mirror(Site());
  Fetcher fetcher;
  // Four ways out of the folder: plain "..", one that first enters a and then climbs two levels,
  // and percent-encoded dots in lower and in upper case.
  for (const std::string path : {"../secret.txt", "a/../../secret.txt", "%2e%2e/secret.txt",
                                 "a/%2E%2E/%2e%2e/secret.txt"}) {
    SCOPED_TRACE(path);
    const Fetched fetched = fetcher.Get(mirror.BaseUrl() + path, true);
    EXPECT_EQ(fetched.result, CURLE_OK);
    EXPECT_EQ(fetched.status, 403);
    // "outside" is in secret.txt's text, so this proves none of its content leaked into the 403
    // page.
    EXPECT_EQ(fetched.body.find("outside"), std::string::npos);
  }
}

// Takes at most the first MiB of a body, then ends the transfer.
std::size_t CollectFirstMiB(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<std::string*>(target);
  // Once 1 MiB (1048576 bytes) has been collected, returning 0 instead of size * count makes
  // libcurl stop with CURLE_WRITE_ERROR. The check comes before the append, so the body may pass 1
  // MiB by up to one chunk.
  if (body.size() >= (1u << 20)) return 0;
  body.append(data, size * count);
  return size * count;
}

TEST_F(LoopbackMirrorTest, AnEndlessPathSendsTheFileThenZerosWhileOthersAnswerAsUsual) {
  LoopbackMirror mirror(Site());
  // Only this path turns endless; the fetches at the end show that other paths keep the usual
  // behaviour.
  mirror.SetModeFor("/a/b.bz2", LoopbackMirror::Mode::Endless);
  // A raw easy handle, so that CollectFirstMiB can end a body that would otherwise never end.
  qy::platform::TCurlEasy easy(curl_easy_init());
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, (mirror.BaseUrl() + "a/b.bz2").c_str());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, CollectFirstMiB);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  // If the mirror stopped sending, the transfer would end with a timeout code rather than
  // CURLE_WRITE_ERROR, so the test fails instead of hanging.
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 20000L);

  EXPECT_EQ(curl_easy_perform(easy.get()), CURLE_WRITE_ERROR) << "the body went on past 1 MiB";
  ASSERT_GE(body.size(), 1u << 20);
  EXPECT_EQ(body.substr(0, 300000), RandomBytes(300000, 7));
  // From offset 300000 to the end every byte must be zero.
  EXPECT_EQ(body.find_first_not_of('\0', 300000), std::string::npos);

  Fetcher fetcher;
  EXPECT_EQ(fetcher.Get(mirror.BaseUrl() + "empty.bin").status, 200);
  EXPECT_EQ(fetcher.Get(mirror.BaseUrl() + "a/missing.bz2").status, 404);
}

TEST_F(LoopbackMirrorTest, ErrorModesAnswerEveryAddressWithAnHtmlPage) {
  const struct {
    LoopbackMirror::Mode mode;
    long status;
  } cases[] = {{LoopbackMirror::Mode::NotFound, 404}, {LoopbackMirror::Mode::ServerError, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackMirror mirror(Site(), c.mode);
    Fetcher fetcher;
    for (const std::string path : {"a/b.bz2", "nothing/here"}) {
      const Fetched fetched = fetcher.Get(mirror.BaseUrl() + path);
      EXPECT_EQ(fetched.result, CURLE_OK);
      EXPECT_EQ(fetched.status, c.status);
      EXPECT_NE(fetched.body.find(std::to_string(c.status)), std::string::npos);
      EXPECT_NE(fetched.body.find("</html>"), std::string::npos);
    }
  }
}

// The status line still says 200; only the body breaks off after cut bytes, and a cut of 0 means
// headers with no body at all.
TEST_F(LoopbackMirrorTest, BrokenTransfersDeliverOnlyTheFirstBytes) {
  const struct {
    LoopbackMirror::Mode mode;
    std::size_t cut;
  } cases[] = {{LoopbackMirror::Mode::CutShort, 1000},
               {LoopbackMirror::Mode::CutShort, 0},
               {LoopbackMirror::Mode::CloseMidBody, 70000},
               {LoopbackMirror::Mode::CloseMidBody, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    LoopbackMirror mirror(Site(), c.mode);
    mirror.SetCutBytes(c.cut);
    Fetcher fetcher;
    const Fetched fetched = fetcher.Get(mirror.BaseUrl() + "a/b.bz2");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_NE(fetched.result, CURLE_OK) << "the client must see the transfer break off";
    EXPECT_EQ(fetched.body, RandomBytes(300000, 7).substr(0, c.cut));
  }
}

// The answer pauses after the first 5000 bytes for 200 ms, then the rest follows and the transfer
// ends normally.
TEST_F(LoopbackMirrorTest, StallPausesThenDeliversTheRest) {
  LoopbackMirror mirror(Site(), LoopbackMirror::Mode::Stall);
  mirror.SetCutBytes(5000);
  mirror.SetStallFor(std::chrono::milliseconds(200));
  Fetcher fetcher;
  const Fetched fetched = fetcher.Get(mirror.BaseUrl() + "a/b.bz2");
  EXPECT_EQ(fetched.result, CURLE_OK);
  EXPECT_EQ(fetched.body, RandomBytes(300000, 7));
}

TEST_F(LoopbackMirrorTest, StopEndsAStallAndDropsTheConnection) {
  LoopbackMirror mirror(Site(), LoopbackMirror::Mode::Stall);
  mirror.SetCutBytes(5000);
  // A stall of an hour, so only Stop can end this transfer within the test.
  mirror.SetStallFor(std::chrono::hours(1));
  Fetched fetched;
  std::thread client([&] { fetched = Fetcher().Get(mirror.BaseUrl() + "a/b.bz2"); });
  // Waits up to 30 s until the request has arrived, so that Stop meets the answer in progress.
  WaitUntil([&] { return mirror.RequestCount() != 0; }, std::chrono::seconds(30));
  mirror.Stop();
  // The join returns only because Stop dropped the connection.
  client.join();
  EXPECT_NE(fetched.result, CURLE_OK);
  // Stop may come before the first bytes went out; never more than them come.
  EXPECT_LE(fetched.body.size(), 5000u);
  EXPECT_TRUE(fetched.body == RandomBytes(300000, 7).substr(0, fetched.body.size()));
}

// RefusingUrl names an address where every connection is refused, whatever path follows it.
TEST_F(LoopbackMirrorTest, RefusingUrlRefusesConnections) {
  Fetcher fetcher;
  EXPECT_EQ(fetcher.Get(LoopbackMirror::RefusingUrl() + "files.lst.bz2").result,
            CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace qy::test
