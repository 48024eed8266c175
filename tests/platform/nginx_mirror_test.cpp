// The nginx mirror of the end-to-end test and of the main command, in both of
// its forms (the test fixture and scripts/nginx_mirror.sh), fetched with libcurl.
#include "fixtures/nginx_mirror.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/http_fetcher.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy::test {
namespace {

namespace fs = std::filesystem;

// Position-dependent bytes: byte i is (i × 131 + i / 509) & 0xFF. For example, i = 1 gives 131,
// and i = 509 gives 66680 & 0xFF = 120. A dropped or shifted chunk therefore changes the bytes
// that follow.
std::string Binary(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
  return bytes;
}

// The processes whose command line mentions text: nginx's master and workers
// name their folder there.
int ProcessesMentioning(const std::string& text) {
  // Counts processes, not matches: each process adds at most one.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit entries of /proc are processes; entries such as self or cpuinfo are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // cmdline holds the arguments separated by NUL bytes; reading it whole in binary mode lets
    // find search across all of them.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::ostringstream line;
    line << in.rdbuf();
    if (line.str().find(text) != std::string::npos) ++count;
  }
  return count;
}

// Runs the script with bash from the source tree; RunTool gives back its exit status, standard
// output and error output.
TToolRun RunScript(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"bash", std::string(QY_SOURCE_DIR) + "/scripts/nginx_mirror.sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv);
}

class NginxMirrorTest : public SandboxTest {
 protected:
  void SetUp() override {
    QY_REQUIRE_NGINX();
    sandbox.WriteFile("updates/files.lst.bz2", Binary(777));
    // 3000001 bytes, under a name with a space, so the URL below must carry %20 and a large body
    // is checked byte for byte.
    sandbox.WriteFile("updates/data/maps/big map.bin.bz2", Binary(3'000'001));
    sandbox.WriteFile("updates/empty.bz2", "");
    sandbox.WriteFile("news/index.html", "<html><body>Patch day</body></html>\n");
    // A folder that only its owner may enter, as temporary folders are.
    ::chmod(sandbox.Root().c_str(), 0700);
  }
};

TEST_F(NginxMirrorTest, ServesTheUpdatesAndTheNewsByteForByte) {
  NginxMirror mirror(sandbox.Path("updates"), sandbox.Path("news"));
  Fetcher session;
  const struct {
    std::string url;
    long status;
    std::string body;
  } cases[] = {
      {mirror.BaseUrl() + "files.lst.bz2", 200, Binary(777)},
      {mirror.BaseUrl() + "data/maps/big%20map.bin.bz2", 200, Binary(3'000'001)},
      {mirror.BaseUrl() + "empty.bz2", 200, ""},
      {mirror.NewsUrl(), 200, "<html><body>Patch day</body></html>\n"},
      {mirror.NewsUrl() + "index.html", 200, "<html><body>Patch day</body></html>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Fetched fetched = session.Get(c.url);
    EXPECT_EQ(fetched.result, CURLE_OK);
    EXPECT_EQ(fetched.status, c.status);
    // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch on the 3 MB body prints two sizes
    // instead of both bodies.
    EXPECT_TRUE(fetched.body == c.body) << fetched.body.size() << " bytes instead of " << c.body.size();
  }
  const Fetched missing = session.Get(mirror.BaseUrl() + "data/none.bz2");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<html>"), std::string::npos);
}

TEST_F(NginxMirrorTest, KeepsEveryFileInItsFolderAndLeavesNoProcess) {
  NginxMirror mirror(sandbox.Path("updates"));
  // Kept before Stop, because the checks after it test that the folder is gone.
  const std::string folder = mirror.Folder();
  Fetcher session;
  EXPECT_EQ(session.Get(mirror.BaseUrl() + "files.lst.bz2").status, 200);
  EXPECT_TRUE(fs::exists(folder + "/nginx.conf"));
  EXPECT_TRUE(fs::exists(folder + "/nginx.pid"));
  // nginx logs a request once the answer has gone out: a moment after the client has it.
  const auto logged = [&] { return ReadFileBytes(folder + "/access.log").find("GET /files.lst.bz2") != std::string::npos; };
  // WaitUntil's own result is not checked; the EXPECT on the next line reports the timeout if the
  // line never appeared.
  WaitUntil(logged);
  EXPECT_TRUE(logged());
  // While nginx runs, at least its master process names the folder on its command line.
  EXPECT_GE(ProcessesMentioning(folder), 1);

  mirror.Stop();
  EXPECT_EQ(ProcessesMentioning(folder), 0);
  EXPECT_FALSE(fs::exists(folder));
  // After Stop the port no longer accepts connections; Port() can still be read at this point.
  EXPECT_EQ(session.Get("http://127.0.0.1:" + std::to_string(mirror.Port()) + "/files.lst.bz2").result,
            CURLE_COULDNT_CONNECT);
}

TEST_F(NginxMirrorTest, MirrorsSideBySideHaveTheirOwnPorts) {
  NginxMirror first(sandbox.Path("updates"));
  NginxMirror second(sandbox.Path("news"));
  // Each mirror picks its own port, so the two can run at the same time.
  EXPECT_NE(first.Port(), second.Port());
  Fetcher session;
  EXPECT_EQ(session.Get(first.BaseUrl() + "files.lst.bz2").body, Binary(777));
  EXPECT_EQ(session.Get(second.BaseUrl() + "index.html").body, "<html><body>Patch day</body></html>\n");
}

// Many small files on one kept-alive connection: a server that waits for the
// client's delayed acknowledgement makes each take about 40 ms.
TEST_F(NginxMirrorTest, SmallAnswersComeWithoutDelay) {
  constexpr int kFiles = 200;
  // File i holds 50 + i bytes, so every answer differs.
  for (int i = 0; i < kFiles; ++i) sandbox.WriteFile("updates/small/" + std::to_string(i) + ".bz2", Binary(50 + i));
  NginxMirror mirror(sandbox.Path("updates"));
  Fetcher session;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(session.Get(mirror.BaseUrl() + "small/" + std::to_string(i) + ".bz2").body, Binary(50 + i));
  // The bound is 200 × 10 ms = 2000 ms, far below the roughly 8 s that a delay of about 40 ms per
  // file would add up to.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFiles * 10));
}

TEST_F(NginxMirrorTest, ScriptStartsOnAFreePortAndStopsWithoutLeftovers) {
  fs::create_directories(sandbox.Path("state"));
  const TToolRun start = RunScript({"start", sandbox.Path("state"), sandbox.Path("updates"), sandbox.Path("news")});
  ASSERT_EQ(start.status, 0) << start.errors;
  // The start command prints the chosen port as its output; stoi reads the leading number.
  const int port = std::stoi(start.output);
  EXPECT_NE(ReadFileBytes(sandbox.Path("state/nginx.conf")).find("listen 127.0.0.1:" + std::to_string(port) + ";"),
            std::string::npos);
  Fetcher session;
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(session.Get(base + "files.lst.bz2").body, Binary(777));
  // In the script's form, the news folder is served under /news/ on the same port.
  EXPECT_EQ(session.Get(base + "news/").body, "<html><body>Patch day</body></html>\n");
  EXPECT_GE(ProcessesMentioning(sandbox.Path("state")), 1);

  const TToolRun stop = RunScript({"stop", sandbox.Path("state")});
  EXPECT_EQ(stop.status, 0) << stop.errors;
  EXPECT_EQ(ProcessesMentioning(sandbox.Path("state")), 0);
  // A successful stop also removes the pid file.
  EXPECT_FALSE(fs::exists(sandbox.Path("state/nginx.pid")));
}

}  // namespace
}  // namespace qy::test
