/*
 * Tests TRegistry, a key/value store that keeps each backslash-separated key as one file in a
 * registry folder under the configuration directory. Its name is percent-escaped, and each parent
 * key gets its own empty file. Every read and write goes to the file. A write builds a new file
 * and moves it over the old one, so separate TRegistry objects see each other's changes. The tests
 * check the escaping of names and values, decimal integers, refusal of empty key names, unsafe
 * paths, links, pipes and oversized files, and that a failed write leaves the key as it was.
 * OpenKey must succeed before any value call.
 */
#include "common/registry_store.h"

#include "common/errors.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "fixtures/file_facts.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {
using test::ReadFileBytes;

using test::EverythingBelow;
using test::TFileSizeLimit;
using test::ModeOf;
using test::Sandbox;
using test::SandboxTest;
namespace fs = std::filesystem;

const char* const kKey = "Software\\QeUpdater";

class RegistryStoreTest : public SandboxTest {
 protected:
  std::string StoreFolder() const { return sandbox.Path("home/.config/QyUpdate/registry"); }
  // The backslash of a key path is stored as %5C, so the whole path becomes a single file name.
  std::string KeyFile() const { return StoreFolder() + "/Software%5CQeUpdater"; }
};

TEST_F(RegistryStoreTest, FirstOpenMakesTheKeysEmptyAndPrivate) {
  TRegistry registry;
  // Without the create flag, opening a key that doesn't exist fails and makes nothing.
  EXPECT_FALSE(registry.OpenKey(kKey, false));
  ASSERT_TRUE(registry.OpenKey(kKey, true));

  EXPECT_FALSE(registry.ValueExists("Installed"));
  // A missing value reads as an empty string, not an error.
  EXPECT_EQ(registry.ReadString("Installed"), "");
  EXPECT_EQ(ReadFileBytes(KeyFile()), "");
  // Creating a key also creates an empty file for each key above it, so "Software" can be opened
  // on its own afterwards.
  EXPECT_EQ(ReadFileBytes(StoreFolder() + "/Software"), "");
  // The store folder is readable only by its owner.
  EXPECT_EQ(ModeOf(StoreFolder()), 0700u);

  TRegistry again;
  EXPECT_TRUE(again.OpenKey(kKey, false));
  EXPECT_TRUE(again.OpenKey("Software", false));
}

TEST_F(RegistryStoreTest, ValuesAreSharedByEveryOpenOfTheKey) {
  TRegistry writer;
  ASSERT_TRUE(writer.OpenKey(kKey, true));
  writer.WriteString("Installed", "true");
  writer.WriteInteger("SelectedMirrorId", 2);
  writer.WriteInteger("CurrentRevision", -7);
  writer.WriteString("Installed", "false");  // a second write replaces the first

  TRegistry reader;
  // A leading backslash names the same key as without it.
  ASSERT_TRUE(reader.OpenKey("\\Software\\QeUpdater", false));
  EXPECT_EQ(reader.ReadString("Installed"), "false");
  // Integers are stored as decimal text, so ReadString gives "2".
  EXPECT_EQ(reader.ReadString("SelectedMirrorId"), "2");
  EXPECT_EQ(reader.ReadInteger("CurrentRevision", 0), -7);
  EXPECT_FALSE(reader.ValueExists("CreateBackup"));

  TRegistry other;
  // A different key has its own file and sees none of the other key's values.
  ASSERT_TRUE(other.OpenKey("Software\\OtherUpdater", true));
  EXPECT_FALSE(other.ValueExists("Installed"));
}

TEST_F(RegistryStoreTest, AnyBytesRoundTripInNamesAndValues) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"", "the unnamed value"},
      {"a=b", "c=d=e"},
      {"line\nbreak", "first\nsecond\r\nthird\n"},
      {"back\\slash", "\\\\n \\= \\x41"},
      {std::string("nul\0byte", 8), std::string("\0\x01\x1f\x7f", 4)},
      {"high", "\xc3\xa4\xff\x80"},
      {"empty", ""},
      {"spaces ", "  both ends  "},
  };
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    // The names and values include an empty name, '=', newlines, backslashes, a NUL byte, bytes
    // above 0x7f and spaces at both ends. Each must come back exactly.
    for (const auto& [name, value] : values) registry.WriteString(name, value);
  }
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  for (const auto& [name, value] : values) {
    EXPECT_TRUE(registry.ValueExists(name)) << name;
    EXPECT_EQ(registry.ReadString(name), value) << name;
  }
  // One line a value: nothing in a value can start a line of its own.
  const std::string text = ReadFileBytes(KeyFile());
  // The eight values give exactly eight line feeds and no NUL byte, so newlines and NULs inside
  // values are escaped in the file.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(values.size()));
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

struct IntegerCase {
  const char* stored;  // nullptr: no value
  std::int32_t read;
};
// Its case in a test's name and messages.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << (c.stored ? "\"" + std::string(c.stored) + "\"" : std::string("(no value)")) << " -> " << c.read; }

class RegistryIntegers : public RegistryStoreTest,
                         public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(RegistryIntegers, ReadAsDecimalOrTheCallersDefault) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  if (GetParam().stored) registry.WriteString("SelectedMirrorId", GetParam().stored);
  EXPECT_EQ(registry.ReadInteger("SelectedMirrorId", -1), GetParam().read);
}

// The default -1 comes back for a missing value, empty text, any sign or space out of place, hex,
// fractions, words and anything outside int32. "2147483648" does not wrap; it gives the default. A
// '+' sign and leading zeros are accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryIntegers,
    ::testing::Values(IntegerCase{nullptr, -1}, IntegerCase{"3", 3}, IntegerCase{"0", 0},
                      IntegerCase{"-1", -1}, IntegerCase{"-25", -25}, IntegerCase{"+4", 4},
                      IntegerCase{"007", 7}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", -2147483647 - 1}, IntegerCase{"2147483648", -1},
                      IntegerCase{"-2147483649", -1}, IntegerCase{"", -1}, IntegerCase{"abc", -1},
                      IntegerCase{"12abc", -1}, IntegerCase{" 5", -1}, IntegerCase{"5 ", -1},
                      IntegerCase{"+-5", -1}, IntegerCase{"-", -1}, IntegerCase{"+", -1},
                      IntegerCase{"$1A", -1}, IntegerCase{"0x10", -1}, IntegerCase{"1.5", -1},
                      IntegerCase{"true", -1}));

TEST_F(RegistryStoreTest, WritesReplaceTheKeyAndLeaveNoTemporaries) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  ::chmod(KeyFile().c_str(), 0640);
  // The key file was set to 0640 just before this, to check that the mode survives the rewrite.
  struct stat before {};
  ASSERT_EQ(::stat(KeyFile().c_str(), &before), 0);
  registry.WriteString("Installed", "true");
  struct stat after {};
  ASSERT_EQ(::stat(KeyFile().c_str(), &after), 0);
  // The new file was made while the old one still stood: another inode.
  EXPECT_NE(after.st_ino, before.st_ino) << "rewritten in place instead of replaced";
  registry.WriteString("CreateBackup", "1");

  // The replacement keeps the old file's 0640 mode instead of taking the folder's 0700.
  EXPECT_EQ(ModeOf(KeyFile()), 0640u);
  // After two writes the tree holds only the store's own folders and key files, plus the sandbox's
  // "hosts" file, with no leftover temporaries.
  EXPECT_EQ(EverythingBelow(sandbox.Root()),
            (std::vector<std::string>{"home", "home/.config", "home/.config/QyUpdate",
                                      "home/.config/QyUpdate/registry",
                                      "home/.config/QyUpdate/registry/Software",
                                      "home/.config/QyUpdate/registry/Software%5CQeUpdater", "hosts"}));
  // Lines are sorted by name: "CreateBackup" was written after "Installed" but comes first.
  EXPECT_EQ(ReadFileBytes(KeyFile()), "CreateBackup=1\nInstalled=true\n");
}

TEST_F(RegistryStoreTest, AWriteKeepsWhatAnotherProgramWroteMeanwhile) {
  TRegistry first;
  TRegistry second;
  ASSERT_TRUE(first.OpenKey(kKey, true));
  ASSERT_TRUE(second.OpenKey(kKey, true));
  first.WriteString("CurrentRevision", "12");
  second.WriteString("CreateBackup", "1");
  // Each call reads the file again, so the first object sees the value the second one wrote.
  EXPECT_EQ(first.ReadString("CurrentRevision"), "12");
  EXPECT_EQ(first.ReadString("CreateBackup"), "1");
}

TEST_F(RegistryStoreTest, KeyNamesNeverLeadOutOfTheStore) {
  const std::vector<std::string> keys = {
      "..\\..\\..\\escaped", "Software\\..", "Software\\../../../escaped", "/tmp/escaped",
      "Software\\a/b", ".hidden", "..", ".", "Software\\%2E%2E", std::string("nul\0byte", 8)};
  // Every key in the list, including "..", "/" paths and a NUL byte, must open, store a value and
  // read it back.
  for (const std::string& key : keys) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(key, true)) << key;
    registry.WriteString("Value", key);
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKey(key, false)) << key;
    EXPECT_EQ(reader.ReadString("Value"), key);
  }
  // Every key is a plain file directly in the store folder, none hidden.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.Root())) {
    if (!entry.is_regular_file()) continue;
    // Nothing leaves the store folder: every regular file sits directly in it.
    EXPECT_EQ(entry.path().parent_path(), fs::path(StoreFolder())) << entry.path();
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    files.insert(entry.path().filename().string());
  }
  // Each key above had its own file, besides "Software" and the keys above them.
  EXPECT_GE(files.size(), keys.size());
  // The leading '.' becomes %2E and every backslash %5C, so "..\..\..\escaped" is one plain file
  // name.
  EXPECT_TRUE(files.contains("%2E.%5C..%5C..%5Cescaped"));
  // A '/' inside a key name is escaped as %2F, so it never makes a subfolder.
  EXPECT_TRUE(files.contains("Software%5Ca%2Fb"));
}

TEST_F(RegistryStoreTest, EmptyNamesInTheKeyPathAreRefused) {
  // Empty names, whether at the start, at the end or between two backslashes, are refused.
  for (const std::string key : {"", "\\", "Software\\", "Software\\\\QeUpdater", "\\\\Software"}) {
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(key, true)) << key;
    // A refused OpenKey leaves no key open, so a value call raises std::logic_error instead of
    // writing anywhere.
    EXPECT_THROW(registry.WriteString("Installed", "true"), std::logic_error) << key;
  }
  // Even "Software\" makes no parent file: refusal comes before anything is created.
  EXPECT_FALSE(Sandbox::Exists(StoreFolder() + "/Software"));
}

// A link or a pipe at a key's name holds no values and is never followed; the
// next write puts a regular file in its place, so the values are kept from
// then on. A folder at the name cannot be replaced: the key does not open.
TEST_F(RegistryStoreTest, AKeyFileThatIsALinkOrAPipeIsReplacedByTheNextWrite) {
  const std::string elsewhere = sandbox.WriteFile("elsewhere", "Installed=true\n");
  const std::vector<std::pair<const char*, std::function<void()>>> planted = {
      {"link to a key", [&] { fs::create_symlink(elsewhere, KeyFile()); }},
      {"dangling link", [&] { fs::create_symlink(sandbox.Path("nothing"), KeyFile()); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(KeyFile().c_str(), 0600), 0); }},
  };
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    fs::create_directories(StoreFolder());
    fs::remove(KeyFile());
    plant();
    TRegistry registry;
    // Only a regular file at the key's name counts as an existing key.
    EXPECT_FALSE(registry.OpenKey(kKey, false)) << "only a regular file is a key that exists";
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    EXPECT_FALSE(registry.ValueExists("Installed"));
    registry.WriteString("SelectedMirrorId", "2");
    registry.WriteString("CurrentRevision", "7");

    // symlink_status checks the file itself, not a link's target: the write left a regular file at
    // the key's name.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(KeyFile())));
    EXPECT_EQ(ReadFileBytes(KeyFile()), "CurrentRevision=7\nSelectedMirrorId=2\n");
    TRegistry again;
    ASSERT_TRUE(again.OpenKey(kKey, false));
    EXPECT_EQ(again.ReadString("SelectedMirrorId"), "2");
    // The file the link pointed at keeps its content.
    EXPECT_EQ(ReadFileBytes(elsewhere), "Installed=true\n");
    // The dangling link's target was never created.
    EXPECT_FALSE(Sandbox::Exists(sandbox.Path("nothing")));
  }

  fs::remove(KeyFile());
  fs::create_directories(KeyFile());
  TRegistry registry;
  // A folder at the key's name can't be replaced, so even the create flag can't open the key.
  EXPECT_FALSE(registry.OpenKey(kKey, true));
}

// A key file too large to be read is never taken for an empty one: reads and
// writes raise with its name, and its values stay.
TEST_F(RegistryStoreTest, AKeyFileTooLargeToReadIsRefusedByNameAndKept) {
  // Just over 1 MiB: beyond what the store will read.
  const std::string large = "Installed=true\nNotes=" + std::string(1024 * 1024, 'x') + "\n";
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  sandbox.WriteFile("home/.config/QyUpdate/registry/Software%5CQeUpdater", large);
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"ValueExists", [&] { registry.ValueExists("Installed"); }},
      {"ReadString", [&] { registry.ReadString("Installed"); }},
      {"ReadInteger", [&] { registry.ReadInteger("CurrentRevision", 0); }},
      {"WriteString", [&] { registry.WriteString("CurrentRevision", "5"); }},
  };
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    try {
      use();
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      // Each error must quote the key file's full path.
      EXPECT_NE(std::string(e.what()).find("\"" + KeyFile() + "\""), std::string::npos) << e.what();
    }
  }
  // Even the failed WriteString leaves the large file unchanged.
  EXPECT_TRUE(ReadFileBytes(KeyFile()) == large);
}

TEST_F(RegistryStoreTest, DamagedKeysReadAsEmpty) {
  // Any flaw anywhere in the file, including a bad line after a good one, makes the whole key read
  // as empty, so no value is read from a half-parsed file.
  const std::vector<std::string> damaged = {
      "Installed=true",             // no final line feed
      "Installed\n",                // no "="
      "Installed=tr\\que\n",        // unknown escape
      "Installed=\\x4\n",           // short hex escape
      "Installed=true\nbroken\\\n",  // a damaged line after a good one
  };
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  for (const std::string& text : damaged) {
    sandbox.WriteFile("home/.config/QyUpdate/registry/Software%5CQeUpdater", text);
    EXPECT_FALSE(registry.ValueExists("Installed")) << text.substr(0, 40);
    EXPECT_EQ(registry.ReadInteger("Installed", 9), 9);
  }
  sandbox.WriteFile("home/.config/QyUpdate/registry/Software%5CQeUpdater",
                    "Installed=tr\\=ue\\x21\n");
  // Valid escapes are decoded: "\=" gives '=' and "\x21" gives '!'.
  EXPECT_EQ(registry.ReadString("Installed"), "tr=ue!");
}

TEST_F(RegistryStoreTest, AKeyTooLargeToReadBackIsNotWritten) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteString("Installed", "true");
  // A value that would push the key past the readable size is refused before writing, and the
  // earlier values stay.
  EXPECT_THROW(registry.WriteString("Big", std::string(1024 * 1024, 'x')), std::system_error);
  EXPECT_EQ(registry.ReadString("Installed"), "true");
  EXPECT_FALSE(registry.ValueExists("Big"));
}

TEST_F(RegistryStoreTest, TheStoreFollowsTheConfigurationFolder) {
  ::setenv("XDG_CONFIG_HOME", sandbox.Path("elsewhere/config").c_str(), 1);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteString("Installed", "true");
  // An absolute XDG_CONFIG_HOME takes the store's place instead of home/.config.
  EXPECT_EQ(ReadFileBytes(sandbox.Path("elsewhere/config/QyUpdate/registry/Software%5CQeUpdater")),
            "Installed=true\n");

  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  // The same object, opened again, follows the changed variable. A relative value is ignored, so
  // the store falls back to home/.config and no "relative" folder is made.
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteString("Installed", "false");
  EXPECT_EQ(ReadFileBytes(KeyFile()), "Installed=false\n");
  EXPECT_FALSE(Sandbox::Exists(sandbox.Path("relative")));
}

TEST_F(RegistryStoreTest, AKeyThatCannotBeWrittenRaisesAndStaysAsItWas) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteString("Installed", "true");
  {
    // With a 64-byte file size cap the new key file can't be written in full.
    TFileSizeLimit limit(64);
    EXPECT_THROW(registry.WriteString("RunCustom", std::string(1000, 'x')), EWriteError);
  }
  EXPECT_EQ(ReadFileBytes(KeyFile()), "Installed=true\n");
  // The failed write leaves no temporary file behind in the store folder.
  EXPECT_EQ(EverythingBelow(StoreFolder()),
            (std::vector<std::string>{"Software", "Software%5CQeUpdater"}));
}

}  // namespace
}  // namespace qy
