// The make_release tool: a release from a folder, without a window.
#include <filesystem>

#include "build_test_support.h"
#include "fixtures/file_facts.h"
#include "common/pack_file.h"
#include "common/batch_files.h"
#include "common/misc.h"
#include "common/release_files.h"
#include "platform/batch_interpreter.h"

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
    // A dot folder is not published, so the list and the progress count three files.
    sandbox.WriteFile("src/.git/config", "not published");
    updater = sandbox.WriteFile("Updater.exe", "#!/bin/sh\necho updater\n");
    // Executable, like the builder's own updater.
    fs::permissions(updater, fs::perms(0755));  // a program, as the builder's own updater is
    skin = sandbox.WriteFile("blue.skn", std::string("\0\0\0\0", 4));
    fs::create_directories(sandbox.Path("client"));
  }

  // Runs the tool with the arguments, without a shell.
  TToolRun Run(const std::vector<std::string>& arguments) {
    // argv[0] is the tool's path, as given by the build.
    std::vector<std::string> argv = {QY_MAKE_RELEASE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv);
  }

  // The arguments every complete run needs.
  std::vector<std::string> Paths() const {
    return {"--source",  sandbox.Path("src"), "--updates", sandbox.Path("updates"), "--client",
            sandbox.Path("client"), "--updater", updater,   "--skin",    skin};
  }

  // The update list of the updates folder ("updates" of the sandbox by default).
  std::unique_ptr<TListFile> UpdateList(const std::string& folder = "") {
    TMemoryStream list;
    TFileStream packed((folder.empty() ? sandbox.Path("updates") : folder) + "/files.lst.bz2",
                       TFileStream::Mode::OpenRead);
    UnpackStream(packed, list);
    // The list is unpacked from files.lst.bz2 in the folder, then parsed into sections.
    return TListFile::CreateFromStream(list);
  }

  std::string updater;
  std::string skin;
};

// The arguments, then more.
std::vector<std::string> operator+(std::vector<std::string> arguments, const std::vector<std::string>& more) {
  // The left list is taken by value, extended and returned, so the caller's list stays unchanged.
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::vector<std::string> RelPaths(const TStringList& lines) {
  std::vector<std::string> names;
  // Each list line is reduced to its relative name.
  for (const std::string& line : lines) names.push_back(ReadFileEntry(line).RelPath);
  return names;
}

TEST_F(MakeReleaseTest, BuildsTheFolderWithItsCriticalFilesAndSettings) {
  fs::create_directories(sandbox.Path("updates"));
  // The critical file is given with a slash and listed with a backslash; "=" in the hosts and
  // mirror values becomes "|" in the files.
  const TToolRun r = Run(Paths() + std::vector<std::string>{"--critical", "system/patch.dll", "--hosts",
                                                             "1.2.3.4=game.example", "--mirror",
                                                             "http://m.example/=Main", "--news-url",
                                                             "http://news.example/", "--link-name", "Pl@y"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, " Complete ! \n");
  // Progress goes to standard error, one line for each of the three files; the closing message
  // goes to standard output.
  EXPECT_EQ(r.errors, "1/3 files\n2/3 files\n3/3 files\n");

  const auto list = UpdateList();
  EXPECT_EQ(RelPaths(list->GetSection("files_normal")),
            (std::vector<std::string>{"readme.txt", "system\\game.exe"}));
  EXPECT_EQ(RelPaths(list->GetSection("files_critical")), std::vector<std::string>{"system\\patch.dll"});
  // The self section names the two client files under the default name.
  EXPECT_EQ(RelPaths(list->GetSection("self")), (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  EXPECT_EQ(list->GetSection("hosts"), TStringList{"1.2.3.4|game.example"});
  EXPECT_EQ(EverythingBelow(sandbox.Path("client")),
            (std::vector<std::string>{"QeUpdater.exe", "QeUpdater.qys"}));
  // The updater reaches the client folder byte for byte.
  EXPECT_EQ(ReadFileBytes(sandbox.Path("client/QeUpdater.exe")), "#!/bin/sh\necho updater\n");

  TMemoryStream settings;
  // The updater's settings are stored in a trailer block of the .qys file.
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
  // Status 2 is for usage faults, such as missing folders or an unknown option, and 1 is for a
  // failed build; the last case fails because the updates folder was never made, so writing the
  // first output gets the system's error text.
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
    // Only the leading part of the error text is compared, as the usage text goes on past it.
    EXPECT_EQ(r.errors.substr(0, c.err.size()), c.err) << shown;
    EXPECT_EQ(r.output, "") << shown;
  }
}

// An updater name as the operator types it, through the build, the update
// batch that the updater writes under it, and the batch's swap. <T> stands for
// this process's id, so that "taskkill" meets no program of another test.
struct TClientNameCase {
  std::string name;
  std::string refusal;  // why the build refuses it; empty: it builds
  bool swaps;           // the batch carries it and swaps the new program in
};

std::vector<TClientNameCase> ClientNameCases() {
  // Names refused with a blank at an end, a quote, a control byte, a backslash or "|" can still
  // stand as a file, so their batch is still run; the CR LF name breaks the batch, and the last
  // three cannot be a file in the folder.
  return {
      {"QeUpdater<T>.exe", "", true},
      {"My Game Updater<T>.exe", "", true},
      {"Spiel-\xc3\xa4nderung<T>.exe", "", true},
      {"semi;colon&amp'<T>%1 (x86).exe", "", true},
      {"Upd<T>", "", true},
      {"SpUpd<T>.exe ", "ends with a blank", true},
      {" SpUpd<T>.exe", "begins with a blank", true},
      {"SpUpd<T>.exe\t", "ends with a blank", true},
      {"Sp\"Upd<T>\".exe", "holds a double quote", true},
      {"Sp\x01Upd<T>.exe", "holds a control character", true},
      {"Sp\\Upd<T>.exe", "holds a path separator", true},
      {"Sp|Upd<T>.exe", "holds a \"|\"", true},
      {"Sp\r\nUpd<T>.exe", "holds a control character", false},
      {"sub/SpUpd<T>.exe", "holds a path separator", false},
      {"", "is empty", false},
      {"..", "is no file name", false},
  };
}

// Shows the bytes below the blank as \xNN, as the build's message does.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x20 up, except 0x7f, stay as they are, bytes above 0x7f included; a tab shows as
    // \x09.
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    shown += hex;
  }
  return shown;
}

TEST_F(MakeReleaseTest, ClientNamesGoThroughBuildBatchAndSwapByteForByte) {
  const std::string newProgram = "#!/bin/sh\necho \"$0\" > started.txt\n";
  int index = 0;
  for (TClientNameCase c : ClientNameCases()) {
    // Putting the process id in the name keeps runs of parallel tests apart.
    c.name = ReplaceAll(c.name, "<T>", std::to_string(::getpid()));
    SCOPED_TRACE(Shown(c.name));
    // Each case has its own client and updates folders, so a refused case can check that nothing
    // was written.
    const std::string client = sandbox.Path("client-" + std::to_string(++index));
    const std::string updates = sandbox.Path("updates-" + std::to_string(index));
    fs::create_directories(client);
    fs::create_directories(updates);

    const TToolRun r = Run({"--source", sandbox.Path("src"), "--updates", updates, "--client", client,
                            "--updater", updater, "--skin", skin, "--client-name", c.name});

    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.errors;
      EXPECT_TRUE(ReadFileBytes(client + "/" + c.name) == ReadFileBytes(updater));
      const auto list = UpdateList(updates);
      // The first entry of the self section carries the typed name unchanged.
      EXPECT_EQ(ReadFileEntry(list->GetSection("self")[0]).RelPath, c.name);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.errors, "make_release: The updater's name \"" + Shown(c.name) +
                              "\" (field \"Client custom name :\") " + c.refusal +
                              ": the updater could not update itself under it\n");
      EXPECT_TRUE(EverythingBelow(client).empty()) << "the build went on";
      EXPECT_TRUE(EverythingBelow(updates).empty()) << "the build went on";
    }
    // A name that cannot be a file in the client folder has no batch to try.
    if (c.name.empty() || c.name.find('/') != std::string::npos || c.name == "..") continue;

    // A client of an earlier build under that name, updated by its batch.
    const std::string program = client + "/" + c.name;
    // A refused build wrote no program, so one is put in place, executable, as an earlier build
    // would have left it.
    if (!c.refusal.empty()) {
      WriteFileBytes(program, ReadFileBytes(updater));
      fs::permissions(program, fs::perms(0755));
    }
    // The new program waits as .New, beside a files.lst that the batch is expected to remove.
    WriteFileBytes(program + ".New", newProgram);
    WriteFileBytes(client + "/files.lst", "list");
    const fs::path before = fs::current_path();
    // The batch is written while the client folder is the current one, and the earlier folder is
    // restored before the run.
    fs::current_path(client);
    const TWrittenBatch written = WriteSelfUpdateBat(c.name);
    fs::current_path(before);
    platform::TBatchRunOptions options;
    options.digest = written.digest;
    options.programName = c.name;
    // A wait that returns at once, so the batch's pauses cost nothing.
    options.wait = [](std::chrono::milliseconds) {};
    std::ostringstream errors;
    options.errors = &errors;

    // 0 when the batch swaps the program, 1 when the batch is rejected.
    EXPECT_EQ(platform::RunBatchFile(written.path, options), c.swaps ? 0 : 1) << errors.str();

    if (c.swaps) {
      EXPECT_EQ(errors.str(), "");
      EXPECT_EQ(ReadFileBytes(program), newProgram);
      EXPECT_FALSE(Sandbox::Exists(program + ".New"));
      EXPECT_FALSE(Sandbox::Exists(client + "/files.lst"));
      EXPECT_FALSE(Sandbox::Exists(written.path));
      // The new program is started without being waited for, so its file is polled for, then
      // polled again until the echo's line break is in it.
      EXPECT_TRUE(WaitUntil([&] { return Sandbox::Exists(client + "/started.txt"); }))
          << "the new program was not started";
      WaitUntil([&] { return ReadFileBytes(client + "/started.txt").ends_with("\n"); });
      // $0 is the canonical client folder followed by the name exactly as typed.
      EXPECT_EQ(ReadFileBytes(client + "/started.txt"), fs::canonical(client).string() + "/" + c.name + "\n");
    } else {
      // Only the CR LF name gets here: its batch is rejected before anything is changed.
      EXPECT_NE(errors.str().find("not a line of the update batch"), std::string::npos) << errors.str();
      EXPECT_TRUE(ReadFileBytes(program) == ReadFileBytes(updater)) << "the program was not left whole";
      EXPECT_TRUE(Sandbox::Exists(program + ".New"));
      EXPECT_FALSE(Sandbox::Exists(client + "/started.txt"));
    }
  }
}

}  // namespace
}  // namespace qy
