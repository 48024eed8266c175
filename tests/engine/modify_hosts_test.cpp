// ModifyHosts on a hosts file in the sandbox's hosts folder.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/errors.h"
#include "engine_test_support.h"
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

  std::unique_ptr<GFilesThread> engine;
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
  try {
    engine->ModifyHosts(kLogin);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "I/O error 2");
  }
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
  try {
    engine->ModifyHosts(kLogin);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "I/O error 13");
  }
  EXPECT_EQ(window.Messages(), TMessages{});
  ExpectUntouched();
}

TEST_F(ModifyHostsFailure, FolderThatRefusesTheTemporaryFileRaisesTheIoError) {
  WriteFileBytes(hosts, kOld);
  const std::string folder = sandbox.Path("hosts");
  if (RunTool({"chattr", "+i", folder}).status != 0) GTEST_SKIP() << "chattr +i is not available here";
  EXPECT_THROW(engine->ModifyHosts(kLogin), EInOutError);
  RunTool({"chattr", "-i", folder});
  EXPECT_EQ(window.Messages(), TMessages{});
  ExpectUntouched();
}

TEST_F(ModifyHostsFailure, WriteThatFailsAfterTheFirstStatusKeepsTheOldFile) {
  WriteFileBytes(hosts, kOld);
  // Files of this process may not grow beyond a few bytes: the rewrite fails.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = saved;
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  try {
    engine->ModifyHosts(kLogin);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "I/O error 27");  // EFBIG
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(window.Messages(), TMessages{Status("Applying changes to Hosts")});
  ExpectUntouched();
}

}  // namespace
}  // namespace qy
