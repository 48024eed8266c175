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

}  // namespace
}  // namespace qy::platform
