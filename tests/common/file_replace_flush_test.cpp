// The order in which a replacement reaches the disk. This test program puts
// its own fsync, fdatasync and rename in front of the C library's: each call
// is recorded with the name of what it acts on and then passed on, and a flush
// can be made to fail as a failing disk fails it.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_replace.h"
#include "fixtures/sandbox.h"
#include "platform/paths.h"
#include "fixtures/test_helpers.h"

namespace {

std::vector<std::string> gCalls;
bool gFlushFails = false;

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The last part of the path that the descriptor is open on.
std::string NameOf(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "?";
  const std::string path(target, static_cast<std::size_t>(length));
  return path.substr(path.find_last_of('/') + 1);
}

std::string BaseName(const char* path) {
  const std::string text = path;
  return text.substr(text.find_last_of('/') + 1);
}

// fsync and fdatasync alike: either takes written data to the disk.
int Flush(int (*real)(int), int fd) {
  gCalls.push_back("flush " + NameOf(fd));
  if (gFlushFails) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return Flush(Next<int(int)>("fsync"), fd); }
extern "C" int fdatasync(int fd) { return Flush(Next<int(int)>("fdatasync"), fd); }
extern "C" int rename(const char* from, const char* to) {
  gCalls.push_back("rename " + BaseName(from) + " " + BaseName(to));
  return Next<int(const char*, const char*)>("rename")(from, to);
}

namespace qy {
namespace {

using test::FolderEntries;
using test::ReadFileBytes;

class ReplacementFlushTest : public test::SandboxTest {
 protected:
  void SetUp() override {
    gCalls.clear();
    gFlushFails = false;
  }
  void TearDown() override { gFlushFails = false; }
};

TEST_F(ReplacementFlushTest, TheContentIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  std::string temporary;
  {
    TReplacementFile replacement(destination, TPermissions::KeepDestination);
    replacement.Stream().WriteBuffer("new content", 11);
    temporary = platform::NamePart(replacement.TempName());
    gCalls.clear();
    replacement.Commit();
  }
  EXPECT_EQ(gCalls, (std::vector<std::string>{"flush " + temporary, "rename " + temporary + " file.dat",
                                              "flush dir"}));
  EXPECT_EQ(ReadFileBytes(destination), "new content");
}

TEST_F(ReplacementFlushTest, AFlushThatFailsLeavesTheDestinationAsItWas) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  {
    TReplacementFile replacement(destination, TPermissions::KeepDestination);
    replacement.Stream().WriteBuffer("new content", 11);
    gFlushFails = true;
    try {
      replacement.Commit();
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EIO);
    }
    gFlushFails = false;
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
  for (const std::string& call : gCalls) EXPECT_NE(call.rfind("rename", 0), 0u) << call;
}

}  // namespace
}  // namespace qy
