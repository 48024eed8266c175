// The nginx mirror of the end-to-end test and of the main command, in both of
// its forms (the test fixture and scripts/nginx_mirror.sh), fetched through the
// updater's own internet session.
#include "fixtures/nginx_mirror.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/child_process.h"
#include "fixtures/sandbox.h"
#include "platform/internet.h"

namespace qy::test {
namespace {

namespace fs = std::filesystem;

struct Fetched {
  bool opened = false;
  long status = 0;
  std::string body;
};

Fetched Fetch(platform::TInternetSession& session, const std::string& url) {
  Fetched fetched;
  auto request = session.OpenUrl(url);
  if (!request) return fetched;
  fetched.opened = true;
  char block[1024];
  for (std::size_t got; (got = request->Read(block, sizeof block)) > 0;) fetched.body.append(block, got);
  fetched.status = request->StatusCode();
  return fetched;
}

std::string Binary(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 509) & 0xFF);
  return bytes;
}

// The processes whose command line mentions text: nginx's master and workers
// name their folder there.
int ProcessesMentioning(const std::string& text) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::ostringstream line;
    line << in.rdbuf();
    if (line.str().find(text) != std::string::npos) ++count;
  }
  return count;
}

ChildStart ScriptRun(std::vector<std::string> args, std::string outputFile = "") {
  ChildStart start;
  start.program = "/bin/bash";
  start.args = {std::string(QY_SOURCE_DIR) + "/scripts/nginx_mirror.sh"};
  start.args.insert(start.args.end(), args.begin(), args.end());
  start.outputFile = std::move(outputFile);
  return start;
}

class NginxMirrorTest : public SandboxTest {
 protected:
  void SetUp() override {
    QY_REQUIRE_NGINX();
    sandbox.WriteFile("updates/files.lst.bz2", Binary(777));
    sandbox.WriteFile("updates/data/maps/big map.bin.bz2", Binary(3'000'001));
    sandbox.WriteFile("updates/empty.bz2", "");
    sandbox.WriteFile("news/index.html", "<html><body>Patch day</body></html>\n");
    // A folder that only its owner may enter, as temporary folders are.
    ::chmod(sandbox.Root().c_str(), 0700);
  }
};

TEST_F(NginxMirrorTest, ServesTheUpdatesAndTheNewsByteForByte) {
  NginxMirror mirror(sandbox.Path("updates"), sandbox.Path("news"));
  platform::TInternetSession session;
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
    const Fetched fetched = Fetch(session, c.url);
    EXPECT_TRUE(fetched.opened);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_TRUE(fetched.body == c.body) << fetched.body.size() << " bytes instead of " << c.body.size();
  }
  const Fetched missing = Fetch(session, mirror.BaseUrl() + "data/none.bz2");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<html>"), std::string::npos);
}

TEST_F(NginxMirrorTest, KeepsEveryFileInItsFolderAndLeavesNoProcess) {
  NginxMirror mirror(sandbox.Path("updates"));
  const std::string folder = mirror.Folder();
  platform::TInternetSession session;
  EXPECT_EQ(Fetch(session, mirror.BaseUrl() + "files.lst.bz2").status, 200);
  EXPECT_TRUE(fs::exists(folder + "/nginx.conf"));
  EXPECT_TRUE(fs::exists(folder + "/nginx.pid"));
  EXPECT_NE(Sandbox::ReadFile(folder + "/access.log").find("GET /files.lst.bz2"), std::string::npos);
  EXPECT_GE(ProcessesMentioning(folder), 1);

  mirror.Stop();
  EXPECT_EQ(ProcessesMentioning(folder), 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(Fetch(session, "http://127.0.0.1:" + std::to_string(mirror.Port()) + "/files.lst.bz2").opened);
}

TEST_F(NginxMirrorTest, MirrorsSideBySideHaveTheirOwnPorts) {
  NginxMirror first(sandbox.Path("updates"));
  NginxMirror second(sandbox.Path("news"));
  EXPECT_NE(first.Port(), second.Port());
  platform::TInternetSession session;
  EXPECT_EQ(Fetch(session, first.BaseUrl() + "files.lst.bz2").body, Binary(777));
  EXPECT_EQ(Fetch(session, second.BaseUrl() + "index.html").body, "<html><body>Patch day</body></html>\n");
}

// Many small files on one kept-alive connection: a server that waits for the
// client's delayed acknowledgement makes each take about 40 ms.
TEST_F(NginxMirrorTest, SmallAnswersComeWithoutDelay) {
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) sandbox.WriteFile("updates/small/" + std::to_string(i) + ".bz2", Binary(50 + i));
  NginxMirror mirror(sandbox.Path("updates"));
  platform::TInternetSession session;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(Fetch(session, mirror.BaseUrl() + "small/" + std::to_string(i) + ".bz2").body, Binary(50 + i));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFiles * 10));
}

TEST_F(NginxMirrorTest, ScriptStartsOnAFreePortAndStopsWithoutLeftovers) {
  fs::create_directories(sandbox.Path("state"));
  ChildProcess start(ScriptRun({"start", sandbox.Path("state"), sandbox.Path("updates"), sandbox.Path("news")},
                               sandbox.Path("port.txt")));
  ASSERT_EQ(start.WaitForExit(std::chrono::seconds(60)), 0);
  ASSERT_TRUE(start.WaitForStreamEnd(std::chrono::seconds(10)));
  const int port = std::stoi(Sandbox::ReadFile(sandbox.Path("port.txt")));
  EXPECT_NE(Sandbox::ReadFile(sandbox.Path("state/nginx.conf")).find("listen 127.0.0.1:" + std::to_string(port) + ";"),
            std::string::npos);
  platform::TInternetSession session;
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(Fetch(session, base + "files.lst.bz2").body, Binary(777));
  EXPECT_EQ(Fetch(session, base + "news/").body, "<html><body>Patch day</body></html>\n");
  EXPECT_GE(ProcessesMentioning(sandbox.Path("state")), 1);

  ChildProcess stop(ScriptRun({"stop", sandbox.Path("state")}));
  EXPECT_EQ(stop.WaitForExit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(ProcessesMentioning(sandbox.Path("state")), 0);
  EXPECT_FALSE(fs::exists(sandbox.Path("state/nginx.pid")));
}

}  // namespace
}  // namespace qy::test
