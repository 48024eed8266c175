// A folder's entries, and whether it holds a folder, on real folders.
#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"

namespace qy::platform {
namespace {

namespace fs = std::filesystem;

// Every test starts from a sandbox folder "target" that holds file.txt; the folder links in the
// tests lead to it.
class FolderListingTest : public test::SandboxTest {
 protected:
  FolderListingTest() {
    fs::create_directories(sandbox.Path("target"));
    sandbox.WriteFile("target/file.txt", "a file");
  }
  // This is the acceptance test handed to HasSubfolder: a name that starts with a dot counts as
  // hidden and is refused.
  static bool Visible(const std::string& name) { return name.front() != '.'; }
};

// The five entries are a folder, a file, a link to a folder, a link to a file and a link to
// nothing. The expectations are checked by position, so the listing must come back in name order,
// a to e.
TEST_F(FolderListingTest, EntriesTellWhatTheyAreAndWhatTheirLinksLeadTo) {
  sandbox.WriteFile("list/b.txt", "b");
  fs::create_directories(sandbox.Path("list/a"));
  fs::create_directory_symlink(sandbox.Path("target"), sandbox.Path("list/c-folder-link"));
  fs::create_symlink(sandbox.Path("target/file.txt"), sandbox.Path("list/d-file-link"));
  fs::create_symlink(sandbox.Path("nowhere"), sandbox.Path("list/e-dangling"));

  const auto entries = ListFolder(sandbox.Path("list"));
  ASSERT_TRUE(entries);
  struct TExpected {
    const char* name;
    bool isLink, isFolder, leadsToFolder, isRegularFile;
  };
  // IsFolder looks at the entry itself, so a link is never a folder. LeadsToFolder and
  // IsRegularFile follow links: d-file-link counts as a regular file, and the dangling link leads
  // to neither, so both are false for it.
  const std::vector<TExpected> expected = {{"a", false, true, true, false},
                                           {"b.txt", false, false, false, true},
                                           {"c-folder-link", true, false, true, false},
                                           {"d-file-link", true, false, false, true},
                                           {"e-dangling", true, false, false, false}};
  ASSERT_EQ(entries->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TFolderEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.Name, expected[i].name);
    EXPECT_EQ(entry.IsLink, expected[i].isLink) << entry.Name;
    EXPECT_EQ(entry.IsFolder, expected[i].isFolder) << entry.Name;
    EXPECT_EQ(entry.LeadsToFolder, expected[i].leadsToFolder) << entry.Name;
    EXPECT_EQ(entry.IsRegularFile, expected[i].isRegularFile) << entry.Name;
  }
  // A missing folder yields a result that tests false, not a listing.
  EXPECT_FALSE(ListFolder(sandbox.Path("missing")));
}

TEST_F(FolderListingTest, HasSubfolderCountsOnlyRealFoldersThatAreAccepted) {
  struct TCase {
    const char* what;
    std::vector<const char*> folders;
    bool linkToFolder;
    bool expected;
  };
  // A link to a folder alone gives false, so links are not counted. A hidden folder alone gives
  // false because Visible refuses it. The last case is true only because "shown" is accepted.
  const std::vector<TCase> cases = {
      {"files only", {}, false, false},
      {"a link to a folder", {}, true, false},
      {"a hidden folder", {".hidden"}, false, false},
      {"a visible folder", {"shown"}, false, true},
      {"hidden and visible", {".hidden", "shown"}, true, true},
  };
  for (const TCase& c : cases) {
    // Each case gets a folder named after its description, such as "case-files only", so cases
    // never see each other's subfolders. Every folder also holds a file, which must never count.
    const std::string folder = sandbox.Path(std::string("case-") + c.what);
    fs::create_directories(folder);
    sandbox.WriteFile(std::string("case-") + c.what + "/file.txt", "x");
    for (const char* sub : c.folders) fs::create_directories(folder + "/" + sub);
    if (c.linkToFolder) fs::create_directory_symlink(sandbox.Path("target"), folder + "/link");
    EXPECT_EQ(HasSubfolder(folder, Visible), c.expected) << c.what;
  }
  // A missing folder reports no subfolder instead of throwing.
  EXPECT_FALSE(HasSubfolder(sandbox.Path("missing"), Visible));
}

}  // namespace
}  // namespace qy::platform
