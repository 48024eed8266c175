/*
 * Tests ConfigFolder and DesktopFolder against a sandboxed home folder. A table of user-dirs.dirs
 * texts is each written under home/.config when given, and each is checked against the folder
 * DesktopFolder returns once "~" in the expected value is replaced by the sandbox home. Further
 * tests cover when XDG_CONFIG_HOME is used or ignored, that the user-dirs file is read from that
 * config folder, and that with no HOME both functions return empty.
 */
#include "platform/shell.h"

#include "fixtures/sandbox.h"
#include "fixtures/scoped_variable.h"

namespace qy::platform {
namespace {

using test::ScopedVariable;

// One row of the table: its name, the file's text (or nullptr for no file), and the expected
// desktop folder.
struct DesktopCase {
  const char* name;
  const char* userDirs;  // nullptr: no user-dirs.dirs
  const char* desktop;   // "~" stands for the home folder
};
// Its case in a test's name and messages.
void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.name; }

class DesktopFolders : public test::SandboxTest, public ::testing::WithParamInterface<DesktopCase> {
};

// Replaces only a leading "~". With home "/s/home", "~/Bureau" gives "/s/home/Bureau", while
// "/srv/desk" is returned unchanged.
std::string WithHome(const std::string& text, const std::string& home) {
  return text.starts_with('~') ? home + text.substr(1) : text;
}

TEST_P(DesktopFolders, FollowUserDirs) {
  // With no userDirs the file is never written, so the NoFile row must see the ~/Desktop default.
  if (GetParam().userDirs) sandbox.WriteFile("home/.config/user-dirs.dirs", GetParam().userDirs);
  EXPECT_EQ(DesktopFolder(), WithHome(GetParam().desktop, sandbox.Path("home")));
}

// Rows whose value is neither absolute nor of the form "$HOME/..." are expected to fall back to
// ~/Desktop; these are the relative, unquoted, commented, unterminated and $HOMEWORK cases. A
// trailing slash is expected to be dropped, so "/srv/desk/" gives "/srv/desk". The last lambda
// names each instance by its row.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopFolders,
    ::testing::Values(
        DesktopCase{"NoFile", nullptr, "~/Desktop"},
        DesktopCase{"BelowHome", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "~/Schreibtisch"},
        DesktopCase{"Absolute", "XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        DesktopCase{"HomeItself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "~"},
        DesktopCase{"AmongOthers",
                    "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"$HOME/Musique\"\n",
                    "~/Bureau"},
        DesktopCase{"LastLineWins",
                    "XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"$HOME/Second\"\n", "~/Second"},
        DesktopCase{"Escapes", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\$1\"\n", "~/My \"Desk\" $1"},
        DesktopCase{"Blanks", "  XDG_DESKTOP_DIR = \"$HOME/Spaced Out\"\n", "~/Spaced Out"},
        DesktopCase{"NoFinalLineFeed", "XDG_DESKTOP_DIR=\"$HOME/Desk\"", "~/Desk"},
        DesktopCase{"Relative", "XDG_DESKTOP_DIR=\"Desk\"\n", "~/Desktop"},
        DesktopCase{"OtherVariable", "XDG_DESKTOP_DIRS=\"/elsewhere\"\n", "~/Desktop"},
        DesktopCase{"HomeAsPrefixOnly", "XDG_DESKTOP_DIR=\"$HOMEWORK/Desk\"\n", "~/Desktop"},
        DesktopCase{"Commented", "#XDG_DESKTOP_DIR=\"/commented\"\n", "~/Desktop"},
        DesktopCase{"Unquoted", "XDG_DESKTOP_DIR=/unquoted\n", "~/Desktop"},
        DesktopCase{"Unterminated", "XDG_DESKTOP_DIR=\"$HOME/Desk\n", "~/Desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

using ShellFolders = test::SandboxTest;

TEST_F(ShellFolders, ConfigFolderIsAnAbsoluteXdgConfigHomeOrBelowHome) {
  const std::string home = sandbox.Path("home");
  {
    // Both trailing slashes are expected to be dropped from an absolute value.
    ScopedVariable config("XDG_CONFIG_HOME", "/srv/config//");
    EXPECT_EQ(ConfigFolder(), "/srv/config");
  }
  // Unset, empty and relative values must each fall back to home/.config; the streamed text tells
  // which case failed.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    ScopedVariable config("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(ConfigFolder(), home + "/.config") << (ignored ? ignored : "unset");
  }
}

TEST_F(ShellFolders, UserDirsAreReadFromTheConfigFolder) {
  sandbox.WriteFile("elsewhere/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Moved\"\n");
  sandbox.WriteFile("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/NotThis\"\n");
  // The config folder points elsewhere, so the file under home/.config must be ignored, while
  // $HOME still expands to the sandbox home.
  ScopedVariable config("XDG_CONFIG_HOME", sandbox.Path("elsewhere"));
  EXPECT_EQ(DesktopFolder(), sandbox.Path("home/Moved"));
}

TEST_F(ShellFolders, WithoutAHomeThereIsNoDesktop) {
  // With both variables unset there is no base for any path, so both results must be empty.
  ScopedVariable home("HOME", nullptr);
  ScopedVariable config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(ConfigFolder(), "");
  EXPECT_EQ(DesktopFolder(), "");
}

}  // namespace
}  // namespace qy::platform
