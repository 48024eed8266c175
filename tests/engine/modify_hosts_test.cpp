// ModifyHosts on a hosts file in the sandbox's hosts folder.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/errors.h"
#include "engine_test_support.h"
#include "fixtures/access_override.h"
#include "fixtures/file_facts.h"
#include "fixtures/file_size_limit.h"
#include "updater/engine/hosts_text.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

const TStringList kLogin = {"1.2.3.4|loginhost"};
const TMessages kRewriteStatuses = {Status("Applying changes to Hosts"), Status("Hosts file changed")};

class ModifyHostsTest : public EngineTest {
 protected:
  ModifyHostsTest() : engine(NewEngine()), hosts(sandbox.Path("hosts/hosts")) {}

  std::vector<std::string> HostsFolderEntries() const { return FolderEntries(sandbox.Path("hosts")); }

  std::shared_ptr<GFilesThread> engine;
  std::string hosts;
};

TEST_F(ModifyHostsTest, AddsTheBlockAndRewritesEveryLineTrimmed) {
  WriteFileBytes(hosts, "127.0.0.1\tlocalhost  \r\n  \tfoo b\rar\n\n5.6.7.8 loginhost");
  ::chmod(hosts.c_str(), 0640);

  engine->ModifyHosts(kLogin);

  EXPECT_EQ(ReadFileBytes(hosts),
            "127.0.0.1\tlocalhost\r\nfoo bar\r\n\r\n#5.6.7.8 loginhost\r\n"
            "#-------- Added by QeUpdater --------\r\n1.2.3.4\tloginhost\r\n#-----------------\r\n");
  EXPECT_EQ(window.Messages(), kRewriteStatuses);
  struct stat info {};
  ASSERT_EQ(::stat(hosts.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(HostsFolderEntries(), std::vector<std::string>{"hosts"});
}

TEST_F(ModifyHostsTest, NothingToAddKeepsTheFileByteForByte) {
  const std::string bytes = "  5.6.7.8 loginhost\r\n1.2.3.4 loginhost \rx\n";
  WriteFileBytes(hosts, bytes);
  engine->ModifyHosts(kLogin);
  EXPECT_EQ(ReadFileBytes(hosts), bytes);
  EXPECT_EQ(window.Messages(), TMessages{});
}

TEST_F(ModifyHostsTest, SecondRunWithTheSameEntriesChangesNothing) {
  WriteFileBytes(hosts, "127.0.0.1 localhost\n");
  engine->ModifyHosts({"1.2.3.4|loginhost", "5.6.7.8|gamehost"});
  const std::string afterFirst = ReadFileBytes(hosts);
  window.Clear();

  engine->ModifyHosts({"1.2.3.4|loginhost", "5.6.7.8|gamehost"});

  EXPECT_EQ(ReadFileBytes(hosts), afterFirst);
  EXPECT_EQ(window.Messages(), TMessages{});
}

TEST_F(ModifyHostsTest, NewEntryGetsABlockOfItsOwnAfterTheEarlierOne) {
  WriteFileBytes(hosts, "");
  engine->ModifyHosts(kLogin);
  engine->ModifyHosts({"1.2.3.4|loginhost", "5.6.7.8|gamehost"});
  EXPECT_EQ(ReadFileBytes(hosts),
            "#-------- Added by QeUpdater --------\r\n1.2.3.4\tloginhost\r\n#-----------------\r\n"
            "#-------- Added by QeUpdater --------\r\n5.6.7.8\tgamehost\r\n#-----------------\r\n");
}

TEST_F(ModifyHostsTest, HostsMsnIsTheOneEditedWhenPresent) {
  WriteFileBytes(hosts, "127.0.0.1 localhost\n");
  const std::string msn = sandbox.Path("hosts/hosts.msn");
  WriteFileBytes(msn, "");
  engine->ModifyHosts(kLogin);
  EXPECT_EQ(ReadFileBytes(hosts), "127.0.0.1 localhost\n");
  EXPECT_EQ(ReadFileBytes(msn),
            "#-------- Added by QeUpdater --------\r\n1.2.3.4\tloginhost\r\n#-----------------\r\n");
}

TEST_F(ModifyHostsTest, NoEntriesWritesNothing) {
  WriteFileBytes(hosts, " a b \n");
  engine->ModifyHosts({});
  EXPECT_EQ(ReadFileBytes(hosts), " a b \n");
  EXPECT_EQ(window.Messages(), TMessages{});
}

// An entry that holds a byte below 32 is never applied: the next run's reader
// would stop at it or cut the line, and a rewrite would lose what follows.
struct ControlEntryCase {
  const char* name;
  std::string entry;
};
void PrintTo(const ControlEntryCase& c, std::ostream* os) { *os << c.name; }

class ControlCharacterEntries : public ModifyHostsTest, public ::testing::WithParamInterface<ControlEntryCase> {};

TEST_P(ControlCharacterEntries, AreNotWrittenAndLaterLinesSurviveTheNextRewrite) {
  const std::string block1 = "#-------- Added by QeUpdater --------\r\n1.2.3.4\tloginhost\r\n#-----------------\r\n";
  WriteFileBytes(hosts, "127.0.0.1 localhost\r\n5.6.7.8 evilhost\r\n");

  engine->ModifyHosts({GetParam().entry, "1.2.3.4|loginhost"});

  const std::string afterFirst = "127.0.0.1 localhost\r\n5.6.7.8 evilhost\r\n" + block1;
  EXPECT_EQ(ReadFileBytes(hosts), afterFirst);
  // The user adds a line of their own; the reader of the next run sees every line.
  WriteFileBytes(hosts, ReadFileBytes(hosts) + "9.9.9.9 userhost\r\n");
  EXPECT_EQ(ParseHostsText(ReadFileBytes(hosts)),
            (TStringList{"127.0.0.1 localhost", "5.6.7.8 evilhost", kHostsBlockStart, "1.2.3.4\tloginhost",
                         kHostsBlockEnd, "9.9.9.9 userhost"}));

  engine->ModifyHosts({GetParam().entry, "2.2.2.2|otherhost"});

  EXPECT_EQ(ReadFileBytes(hosts),
            afterFirst + "9.9.9.9 userhost\r\n" +
                "#-------- Added by QeUpdater --------\r\n2.2.2.2\totherhost\r\n#-----------------\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlCharacterEntries,
    ::testing::Values(ControlEntryCase{"CtrlZBeforeTheAddress", "x|\x1a" "6.6.6.6|evilhost"},
                      ControlEntryCase{"CtrlZInsideTheHost", "6.6.6.6|evil\x1ahost"},
                      ControlEntryCase{"CarriageReturnInTheHost", "6.6.6.6|evilhost\rinjected"},
                      ControlEntryCase{"TabInTheAddress", "6.6.6.6\t1.1.1.1|evilhost"},
                      ControlEntryCase{"NulInTheAddress", std::string("6.6.6.6\0|evilhost", 17)},
                      ControlEntryCase{"EscapeInTheHost", "6.6.6.6|\x1b[2Jevilhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every failure leaves the hosts file with its old bytes and nothing beside it.
class ModifyHostsFailure : public ModifyHostsTest {
 protected:
  void ExpectUntouched() {
    EXPECT_EQ(ReadFileBytes(hosts), kOld);
    EXPECT_EQ(HostsFolderEntries(), std::vector<std::string>{"hosts"});
  }
  const std::string kOld = "127.0.0.1 localhost\n5.6.7.8 loginhost\n";
};

TEST_F(ModifyHostsFailure, MissingHostsFileRaisesTheIoError) {
  ExpectErrorText<EInOutError>([&] { engine->ModifyHosts(kLogin); }, "I/O error 2");
  EXPECT_EQ(window.Messages(), TMessages{});
}

TEST_F(ModifyHostsFailure, AbsentHostsSectionRaisesTheListIndexError) {
  WriteFileBytes(hosts, kOld);
  EXPECT_THROW(engine->ModifyHosts({"FAIL"}), EListError);
  ExpectUntouched();
}

TEST_F(ModifyHostsFailure, ReadOnlyHostsFileRaisesTheIoErrorBeforeAnyStatus) {
  WriteFileBytes(hosts, kOld);
  ::chmod(hosts.c_str(), 0444);
  ExpectErrorText<EInOutError>([&] { engine->ModifyHosts(kLogin); }, "I/O error 13");
  EXPECT_EQ(window.Messages(), TMessages{});
  ExpectUntouched();
}

// A hosts file that is a link is read through it, but never written through
// it: the rewrite is refused as for a file that cannot be opened for writing.
TEST_F(ModifyHostsFailure, AHostsFileThatIsALinkIsNeverWrittenThrough) {
  const std::string target = sandbox.WriteFile("elsewhere/hosts", kOld);
  fs::create_symlink(target, hosts);
  ExpectErrorText<EInOutError>([&] { engine->ModifyHosts(kLogin); }, "I/O error 40");  // ELOOP
  EXPECT_EQ(ReadFileBytes(target), kOld);
  EXPECT_TRUE(fs::is_symlink(hosts));
  EXPECT_EQ(window.Messages(), TMessages{});
}

TEST_F(ModifyHostsFailure, WriteThatFailsAfterTheFirstStatusKeepsTheOldFile) {
  WriteFileBytes(hosts, kOld);
  {
    // Files of this process may not grow beyond a few bytes: the rewrite fails.
    const TFileSizeLimit limit(16);
    ExpectErrorText<EInOutError>([&] { engine->ModifyHosts(kLogin); }, "I/O error 27");  // EFBIG
  }
  EXPECT_EQ(window.Messages(), TMessages{Status("Applying changes to Hosts")});
  ExpectUntouched();
}

// ---- a hosts file that cannot be replaced beside itself ----

const std::string kOldHosts = "127.0.0.1 localhost\n5.6.7.8 loginhost\n";
const std::string kNewHosts =
    "127.0.0.1 localhost\r\n#5.6.7.8 loginhost\r\n"
    "#-------- Added by QeUpdater --------\r\n1.2.3.4\tloginhost\r\n#-----------------\r\n";

// How a folder comes to refuse a new file beside the hosts file while the
// file itself stays writable; each case undoes itself when it ends.
struct RefusingFolderCase {
  const char* name;
  // Makes the folder refuse; false (with the reason) when this system cannot.
  std::function<bool(const std::string& folder, std::string& why)> refuse;
  std::function<void(const std::string& folder)> undo;
};
void PrintTo(const RefusingFolderCase& c, std::ostream* os) { *os << c.name; }

class RefusingFolders : public ModifyHostsTest, public ::testing::WithParamInterface<RefusingFolderCase> {
 protected:
  void SetUp() override {
    WriteFileBytes(hosts, kOldHosts);
    std::string why;
    refused_ = GetParam().refuse(folder_, why);
    if (!refused_) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (refused_) GetParam().undo(folder_);
  }

 private:
  const std::string folder_ = sandbox.Path("hosts");
  bool refused_ = false;
};

// The usual way to let an updater that is no administrator edit the hosts
// file: the file is writable, its folder is not. The file is rewritten in
// place through its own descriptor, and keeps owner, group and mode.
TEST_P(RefusingFolders, HostsFileIsRewrittenInPlace) {
  ::chmod(hosts.c_str(), 0646);
  const FileFacts before = FactsOf(hosts);
  {
    const TWithoutAccessOverride asAnyUser;
    ASSERT_TRUE(asAnyUser.Dropped());
    EXPECT_NO_THROW(engine->ModifyHosts(kLogin));
  }

  EXPECT_EQ(ReadFileBytes(hosts), kNewHosts);
  EXPECT_EQ(window.Messages(), kRewriteStatuses);
  const FileFacts after = FactsOf(hosts);
  EXPECT_EQ(after.inode, before.inode) << "the same file, rewritten";
  EXPECT_EQ(after.mode, 0646u);
  EXPECT_EQ(HostsFolderEntries(), std::vector<std::string>{"hosts"});
}

// The in-place rewrite takes its room first: a disk that refuses it leaves
// the old bytes, after the first status as any failed write.
TEST_P(RefusingFolders, InPlaceRewriteThatFailsKeepsTheOldBytes) {
  {
    const TWithoutAccessOverride asAnyUser;
    ASSERT_TRUE(asAnyUser.Dropped());
    const TFileSizeLimit limit(kOldHosts.size() + 4);
    ExpectErrorText<EInOutError>([&] { engine->ModifyHosts(kLogin); }, "I/O error 27");
  }
  EXPECT_EQ(ReadFileBytes(hosts), kOldHosts);
  EXPECT_EQ(window.Messages(), TMessages{Status("Applying changes to Hosts")});
  EXPECT_EQ(HostsFolderEntries(), std::vector<std::string>{"hosts"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusingFolders,
    ::testing::Values(
        RefusingFolderCase{"ReadOnlyFolder",
                           [](const std::string& folder, std::string&) {
                             return ::chmod(folder.c_str(), 0555) == 0;
                           },
                           [](const std::string& folder) { ::chmod(folder.c_str(), 0755); }},
        RefusingFolderCase{"ImmutableFolder",
                           [](const std::string& folder, std::string& why) {
                             why = "chattr +i is not available here";
                             return RunTool({"chattr", "+i", folder}).status == 0;
                           },
                           [](const std::string& folder) { RunTool({"chattr", "-i", folder}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A hosts file that is a mount point of its own (as containers provide it):
// the rename over it is refused, and the file is rewritten in place. The case
// runs in a mount namespace of its own thread, and is skipped where this
// process may not make one.
TEST_F(ModifyHostsTest, HostsFileThatIsABindMountIsRewrittenInPlace) {
  const std::string source = sandbox.WriteFile("mounted/hosts", kOldHosts);
  WriteFileBytes(hosts, "the file under the mount point\n");
  std::string skipped;
  std::thread inOwnNamespace([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), hosts.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      skipped = std::string("cannot bind-mount here: ") + std::strerror(errno);
      return;
    }
    EXPECT_NO_THROW(engine->ModifyHosts(kLogin));
    EXPECT_EQ(ReadFileBytes(hosts), kNewHosts);
    EXPECT_EQ(HostsFolderEntries(), std::vector<std::string>{"hosts"});
  });
  inOwnNamespace.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;

  EXPECT_EQ(ReadFileBytes(source), kNewHosts);
  EXPECT_EQ(ReadFileBytes(hosts), "the file under the mount point\n");
  EXPECT_EQ(window.Messages(), kRewriteStatuses);
}

// A replaced hosts file keeps its owner and group as well as its mode.
TEST_F(ModifyHostsTest, ReplacedHostsFileKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
  WriteFileBytes(hosts, kOldHosts);
  ASSERT_EQ(::chown(hosts.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(hosts.c_str(), 0604), 0);
  const FileFacts before = FactsOf(hosts);

  engine->ModifyHosts(kLogin);

  EXPECT_EQ(ReadFileBytes(hosts), kNewHosts);
  const FileFacts after = FactsOf(hosts);
  EXPECT_NE(after.inode, before.inode) << "replaced, not rewritten";
  EXPECT_EQ(after.owner, 1234u);
  EXPECT_EQ(after.group, 5678u);
  EXPECT_EQ(after.mode, 0604u);
}

// Temporaries that killed runs left beside the hosts file go with the next
// rewrite; a link that merely looks like one is neither followed nor taken.
TEST_F(ModifyHostsTest, StaleTemporariesBesideTheHostsFileAreRemoved) {
  WriteFileBytes(hosts, kOldHosts);
  WriteFileBytes(sandbox.Path("hosts/.hosts.0123456789ab.qytmp"), "half a hosts file");
  WriteFileBytes(sandbox.Path("hosts/.hosts.zyxwvutsrqpo.qytmp"), "another half");
  const std::string outside = sandbox.WriteFile("outside/target", "not a hosts file");
  fs::create_symlink(outside, sandbox.Path("hosts/.hosts.aaaaaaaaaaaa.qytmp"));

  engine->ModifyHosts(kLogin);

  EXPECT_EQ(ReadFileBytes(hosts), kNewHosts);
  EXPECT_EQ(HostsFolderEntries(), (std::vector<std::string>{".hosts.aaaaaaaaaaaa.qytmp", "hosts"}));
  EXPECT_EQ(ReadFileBytes(outside), "not a hosts file");
}

}  // namespace
}  // namespace qy
