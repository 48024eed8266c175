/*
 * Checks that HostsFolder follows QY_HOSTS_DIR. When the variable is unset or empty, the result is
 * /etc; otherwise it is the value with trailing slashes dropped, though a lone "/" stays. Each
 * table row runs as its own test, with the variable set only while that test runs.
 */
#include "platform/hosts_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/scoped_variable.h"

namespace qy::platform {
namespace {

struct FolderCase {
  const char* variable;  // nullptr: not set
  const char* folder;
};
// Its case in a test's name and messages.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << (c.variable ? c.variable : "(not set)") << " -> " << c.folder; }

class HostsFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(HostsFolders, FollowTheVariable) {
  const test::ScopedVariable variable("QY_HOSTS_DIR", GetParam().variable);
  EXPECT_EQ(HostsFolder(), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Table, HostsFolders,
                         ::testing::Values(FolderCase{nullptr, "/etc"}, FolderCase{"", "/etc"},
                                           FolderCase{"/tmp/hosts", "/tmp/hosts"},
                                           FolderCase{"/tmp/hosts//", "/tmp/hosts"}, FolderCase{"/", "/"}));

}  // namespace
}  // namespace qy::platform
