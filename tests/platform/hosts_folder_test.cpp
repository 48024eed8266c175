#include "platform/hosts_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace qy::platform {
namespace {

// Sets QY_HOSTS_DIR for one test and puts the old value back afterwards.
class HostsDirVariable {
 public:
  explicit HostsDirVariable(const char* value) {
    if (const char* old = std::getenv("QY_HOSTS_DIR")) saved_ = old;
    if (value) ::setenv("QY_HOSTS_DIR", value, 1);
    else ::unsetenv("QY_HOSTS_DIR");
  }
  ~HostsDirVariable() {
    if (saved_) ::setenv("QY_HOSTS_DIR", saved_->c_str(), 1);
    else ::unsetenv("QY_HOSTS_DIR");
  }

 private:
  std::optional<std::string> saved_;
};

struct FolderCase {
  const char* variable;  // nullptr: not set
  const char* folder;
};

class HostsFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(HostsFolders, FollowTheVariable) {
  HostsDirVariable variable(GetParam().variable);
  EXPECT_EQ(HostsFolder(), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Table, HostsFolders,
                         ::testing::Values(FolderCase{nullptr, "/etc"}, FolderCase{"", "/etc"},
                                           FolderCase{"/tmp/hosts", "/tmp/hosts"},
                                           FolderCase{"/tmp/hosts//", "/tmp/hosts"}, FolderCase{"/", "/"}));

}  // namespace
}  // namespace qy::platform
