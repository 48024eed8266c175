#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qy::platform {
namespace {

struct PathCase {
  std::string path;
  std::string folder;      // FolderPart
  std::string name;        // NamePart with "/"
  std::string formatName;  // NamePart with "/\\"
};

TEST(Paths, SplitAtTheLastSeparator) {
  const std::vector<PathCase> cases = {
      {"/games/client/QeUpdater.exe", "/games/client/", "QeUpdater.exe", "QeUpdater.exe"},
      {"QeUpdater.exe", "", "QeUpdater.exe", "QeUpdater.exe"},
      {"/QeUpdater.exe", "/", "QeUpdater.exe", "QeUpdater.exe"},
      {"/games/client/", "/games/client/", "", ""},
      {"", "", "", ""},
      {"game folder/with spaces/run game.sh", "game folder/with spaces/", "run game.sh", "run game.sh"},
      {"deep/win\\style\\name.bmp", "deep/", "win\\style\\name.bmp", "name.bmp"},
      {"data\\maps\\m1.dat", "", "data\\maps\\m1.dat", "m1.dat"},
      {"a//b", "a//", "b", "b"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderPart(c.path), c.folder);
    EXPECT_EQ(NamePart(c.path), c.name);
    EXPECT_EQ(NamePart(c.path, "/\\"), c.formatName);
    EXPECT_EQ(FolderPart(c.path) + NamePart(c.path), c.path) << "the two parts make the path";
  }
}

struct JoinCase {
  std::string folder;
  std::string name;
  std::string child;       // ChildPath
  std::string withSlash;   // WithFinalSlash of the folder
  std::string noSlashes;   // WithoutFinalSlashes of the folder
};

// No folder is the current one: a name in it stays relative, while the folder
// itself with its final slash is the root, as "append one unless it ends with
// one" makes it.
TEST(Paths, JoinAndFinalSlash) {
  const std::vector<JoinCase> cases = {
      {"/games/client", "QeUpdater.exe", "/games/client/QeUpdater.exe", "/games/client/", "/games/client"},
      {"/games/client/", "QeUpdater.exe", "/games/client/QeUpdater.exe", "/games/client/", "/games/client"},
      {"/games/client//", "a", "/games/client//a", "/games/client//", "/games/client"},
      {"", "data/m1.dat", "data/m1.dat", "/", ""},
      {"", "", "", "/", ""},
      {"/", "etc", "/etc", "/", "/"},
      {"//", "etc", "//etc", "//", "/"},
      {"relative/dir", "x", "relative/dir/x", "relative/dir/", "relative/dir"},
      {"/games/client", "", "/games/client/", "/games/client/", "/games/client"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE("\"" + c.folder + "\" + \"" + c.name + "\"");
    EXPECT_EQ(ChildPath(c.folder, c.name), c.child);
    EXPECT_EQ(WithFinalSlash(c.folder), c.withSlash);
    EXPECT_EQ(WithoutFinalSlashes(c.folder), c.noSlashes);
  }
}

}  // namespace
}  // namespace qy::platform
