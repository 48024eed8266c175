// The make_release tool: a release from a folder, without a window.
#include <filesystem>

#include "build_test_support.h"
#include "common/pack_file.h"
#include "common/release_files.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

class MakeReleaseTest : public SandboxTest {
 protected:
  MakeReleaseTest() {
    sandbox.WriteFile("src/readme.txt", "read me");
    sandbox.WriteFile("src/system/game.exe", "game");
    sandbox.WriteFile("src/system/patch.dll", "patch");
    sandbox.WriteFile("src/.git/config", "not published");
    updater = sandbox.WriteFile("Updater.exe", "#!/bin/sh\necho updater\n");
    skin = sandbox.WriteFile("blue.skn", std::string("\0\0\0\0", 4));
    fs::create_directories(sandbox.Path("client"));
  }

  struct Result {
    int status;
    std::string out, err;
  };
  Result Run(const std::string& arguments) {
    const int status = RunShell(std::string(QY_MAKE_RELEASE) + " " + arguments + " > " +
                                Quoted(sandbox.Path("out.txt")) + " 2> " + Quoted(sandbox.Path("err.txt")));
    return {status, Sandbox::ReadFile(sandbox.Path("out.txt")), Sandbox::ReadFile(sandbox.Path("err.txt"))};
  }

  std::string Paths() const {
    return "--source " + Quoted(sandbox.Path("src")) + " --updates " + Quoted(sandbox.Path("updates")) +
           " --client " + Quoted(sandbox.Path("client")) + " --updater " + Quoted(updater) + " --skin " +
           Quoted(skin);
  }

  std::unique_ptr<TListFile> UpdateList() {
    TMemoryStream list;
    TFileStream packed(sandbox.Path("updates/files.lst.bz2"), TFileStream::Mode::OpenRead);
    UnpackStream(packed, list);
    return TListFile::CreateFromStream(list);
  }

  std::string updater;
  std::string skin;
};

std::vector<std::string> RelPaths(const TStringList& lines) {
  std::vector<std::string> names;
  for (const std::string& line : lines) names.push_back(ReadFileEntry(line).RelPath);
  return names;
}

TEST_F(MakeReleaseTest, BuildsTheFolderWithItsCriticalFilesAndSettings) {
  fs::create_directories(sandbox.Path("updates"));
  const Result r =
      Run(Paths() + " --critical system/patch.dll --hosts 1.2.3.4=game.example" +
          " --mirror 'http://m.example/=Main' --news-url http://news.example/ --link-name 'Pl@y'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " Complete ! \n");
  EXPECT_EQ(r.err, "1/3 files\n2/3 files\n3/3 files\n");

  const auto list = UpdateList();
  EXPECT_EQ(RelPaths(list->GetSection("files_normal")),
            (std::vector<std::string>{"readme.txt", "system\\game.exe"}));
  EXPECT_EQ(RelPaths(list->GetSection("files_critical")), std::vector<std::string>{"system\\patch.dll"});
  EXPECT_EQ(RelPaths(list->GetSection("self")), (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_EQ(list->GetSection("hosts"), TStringList{"1.2.3.4|game.example"});
  EXPECT_EQ(FolderListing(sandbox.Path("client")),
            (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_EQ(Sandbox::ReadFile(sandbox.Path("client/QeUpdater.exe")), "#!/bin/sh\necho updater\n");

  TMemoryStream settings;
  ReadTrailerBlock(sandbox.Path("client/QeUpdater.qys"), settings);
  EXPECT_EQ(settings.DataString(),
            "[settings]\r\nNewsUrl|http://news.example/\r\nLinkName|Pl@y\r\nRunCustom|system\\game.exe\r\n"
            "[/settings]\r\n[updates_mirrors]\r\nhttp://m.example/|Main\r\n[/updates_mirrors]\r\n");
}

TEST_F(MakeReleaseTest, FailuresEndWithTheirTextAndStatus) {
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"--source " + Quoted(sandbox.Path("src")), 2, "usage: make_release"},
      {Paths() + " --colour red", 2, "usage: make_release"},
      {Paths() + " --critical absent.dll", 1,
       "make_release: \"absent.dll\" is not a file of the client folder\n"},
      {"--source " + Quoted(sandbox.Path("src")) + " --updates " + Quoted(sandbox.Path("updates")) +
           " --updater " + Quoted(updater),
       1,
       "make_release: The field \"Output Folder ( Client ) :\" is empty: the updater's settings file needs a "
       "client folder\n"},
      {Paths(), 1,
       "make_release: Cannot create file \"" + sandbox.Path("updates") +
           "/QeUpdater.exe.bz2\". No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
}

}  // namespace
}  // namespace qy
