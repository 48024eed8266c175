// The make_release tool: a release from a folder, without a window.
#include <filesystem>

#include "build_test_support.h"
#include "fixtures/file_facts.h"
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

  // Runs the tool with the arguments, without a shell.
  TToolRun Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {QY_MAKE_RELEASE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv);
  }

  std::vector<std::string> Paths() const {
    return {"--source",  sandbox.Path("src"), "--updates", sandbox.Path("updates"), "--client",
            sandbox.Path("client"), "--updater", updater,   "--skin",    skin};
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

// The arguments, then more.
std::vector<std::string> operator+(std::vector<std::string> arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::vector<std::string> RelPaths(const TStringList& lines) {
  std::vector<std::string> names;
  for (const std::string& line : lines) names.push_back(ReadFileEntry(line).RelPath);
  return names;
}

TEST_F(MakeReleaseTest, BuildsTheFolderWithItsCriticalFilesAndSettings) {
  fs::create_directories(sandbox.Path("updates"));
  const TToolRun r = Run(Paths() + std::vector<std::string>{"--critical", "system/patch.dll", "--hosts",
                                                             "1.2.3.4=game.example", "--mirror",
                                                             "http://m.example/=Main", "--news-url",
                                                             "http://news.example/", "--link-name", "Pl@y"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, " Complete ! \n");
  EXPECT_EQ(r.errors, "1/3 files\n2/3 files\n3/3 files\n");

  const auto list = UpdateList();
  EXPECT_EQ(RelPaths(list->GetSection("files_normal")),
            (std::vector<std::string>{"readme.txt", "system\\game.exe"}));
  EXPECT_EQ(RelPaths(list->GetSection("files_critical")), std::vector<std::string>{"system\\patch.dll"});
  EXPECT_EQ(RelPaths(list->GetSection("self")), (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_EQ(list->GetSection("hosts"), TStringList{"1.2.3.4|game.example"});
  EXPECT_EQ(EverythingBelow(sandbox.Path("client")),
            (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_EQ(ReadFileBytes(sandbox.Path("client/QeUpdater.exe")), "#!/bin/sh\necho updater\n");

  TMemoryStream settings;
  ReadTrailerBlock(sandbox.Path("client/QeUpdater.qys"), settings);
  EXPECT_EQ(settings.DataString(),
            "[settings]\r\nNewsUrl|http://news.example/\r\nLinkName|Pl@y\r\nRunCustom|system\\game.exe\r\n"
            "[/settings]\r\n[updates_mirrors]\r\nhttp://m.example/|Main\r\n[/updates_mirrors]\r\n");
}

TEST_F(MakeReleaseTest, FailuresEndWithTheirTextAndStatus) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--source", sandbox.Path("src")}, 2, "usage: make_release"},
      {Paths() + std::vector<std::string>{"--colour", "red"}, 2, "usage: make_release"},
      {Paths() + std::vector<std::string>{"--critical", "absent.dll"}, 1,
       "make_release: \"absent.dll\" is not a file of the client folder\n"},
      {{"--source", sandbox.Path("src"), "--updates", sandbox.Path("updates"), "--updater", updater},
       1,
       "make_release: The field \"Output Folder ( Client ) :\" is empty: the updater's settings file needs a "
       "client folder\n"},
      {Paths(), 1,
       "make_release: Cannot create file \"" + sandbox.Path("updates") +
           "/QeUpdater.exe.bz2\". No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const TToolRun r = Run(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.errors.substr(0, c.err.size()), c.err) << shown;
    EXPECT_EQ(r.output, "") << shown;
  }
}

}  // namespace
}  // namespace qy
