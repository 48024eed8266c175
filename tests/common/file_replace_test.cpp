#include "common/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/md5.h"
#include "fixtures/file_facts.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::FolderEntries;
using test::ModeOf;
using test::Md5sumOfBytes;
using test::RandomBytes;
using test::ReadFileBytes;
using test::Sandbox;
using test::SandboxTest;
namespace fs = std::filesystem;

using FileReplaceTest = SandboxTest;

TEST_F(FileReplaceTest, DestinationChangesOnlyAtCommit) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  TReplacementFile replacement(destination, TPermissions::NewFile);
  replacement.Stream().WriteBuffer("new content", 11);

  EXPECT_EQ(fs::path(replacement.TempName()).parent_path(), fs::path(destination).parent_path());
  EXPECT_NE(replacement.TempName(), destination);
  EXPECT_NE(replacement.TempName(), destination + ".bz2");
  EXPECT_EQ(ReadFileBytes(destination), "old");

  replacement.Commit();
  EXPECT_EQ(ReadFileBytes(destination), "new content");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
}

TEST_F(FileReplaceTest, TheStreamReadsBackAndDigestsWhatItsDescriptorWrote) {
  const std::string bytes = RandomBytes(3 << 20, 8);
  TReplacementFile replacement(sandbox.Path("big.bin"), TPermissions::NewFile);
  TFileStream& stream = replacement.Stream();
  stream.WriteBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(DigestToHex(DigestStream(stream)), Md5sumOfBytes(bytes));
  stream.SetPosition(0);
  EXPECT_TRUE(ReadToEnd(stream) == bytes);
  EXPECT_EQ(::fcntl(stream.Handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC)
      << "a program started meanwhile does not inherit it";
  replacement.Commit();
  EXPECT_TRUE(ReadFileBytes(sandbox.Path("big.bin")) == bytes);
}

TEST_F(FileReplaceTest, UncommittedReplacementLeavesNothingBehind) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Stream().WriteBuffer("half", 4);
    EXPECT_TRUE(Sandbox::Exists(replacement.TempName()));
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
}

// Someone puts a file of their own at the temporary name between the writes
// and the commit: it is neither committed nor deleted.
TEST_F(FileReplaceTest, AFileSwappedInUnderTheTemporaryNameIsNeverCommitted) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  const std::string intruder = sandbox.WriteFile("dir/intruder", "someone else's");
  std::string temporary;
  {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Stream().WriteBuffer("new", 3);
    temporary = replacement.TempName();
    fs::rename(intruder, temporary);
    EXPECT_THROW(replacement.Commit(), std::system_error);
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(ReadFileBytes(temporary), "someone else's");
}

// A link swapped in under the temporary name leads outside: the commit is
// refused, and neither what the link leads to nor the destination changes.
TEST_F(FileReplaceTest, ALinkSwappedInUnderTheTemporaryNameIsNeverFollowed) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  const std::string outside = sandbox.WriteFile("outside/target", "outside");
  {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    fs::remove(replacement.TempName());
    fs::create_symlink(outside, replacement.TempName());
    replacement.Stream().WriteBuffer("new", 3);
    EXPECT_THROW(replacement.Commit(), std::system_error);
    fs::remove(replacement.TempName());
  }
  EXPECT_EQ(ReadFileBytes(destination), "old");
  EXPECT_EQ(ReadFileBytes(outside), "outside");
}

TEST_F(FileReplaceTest, ALinkAtTheDestinationIsReplacedNotFollowed) {
  const std::string outside = sandbox.WriteFile("outside/target", "outside");
  const std::string destination = sandbox.Path("file.dat");
  fs::create_symlink(outside, destination);
  ReplaceFileContents(destination, "new", TPermissions::KeepDestination);
  EXPECT_FALSE(fs::is_symlink(destination));
  EXPECT_EQ(ReadFileBytes(destination), "new");
  EXPECT_EQ(ReadFileBytes(outside), "outside");
}

// ---- stale temporaries ----

// The temporary names beside a destination "file.dat" in the folder.
std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : FolderEntries(folder))
    if (name.ends_with(".qytmp")) names.push_back(name);
  return names;
}

// A run that is killed while it writes leaves its temporary behind; the next
// replacement of the same file removes it.
TEST_F(FileReplaceTest, TheTemporaryOfAKilledRunGoesWithTheNextReplacement) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Stream().WriteBuffer("half of it", 10);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(TemporariesIn(sandbox.Path("dir")).size(), 1u) << "the killed run left its temporary";

  ReplaceFileContents(destination, "new", TPermissions::NewFile);

  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
  EXPECT_EQ(ReadFileBytes(destination), "new");
}

// A temporary whose writer is still at work, in another process or in this
// one, is never taken: its writer still commits it.
TEST_F(FileReplaceTest, ATemporaryInUseIsLeftToItsWriter) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go = 0;
    TReplacementFile replacement(destination, TPermissions::NewFile);
    replacement.Stream().WriteBuffer("the other process's", 19);
    if (::write(toParent[1], "r", 1) != 1 || ::read(toChild[0], &go, 1) != 1) ::_exit(2);
    try {
      replacement.Commit();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
  {
    TReplacementFile here(sandbox.Path("dir/file.dat"), TPermissions::NewFile);
    here.Stream().WriteBuffer("this process's", 14);
    ReplaceFileContents(destination, "between them", TPermissions::NewFile);
    EXPECT_EQ(TemporariesIn(sandbox.Path("dir")).size(), 2u) << "both writers' temporaries stay";
    here.Commit();
  }
  EXPECT_EQ(ReadFileBytes(destination), "this process's");
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process could not commit";
  EXPECT_EQ(ReadFileBytes(destination), "the other process's");
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), std::vector<std::string>{"file.dat"});
  for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

// Only temporaries of the destination's own name and of the exact pattern are
// looked at: those of other files, names that merely look alike and links stay.
TEST_F(FileReplaceTest, OnlyTheStaleTemporariesOfTheSameNameAreRemoved) {
  const std::string destination = sandbox.WriteFile("dir/file.dat", "old");
  const std::string outside = sandbox.WriteFile("outside/target", "outside");
  const std::vector<std::string> kept = {
      ".file.dat.0123456789AB.qytmp",  // upper case is no tag of ours
      ".file.dat.0123456789a.qytmp",   // a tag too short
      ".file.dat.0123456789abc.qytmp", // a tag too long
      ".file.dat.b.0123456789ab.qytmp",
      ".file.dat.link12345678.qytmp",
      ".file.dat.zzzzzzzzzzzz.qytmp.x",
      ".other.dat.0123456789ab.qytmp",
      "file.dat.0123456789ab.qytmp",
  };
  for (const std::string& name : kept) {
    if (name.find("link") != std::string::npos) {
      fs::create_symlink(outside, sandbox.Path("dir/" + name));
    } else {
      sandbox.WriteFile("dir/" + name, "someone's");
    }
  }
  sandbox.WriteFile("dir/.file.dat.0123456789ab.qytmp", "stale");
  sandbox.WriteFile("dir/.file.dat.zzzzzzzzzzzz.qytmp", "stale");
  fs::create_directories(sandbox.Path("dir/.file.dat.aaaaaaaaaaaa.qytmp"));

  ReplaceFileContents(destination, "new", TPermissions::NewFile);

  std::vector<std::string> expected = kept;
  expected.push_back(".file.dat.aaaaaaaaaaaa.qytmp");
  expected.push_back("file.dat");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), expected);
  EXPECT_EQ(ReadFileBytes(outside), "outside");
}

// One listing of the folder serves every name in it: the stale temporaries
// of a second file go with that file's first replacement, not with the first
// file's, also when the folder is reached by another path.
TEST_F(FileReplaceTest, EachNamesStaleTemporariesGoWithItsOwnFirstReplacement) {
  sandbox.WriteFile("dir/a.dat", "old");
  sandbox.WriteFile("dir/b.dat", "old");
  sandbox.WriteFile("dir/.a.dat.0123456789ab.qytmp", "stale");
  sandbox.WriteFile("dir/.b.dat.0123456789ab.qytmp", "stale");
  sandbox.WriteFile("dir/.b.dat.zzzzzzzzzzzz.qytmp", "stale");

  ReplaceFileContents(sandbox.Path("dir/a.dat"), "new", TPermissions::NewFile);
  EXPECT_EQ(TemporariesIn(sandbox.Path("dir")),
            (std::vector<std::string>{".b.dat.0123456789ab.qytmp", ".b.dat.zzzzzzzzzzzz.qytmp"}));

  ReplaceFileContents("dir/b.dat", "new", TPermissions::NewFile);
  EXPECT_EQ(FolderEntries(sandbox.Path("dir")), (std::vector<std::string>{"a.dat", "b.dat"}));
  EXPECT_EQ(ReadFileBytes(sandbox.Path("dir/b.dat")), "new");
}

TEST_F(FileReplaceTest, TwoReplacementsOfOneFileUseDifferentNames) {
  const std::string destination = sandbox.Path("file.dat");
  TReplacementFile first(destination, TPermissions::NewFile);
  TReplacementFile second(destination, TPermissions::NewFile);
  EXPECT_NE(first.TempName(), second.TempName());
}

// The mode a file has after a replacement: a replaced one keeps its own; a new
// one (or one replaced as new) has a new file's, with the umask's execute bits
// when its content begins like a program.
struct ModeCase {
  const char* name;
  std::optional<mode_t> existing;  // the destination's mode before; none: no destination
  TPermissions permissions;
  std::string content;
  mode_t umask;
  unsigned expected;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ReplacedModes : public FileReplaceTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReplacedModes, FollowTheDestinationOrTheContent) {
  const ModeCase& c = GetParam();
  const std::string destination = sandbox.Path("file");
  if (c.existing) {
    sandbox.WriteFile("file", "old");
    ASSERT_EQ(::chmod(destination.c_str(), *c.existing), 0);
  }
  const mode_t saved = ::umask(c.umask);
  ReplaceFileContents(destination, c.content, c.permissions);
  ::umask(saved);
  EXPECT_EQ(ModeOf(destination), c.expected);
  EXPECT_EQ(ReadFileBytes(destination), c.content);
}

const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(100, '\0');

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacedModes,
    ::testing::Values(
        ModeCase{"KeptWhenAsked", 0751, TPermissions::KeepDestination, "new", 022, 0751},
        ModeCase{"KeptOnAProgram", 0600, TPermissions::KeepDestination, kElf, 022, 0600},
        ModeCase{"SetIdBitsAreNotKept", 04755, TPermissions::KeepDestination, "new", 022, 0755},
        ModeCase{"NewWhenAskedForNew", 0700, TPermissions::NewFile, "new", 022, 0644},
        ModeCase{"NewWithoutADestination", std::nullopt, TPermissions::KeepDestination, "fresh", 022, 0644},
        ModeCase{"NewElfProgram", std::nullopt, TPermissions::KeepDestination, kElf, 022, 0755},
        ModeCase{"NewScript", std::nullopt, TPermissions::KeepDestination, "#!/bin/sh\necho hi\n", 022, 0755},
        ModeCase{"NewProgramUnderAStrictUmask", std::nullopt, TPermissions::NewFile, kElf, 077, 0700},
        ModeCase{"NewProgramUnderAnOddUmask", std::nullopt, TPermissions::NewFile, kElf, 011, 0766},
        ModeCase{"AlmostAProgram", std::nullopt, TPermissions::NewFile, "\x7f" "EL", 022, 0644},
        ModeCase{"AHashWithoutTheBang", std::nullopt, TPermissions::NewFile, "# text", 022, 0644},
        ModeCase{"EmptyFile", std::nullopt, TPermissions::NewFile, "", 022, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileReplaceTest, AGivenModeIsTheOneTheFileGets) {
  const std::string destination = sandbox.WriteFile("program.New", "old");
  ::chmod(destination.c_str(), 0600);
  TReplacementFile replacement(destination, TPermissions::KeepDestination);
  replacement.Stream().WriteBuffer("new", 3);
  replacement.SetMode(0750);
  replacement.Commit();
  EXPECT_EQ(ModeOf(destination), 0750u);
}

TEST_F(FileReplaceTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
  const std::string destination = sandbox.WriteFile("owned", "old");
  ASSERT_EQ(::chown(destination.c_str(), 4321, 8765), 0);
  ReplaceFileContents(destination, "new", TPermissions::KeepDestination);
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  ReplaceFileContents(destination, "newer", TPermissions::NewFile);
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u) << "a new file is this process's own";
}

TEST_F(FileReplaceTest, DestinationThatCannotBeReplacedRaisesAndStaysAsItWas) {
  fs::create_directories(sandbox.Path("taken/inner"));
  {
    TReplacementFile replacement(sandbox.Path("taken"), TPermissions::NewFile);
    replacement.Stream().WriteBuffer("x", 1);
    EXPECT_THROW(replacement.Commit(), std::system_error);
  }
  EXPECT_TRUE(fs::is_directory(sandbox.Path("taken/inner")));
  EXPECT_EQ(FolderEntries(sandbox.Root().string()), (std::vector<std::string>{"home", "hosts", "taken"}));
}

TEST_F(FileReplaceTest, MissingFolderRaisesAtOnce) {
  try {
    TReplacementFile replacement(sandbox.Path("no/such/file"), TPermissions::NewFile);
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST_F(FileReplaceTest, AFileInTheCurrentFolderIsReplacedThere) {
  sandbox.WriteFile("here.txt", "old");
  ReplaceFileContents("here.txt", "new", TPermissions::NewFile);
  EXPECT_EQ(ReadFileBytes(sandbox.Path("here.txt")), "new");
  EXPECT_EQ(FolderEntries(sandbox.Root().string()), (std::vector<std::string>{"here.txt", "home", "hosts"}));
}

// ---- rewriting in place ----

// A file rewritten in place through a descriptor opened for writing.
struct TInPlace {
  explicit TInPlace(const std::string& path) : fd(platform::OpenFile(path, O_WRONLY)) {}
  platform::TFileDescriptor fd;
};

// New content shorter than the old: the file is cut to it, none of the old
// tail stays; the same file (inode) holds it.
TEST_F(FileReplaceTest, AnInPlaceRewriteCutsTheFileToTheNewContent) {
  const std::string path = sandbox.WriteFile("rewritten.txt", RandomBytes(50000, 1));
  const ino_t inode = test::FactsOf(path).inode;
  for (const std::string& content : {RandomBytes(20000, 2), std::string("short"), std::string()}) {
    SCOPED_TRACE(content.size());
    const std::string old = ReadFileBytes(path);
    TInPlace file(path);
    ASSERT_TRUE(file.fd.IsOpen());
    RewriteInPlace(file.fd.Get(), content, old);
    EXPECT_TRUE(ReadFileBytes(path) == content);
    EXPECT_EQ(test::FactsOf(path).inode, inode);
  }
}

// A write that fails part way (here: a file-size limit below the file's
// size, which the room taken first cannot foresee for a file that does not
// grow) puts the old bytes back: the file is whole and old, never new at its
// head and old behind.
TEST_F(FileReplaceTest, AnInPlaceRewriteThatFailsPartWayPutsTheOldBytesBack) {
  const std::string old = RandomBytes(200000, 3);
  const std::string path = sandbox.WriteFile("rewritten.txt", old);
  TInPlace file(path);
  ASSERT_TRUE(file.fd.IsOpen());
  {
    const test::TFileSizeLimit limit(65536);
    EXPECT_THROW(RewriteInPlace(file.fd.Get(), RandomBytes(150000, 4), old), std::system_error);
  }
  EXPECT_TRUE(ReadFileBytes(path) == old);
}

}  // namespace
}  // namespace qy
