/*
 * Tests the string and disk helpers against worked cases. ReplaceAll and FindFrom are checked on
 * tables, and FindFrom also against std::string::find on random texts. DeleteDir, IsWritableFile
 * and RunProgram are tested in the sandbox fixture, which gives each test its own folder to write
 * into. RunProgram changes the process's current folder, so its tests compare that folder before
 * and after the call.
 */
#include "common/misc.h"

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

namespace fs = std::filesystem;

using test::ReadFileBytes;

// An empty subclass of the sandbox fixture, so the on-disk tests report under their own suite name
// while using the fixture's sandbox.
class MiscOnDisk : public test::SandboxTest {};

// ---- ReplaceAll ----

TEST(ReplaceAll, ReplacesLeftToRightWithoutOverlap) {
  struct Case {
    std::string text, oldText, newText, result;
  };
  // Matches are taken left to right, and the scan resumes after each replaced match: "aaa" with
  // "aa" gives "b" plus the leftover "a", so "ba", not "bb". Inserted text is never rescanned, so
  // replacing "a" by "aa" ends. An empty old text leaves the text unchanged.
  const std::vector<Case> cases = {
      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "z", "x", "abc"},
      {"x=y=z", "=", "|", "x|y|z"},
      {"aXa", "a", "aa", "aaXaa"},
      {"", "a", "b", ""},
      {"abab", "abab", "", ""},
      {"a--b--", "--", "", "ab"},
      {"Aa", "a", "b", "Ab"},
      {"\\\\", "\\", "\\\\", "\\\\\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.oldText, c.newText), c.result)
        << c.text << " / " << c.oldText << " / " << c.newText;
  }
}

// ---- FindFrom ----

TEST(FindFrom, FindsTheFirstOccurrenceOneBased) {
  struct Case {
    std::string text, pattern;
    int position;
  };
  const std::vector<Case> cases = {
      {"hostname here", "host", 1},
      {"127.0.0.1 login.example", "example", 17},
      {"abc", "abcd", 0},
      {"", "a", 0},
      {"xyzyx", "y", 2},
      {"abcabcabc", "cab", 3},
      {"Login", "login", 0},
      {"login LOGIN login", "login", 1},
      {"aaab", "aab", 2},
      {"abababc", "ababc", 3},
      {"10.0.0.1\tgame.example", "10.0.0.1\t", 1},
      {"x\xE4\xFFy", "\xFFy", 3},
      {"no match at all", "zz", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFrom(1, c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
  }
}

TEST(FindFrom, AgreesWithAPlainSearchOnRandomTexts) {
  // A fixed seed makes a failing round repeat exactly; the assertion message prints its text,
  // pattern and start.
  std::mt19937 random(20240607);
  // Small alphabets make patterns recur often. The last one adds tab, space and bytes with the
  // high bit set, so those bytes are compared too.
  const std::string alphabets[] = {"ab", "abc", "a\x80\xFF\t "};
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string& alphabet = alphabets[round % 3];
    auto randomText = [&](std::size_t maxLength) {
      std::string s(random() % (maxLength + 1), ' ');
      for (char& c : s) c = alphabet[random() % alphabet.size()];
      return s;
    };
    const std::string text = randomText(40);
    std::string pattern = randomText(6);
    // Keeps the pattern non-empty, so find's behaviour with an empty pattern never enters the
    // comparison.
    if (pattern.empty()) pattern = alphabet.substr(0, 1);
    // For a text of length n the start runs from 1 to n+2. For "ab" that is 1 to 4, and start 4
    // searches from index 3, past the end, where find gives npos and FindFrom must give 0.
    const int start = 1 + static_cast<int>(random() % (text.size() + 2));

    const std::size_t at = text.find(pattern, static_cast<std::size_t>(start - 1));
    // Turns find's zero-based result into FindFrom's convention: npos becomes 0, index 16 becomes
    // 17.
    const int expected = at == std::string::npos ? 0 : static_cast<int>(at) + 1;
    ASSERT_EQ(FindFrom(start, text, pattern), expected)
        << "text " << testing::PrintToString(text) << " pattern "
        << testing::PrintToString(pattern) << " start " << start;
    if (expected > 0) ++found;
  }
  EXPECT_GT(found, 2000);  // the texts hold the patterns often enough to test the matches
}

// ---- DeleteDir ----

TEST_F(MiscOnDisk, DeleteDirRemovesTheFolderWithEverythingInIt) {
  sandbox.WriteFile("backup/a.dat", "a");
  sandbox.WriteFile("backup/sub dir/deeper/b.dat", "b");
  // The folder holds files two levels deep, and a name with a space, so the removal must recurse.
  DeleteDir(sandbox.Path("backup"));
  EXPECT_FALSE(test::Sandbox::Exists(sandbox.Path("backup")));
}

TEST_F(MiscOnDisk, DeleteDirLeavesFilesAndAbsentPathsAlone) {
  const std::string file = sandbox.WriteFile("backup", "not a folder");
  DeleteDir(file);
  EXPECT_EQ(ReadFileBytes(file), "not a folder");
  DeleteDir(sandbox.Path("nothing here"));
  EXPECT_FALSE(test::Sandbox::Exists(sandbox.Path("nothing here")));
}

TEST_F(MiscOnDisk, DeleteDirOnALinkToAFolderNeverDeletesThroughIt) {
  const std::string kept = sandbox.WriteFile("elsewhere/keep.dat", "kept");
  // "backup" is a link to a folder holding a file. Deleting through the link would remove
  // "keep.dat", which must survive.
  fs::create_directory_symlink(sandbox.Path("elsewhere"), sandbox.Path("backup"));
  DeleteDir(sandbox.Path("backup"));
  EXPECT_EQ(ReadFileBytes(kept), "kept");
}

// ---- IsWritableFile ----

TEST_F(MiscOnDisk, ReadOnlyFilesAreNotWritableEvenForTheSuperuser) {
  const std::string file = sandbox.WriteFile("f", "x");
  EXPECT_TRUE(IsWritableFile(file));
  ::chmod(file.c_str(), 0444);
  // After the mode drops to read-only, the check reports false even where the process could still
  // open the file. An absent file is not writable either.
  EXPECT_FALSE(IsWritableFile(file));
  EXPECT_FALSE(IsWritableFile(sandbox.Path("missing")));
}

// ---- RunProgram ----

TEST_F(MiscOnDisk, RunProgramStartsTheProgramInItsOwnFolder) {
  // The program writes the number of its arguments into its current folder;
  // the marker appears whole, by rename.
  const std::string program = sandbox.WriteFile(
      "game folder/with spaces/run game.sh",
      "#!/bin/sh\necho \"$#\" > marker.tmp && mv marker.tmp marker\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const fs::path folder = fs::path(program).parent_path();

  // The script writes "marker" relative to its current folder, so the marker showing up in the
  // program's folder proves where it started.
  RunProgram(program);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
  // The test waits for the marker rather than expecting it at once, so it does not rely on the
  // script having finished by the time RunProgram returns. The rename keeps a half-written marker
  // from being read.
  ASSERT_TRUE(test::WaitUntil([&] { return test::Sandbox::Exists((folder / "marker").string()); }))
      << "the program did not run";
  // "0" means the program got no arguments, even though its path holds spaces.
  EXPECT_EQ(ReadFileBytes((folder / "marker").string()), "0\n");
}

TEST_F(MiscOnDisk, RunProgramInAnAbsentFolderRaisesAndStartsNothing) {
  const fs::path before = fs::current_path();
  test::ExpectErrorText<EInOutError>([&] { RunProgram(sandbox.Path("no such folder/game")); }, "I/O error 2");
  // On failure the process's current folder is left as it was.
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(MiscOnDisk, RunProgramOfAnAbsentProgramGoesUnnoticed) {
  fs::create_directories(sandbox.Path("bin"));
  // A program that does not exist raises nothing, yet the current folder has still moved to the
  // program's folder.
  EXPECT_NO_THROW(RunProgram(sandbox.Path("bin/absent-game")));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), sandbox.Path("bin")));
}

}  // namespace
}  // namespace qy
