/*
 * Checks CreateShortcut, which writes a .desktop launcher into the user's desktop folder and then
 * calls gio on it. The fixture replaces PATH with a sandbox bin folder and creates home/Desktop.
 * Tests install shell scripts named gio there that record their arguments, fail or hang. A
 * parameterised table checks how Exec quotes the program. Other tests cover escaping of Name, Path
 * and Icon, names in the Windows code page, and the replacement of old files and links with mode
 * 0755. They also cover sub-folders, names that lead off the desktop, the desktop named in
 * user-dirs.dirs, and a missing, failing or hanging gio.
 */
#include "common/desktop_launcher.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "fixtures/file_facts.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "fixtures/scoped_variable.h"

namespace qy {
namespace {
using test::ReadFileBytes;

using test::EverythingBelow;
using test::ModeOf;
using test::Sandbox;
using test::ScopedVariable;
namespace fs = std::filesystem;

// A desktop in the sandbox's home, and a PATH of the sandbox's own, where a
// test may put a stand-in gio.
class DesktopLauncherTest : public test::SandboxTest {
 protected:
  // ScopedVariable sets PATH for the fixture's lifetime, so only scripts in bin can be found as
  // gio. Desktop is created here because CreateShortcut never creates it.
  DesktopLauncherTest() : path_("PATH", sandbox.Path("bin")) {
    fs::create_directories(sandbox.Path("bin"));
    fs::create_directories(Desktop());
  }

  std::string Desktop() const { return sandbox.Path("home/Desktop"); }

  // A gio that records its arguments, one a line, and ends with the status.
  void InstallGio(const std::string& body) const {
    // The script is made executable so that the PATH lookup runs it; the scripts append to the
    // sandbox's gio-calls file.
    const std::string gio = sandbox.WriteFile("bin/gio", "#!/bin/sh\n" + body);
    ::chmod(gio.c_str(), 0755);
  }
  std::string GioCalls() const {
    const std::string record = sandbox.Path("gio-calls");
    // With no record file, gio never ran, and the empty string is returned.
    return Sandbox::Exists(record) ? ReadFileBytes(record) : std::string();
  }

  // The updater's call: the link name twice, its folder, its icon.
  void CreateGameShortcut(const std::string& linkName, bool withIcon = false) const {
    CreateShortcut(linkName, "/opt/game/", linkName, "/opt/game/QeUpdater.ico", withIcon,
                   "/opt/game/QeUpdater.exe");
  }

 private:
  ScopedVariable path_;
};

// One row of the Exec table: the program path passed in, and the exact text expected after
// "Exec=".
struct ExecCase {
  const char* name;
  const char* target;
  const char* exec;  // as the Exec line holds it
};
// Its case in a test's name and messages.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class LauncherExec : public DesktopLauncherTest, public ::testing::WithParamInterface<ExecCase> {};

// Exec holds the program as one argument in double quotes ('"', '`', '$' and
// '\' escaped, '%' doubled); the string escapes then double each backslash.
TEST_P(LauncherExec, QuotesTheProgramAsTheDesktopEntryFormatSays) {
  // Each row uses the same name and folder, so only the Exec line differs between rows.
  CreateShortcut("Game", "/opt/game/", "Game", "", false, GetParam().target);
  EXPECT_EQ(ReadFileBytes(Desktop() + "/Game.desktop"),
            std::string("[Desktop Entry]\nType=Application\nName=Game\nExec=") + GetParam().exec +
                "\nPath=/opt/game/\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LauncherExec,
    ::testing::Values(
        ExecCase{"Plain", "/opt/game/QeUpdater.exe", R"("/opt/game/QeUpdater.exe")"},
        ExecCase{"Spaces", "/home/p/My Games/Qe Updater.exe", R"("/home/p/My Games/Qe Updater.exe")"},
        ExecCase{"DoubleQuote", R"(/g/say "hi"/u.exe)", R"("/g/say \\"hi\\"/u.exe")"},
        ExecCase{"SingleQuote", "/g/it's/u.exe", R"("/g/it's/u.exe")"},
        ExecCase{"Dollar", "/g/$HOME/u.exe", R"("/g/\\$HOME/u.exe")"},
        ExecCase{"Backtick", "/g/`id`/u.exe", R"("/g/\\`id\\`/u.exe")"},
        ExecCase{"Backslash", R"(/g/back\slash/u.exe)", R"("/g/back\\\\slash/u.exe")"},
        ExecCase{"Percent", "/g/100%/%f.exe", R"("/g/100%%/%%f.exe")"},
        ExecCase{"ShellSigns", "/g/a;b&c|d<e>f*?#~()/u.exe", R"("/g/a;b&c|d<e>f*?#~()/u.exe")"},
        ExecCase{"LineBreakAndTab", "/g/new\nline\tu.exe", R"("/g/new\nline\tu.exe")"},
        ExecCase{"NonAscii", "/g/\xc3\xa4rger.exe", "\"/g/\xc3\xa4rger.exe\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopLauncherTest, NamePathAndIconAreStringValues) {
  CreateShortcut(" Qe\\Game", "/opt/my\\game\n/", " Qe\\Game", "/opt/ icon.ico", true, "/opt/u.exe");
  // " Qe\Game" names "Game.desktop" in the folder " Qe", which is not there yet.
  EXPECT_FALSE(Sandbox::Exists(Desktop() + "/ Qe"));
  fs::create_directories(Desktop() + "/ Qe");
  // With the folder present, the same call now writes the launcher inside it.
  CreateShortcut(" Qe\\Game", "/opt/my\\game\n/", " Qe\\Game", "/opt/ icon.ico", true, "/opt/u.exe");
  EXPECT_EQ(ReadFileBytes(Desktop() + "/ Qe/Game.desktop"),
            "[Desktop Entry]\nType=Application\nName=\\sQe\\\\Game\nExec=\"/opt/u.exe\"\n"
            "Path=/opt/my\\\\game\\n/\nIcon=/opt/ icon.ico\n");
}

TEST_F(DesktopLauncherTest, ANameInTheWindowsCodePageIsWrittenAsUtf8) {
  // "Café" as a settings file made on Windows holds it, and as UTF-8.
  for (const std::string& linkName : {std::string("Caf\xE9"), std::string("Caf\xC3\xA9")}) {
    SCOPED_TRACE(linkName);
    CreateGameShortcut(linkName);
    const std::vector<std::string> made = EverythingBelow(Desktop());
    // Both spellings give a single file with the same UTF-8 name, so the conversion applies to the
    // file name as well as to Name.
    EXPECT_EQ(made, std::vector<std::string>{"Caf\xC3\xA9.desktop"});
    EXPECT_EQ(ReadFileBytes(Desktop() + "/Caf\xC3\xA9.desktop"),
              "[Desktop Entry]\nType=Application\nName=Caf\xC3\xA9\nExec=\"/opt/game/QeUpdater.exe\"\n"
              "Path=/opt/game/\n");
    // Removing the file lets the second spelling start from an empty desktop.
    fs::remove(Desktop() + "/Caf\xC3\xA9.desktop");
  }
}

TEST_F(DesktopLauncherTest, IconOnlyWhenAsked) {
  CreateGameShortcut("With", true);
  CreateGameShortcut("Without", false);
  EXPECT_EQ(ReadFileBytes(Desktop() + "/With.desktop"),
            "[Desktop Entry]\nType=Application\nName=With\nExec=\"/opt/game/QeUpdater.exe\"\n"
            "Path=/opt/game/\nIcon=/opt/game/QeUpdater.ico\n");
  EXPECT_EQ(ReadFileBytes(Desktop() + "/Without.desktop"),
            "[Desktop Entry]\nType=Application\nName=Without\nExec=\"/opt/game/QeUpdater.exe\"\n"
            "Path=/opt/game/\n");
}

TEST_F(DesktopLauncherTest, ReplacesAnOldLauncherWholeWithMode0755) {
  // A 077 umask and an old file at 0600 show that 0755 is set explicitly, not inherited from the
  // old file or from the mask.
  const mode_t savedMask = ::umask(077);
  // The old text is longer than the new, so a partial overwrite would leave a tail of '#' behind.
  const std::string old = sandbox.WriteFile("home/Desktop/Game.desktop", "old launcher, longer than the new one\n"
                                                                           + std::string(500, '#'));
  ::chmod(old.c_str(), 0600);
  CreateGameShortcut("Game");
  ::umask(savedMask);

  EXPECT_EQ(ModeOf(old), 0755u);
  EXPECT_EQ(ReadFileBytes(old),
            "[Desktop Entry]\nType=Application\nName=Game\nExec=\"/opt/game/QeUpdater.exe\"\n"
            "Path=/opt/game/\n");
  // No temporary or backup file remains beside the launcher.
  EXPECT_EQ(EverythingBelow(Desktop()), std::vector<std::string>{"Game.desktop"});
}

TEST_F(DesktopLauncherTest, ALinkAtTheNameIsReplacedNotFollowed) {
  const std::string victim = sandbox.WriteFile("victim", "keep me");
  ::chmod(victim.c_str(), 0600);
  fs::create_symlink(victim, Desktop() + "/Game.desktop");
  CreateGameShortcut("Game");
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_EQ(ModeOf(victim), 0600u);
  // symlink_status looks at the name itself, so a link pointing at a regular file would fail this
  // check.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Desktop() + "/Game.desktop")));
}

TEST_F(DesktopLauncherTest, ASubFolderNameWorksOnlyWhenTheFolderExists) {
  // Games is missing, so neither separator form creates anything; the listing holds only what the
  // sandbox and fixture made.
  CreateGameShortcut("Games\\Qe");
  CreateGameShortcut("Games/Qe");
  EXPECT_EQ(EverythingBelow(sandbox.Root()), (std::vector<std::string>{"bin", "home", "home/.config",
                                                             "home/Desktop", "hosts"}));
  fs::create_directories(Desktop() + "/Games/Online");
  // Both backslashes act as folder separators, while Name keeps them, escaped as \\.
  CreateGameShortcut("Games\\Online\\Qe");
  EXPECT_EQ(ModeOf(Desktop() + "/Games/Online/Qe.desktop"), 0755u);
  EXPECT_NE(ReadFileBytes(Desktop() + "/Games/Online/Qe.desktop").find("\nName=Games\\\\Online\\\\Qe\n"),
            std::string::npos);
}

TEST_F(DesktopLauncherTest, NamesThatLeadOutOfTheDesktopMakeNothing) {
  fs::create_directories(Desktop() + "/Games");
  const std::vector<std::string> before = EverythingBelow(sandbox.Root());
  // Each name climbs out with "..", is absolute with either separator, or is empty. Even
  // "Games\..\Inside", whose target would stay on the desktop, must write nothing.
  for (const char* name : {"..\\Escaped", "../Escaped", "Games\\..\\..\\Escaped", "Games/../../Escaped",
                           "..\\..\\hosts\\Escaped", "\\tmp\\Escaped", "/tmp/Escaped", "Games\\..\\Inside",
                           ""}) {
    CreateGameShortcut(name);
  }
  // The 18-byte string holds a NUL after "Game", so a C-string view would see only "Game"; this
  // name too must write nothing.
  CreateGameShortcut(std::string("Game\0..\\..\\Escaped", 18));
  EXPECT_EQ(EverythingBelow(sandbox.Root()), before);
  EXPECT_FALSE(Sandbox::Exists("/tmp/Escaped.desktop"));
}

TEST_F(DesktopLauncherTest, DotsInANameStayOnTheDesktop) {
  // ".." alone is kept as a file name, giving "...desktop", and dots inside a name stay. A leading
  // ".\" component is dropped, leaving Dot.desktop.
  CreateGameShortcut("..");
  CreateGameShortcut("Qe..Updater");
  CreateGameShortcut(".\\Dot");
  EXPECT_TRUE(fs::is_regular_file(Desktop() + "/...desktop"));
  EXPECT_TRUE(fs::is_regular_file(Desktop() + "/Qe..Updater.desktop"));
  EXPECT_TRUE(fs::is_regular_file(Desktop() + "/Dot.desktop"));
}

TEST_F(DesktopLauncherTest, TheDesktopOfUserDirsIsUsedAndNeverMade) {
  // The entry, with $HOME expanded, replaces the default folder. While that folder is missing
  // nothing is created, and home/Desktop is not used instead.
  sandbox.WriteFile("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  CreateGameShortcut("Game");
  EXPECT_FALSE(Sandbox::Exists(sandbox.Path("home/Schreibtisch")));
  fs::create_directories(sandbox.Path("home/Schreibtisch"));
  CreateGameShortcut("Game");
  EXPECT_TRUE(fs::is_regular_file(sandbox.Path("home/Schreibtisch/Game.desktop")));
  EXPECT_FALSE(Sandbox::Exists(Desktop() + "/Game.desktop"));
}

TEST_F(DesktopLauncherTest, GioMarksTheLauncherTrusted) {
  // printf with a '%s\n' format writes each argument on its own line, so "My Game" shows up as a
  // single argument.
  InstallGio("for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + sandbox.Path("gio-calls") + "\"; done\n");
  CreateGameShortcut("My Game");
  EXPECT_EQ(GioCalls(), "set\n" + Desktop() + "/My Game.desktop\nmetadata::trusted\ntrue\n");
}

TEST_F(DesktopLauncherTest, NoGioCallWithoutALauncher) {
  InstallGio("echo called >> \"" + sandbox.Path("gio-calls") + "\"\n");
  // An empty name, a name leading off the desktop and a missing sub-folder all write no launcher,
  // and gio is then not run.
  CreateGameShortcut("");
  CreateGameShortcut("..\\Escaped");
  CreateGameShortcut("Missing\\Game");
  EXPECT_EQ(GioCalls(), "");
}

TEST_F(DesktopLauncherTest, AMissingOrFailingGioLeavesTheLauncher) {
  // The first call runs with no gio on PATH, the second with one that exits 3; both launchers keep
  // mode 0755.
  CreateGameShortcut("NoGio");
  InstallGio("echo broken >&2\nexit 3\n");
  CreateGameShortcut("BrokenGio");
  EXPECT_EQ(ModeOf(Desktop() + "/NoGio.desktop"), 0755u);
  EXPECT_EQ(ModeOf(Desktop() + "/BrokenGio.desktop"), 0755u);
}

TEST_F(DesktopLauncherTest, AGioThatHangsIsEndedAfterAWhile) {
  InstallGio("exec sleep 60\n");
  // The wider PATH lets the script find sleep, and exec replaces the shell, so the hanging process
  // is the gio call itself.
  ScopedVariable path("PATH", sandbox.Path("bin") + ":/usr/bin:/bin");
  const auto start = std::chrono::steady_clock::now();
  CreateGameShortcut("Game");
  const auto took = std::chrono::steady_clock::now() - start;
  // Twenty seconds is far below the script's sixty, so CreateShortcut must stop waiting for gio
  // and still leave the launcher.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(fs::is_regular_file(Desktop() + "/Game.desktop"));
}

}  // namespace
}  // namespace qy
