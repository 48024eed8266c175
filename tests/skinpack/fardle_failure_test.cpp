// Fardle runs that stop at a failing file operation: the exit status, the
// report on standard error, and what stays in the output folder.
#include <sys/stat.h>
#include <algorithm>

#include "fardle_harness.h"
#include "fixtures/sandbox.h"

namespace qy::test {
namespace {

// Builds input folders from copies of the sample skin, and finds their pictures in the order the
// packer takes them.
class FardleFailureTest : public SandboxTest {
 protected:
  // A copy of the sample skin, without the named files.
  fs::path SkinWithout(const std::set<std::string>& missing) {
    const fs::path in = sandbox.Root() / "in";
    fs::create_directories(in);
    for (const auto& entry : fs::directory_iterator(kSampleSkin)) {
      const std::string name = entry.path().filename().string();
      // Each entry of the sample skin is copied with copy_file, except the names in the set.
      if (!missing.count(name)) fs::copy_file(entry.path(), in / name);
    }
    return in;
  }

  std::vector<std::string> SkinPictures(const fs::path& in) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(in)) {
      const std::string name = entry.path().filename().string();
      // Pictures are the .bmp files other than preview.bmp, so front() of the result is the first
      // compressed copy Fardle tries to write.
      if (name.ends_with(".bmp") && name != "preview.bmp") names.insert(name);
    }
    return InListingOrder(in, names);
  }

  fs::path Out() { return sandbox.Root() / "out"; }
};

// The line Fardle writes on standard error when a file it must read cannot be opened.
std::string OpenErrorReport(const fs::path& file) {
  return "Exception EFOpenError: Cannot open file \"" + file.string() +
         "\". No such file or directory\n";
}

// With no input folder and no output folder the run ends with status 0 and no report, and the
// snapshot shows that nothing was created under the sandbox.
TEST_F(FardleFailureTest, NeitherFolderExistsDoesNothing) {
  const auto before = Snapshot(sandbox.Root());
  const FardleRun run = RunFardle({(sandbox.Root() / "no-in").string(), Out().string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Snapshot(sandbox.Root()), before);
}

TEST_F(FardleFailureTest, MissingInputFolderFailsAtTheDescription) {
  fs::create_directories(Out());
  const fs::path in = sandbox.Root() / "no-in";
  const FardleRun run = RunFardle({in.string(), Out().string()});
  EXPECT_EQ(run.status, 1);
  // With no input folder there are no pictures to copy, so the first failure is opening the
  // description, and the output stays empty.
  EXPECT_EQ(run.errors, OpenErrorReport(in / "skinparam"));
  EXPECT_TRUE(FolderEntries(Out()).empty());
}

TEST_F(FardleFailureTest, MissingOutputFolderFailsAtTheFirstCopy) {
  const fs::path in = SkinWithout({});
  const fs::path out = sandbox.Root() / "no-out";
  const FardleRun run = RunFardle({in.string(), out.string()});
  EXPECT_EQ(run.status, 1);
  // The first picture in listing order is the first file created in the output, so it carries the
  // error, and the output folder is never made.
  EXPECT_EQ(run.errors, "Exception EFCreateError: Cannot create file \"" +
                            (out / SkinPictures(in).front()).string() +
                            "\". No such file or directory\n");
  EXPECT_FALSE(fs::exists(out));
}

// The same folder for input and output, however it is spelt: the first
// compressed copy would replace its own source, so nothing is written.
TEST_F(FardleFailureTest, SameFolderForBothWritesNothingAndKeepsTheSources) {
  const fs::path in = SkinWithout({});
  fs::create_directory_symlink(in, sandbox.Root() / "link");
  const auto before = Snapshot(in);
  // The plain path, the same path with a final slash, and a symbolic link to the folder all name
  // the input folder.
  const std::vector<std::string> outputs = {in.string(), in.string() + "/",
                                            (sandbox.Root() / "link").string()};
  for (const std::string& out : outputs) {
    const FardleRun run = RunFardle({in.string(), out});
    EXPECT_EQ(run.status, 1) << out;
    // The reported path is built from the spelling of the output given on the command line.
    const std::string firstCopy = (fs::path(out) / SkinPictures(in).front()).string();
    EXPECT_EQ(run.errors, "Exception EFCreateError: Cannot create file \"" + firstCopy +
                              "\". Device or resource busy\n");
    // Each run leaves the input folder byte for byte as it was.
    EXPECT_EQ(Snapshot(in), before) << out;
  }
}

TEST_F(FardleFailureTest, MissingDescriptionLeavesThePicturesCompressedCopies) {
  const fs::path in = SkinWithout({"skinparam"});
  fs::create_directories(Out());
  const FardleRun run = RunFardle({in.string(), Out().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, OpenErrorReport(in / "skinparam"));
  // The pictures are compressed into the output before the description is read, so their copies
  // stay when it fails, and no pack is written.
  const std::vector<std::string> pictures = SkinPictures(in);
  std::vector<std::string> sorted = pictures;
  std::sort(sorted.begin(), sorted.end());
  // FolderEntries is compared with a sorted list, while the pictures themselves come in listing
  // order.
  EXPECT_EQ(FolderEntries(Out()), sorted)
      << "no pack, only the copies made before the failure";
  for (const std::string& name : pictures)
    EXPECT_EQ(Bunzip(ReadFileBytes(Out() / name)), ReadFileBytes(in / name)) << name;
}

// One file of the info pack left out of the input, and the output folder's entries after the run.
struct InfoFileCase {
  const char* missing;
  std::vector<std::string> leftInOutput;  // sorted
};

void PrintTo(const InfoFileCase& c, std::ostream* out) { *out << "without " << c.missing; }

class FardleInfoFileTest : public FardleFailureTest,
                           public ::testing::WithParamInterface<InfoFileCase> {};

TEST_P(FardleInfoFileTest, MissingInfoFileLeavesACompleteSkinPackAndNoInfoPack) {
  const fs::path in = SkinWithout({GetParam().missing});
  fs::create_directories(Out());
  const FardleRun run = RunFardle({in.string(), Out().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, OpenErrorReport(in / GetParam().missing));
  EXPECT_EQ(FolderEntries(Out()), GetParam().leftInOutput);

  // The skin pack is complete in either case: the pictures in listing order, then the description
  // and the icon.
  std::vector<std::string> expected = SkinPictures(in);
  expected.push_back("skinparam");
  expected.push_back("updater.ico");
  std::vector<fs::path> sources;
  for (const std::string& name : expected) sources.push_back(in / name);
  EXPECT_EQ(CheckPack(Out() / "skin.skn", sources), expected);
  // The comment's compressed copy remains only when the preview is missing, and it must hold the
  // whole comment.
  if (GetParam().leftInOutput.front() == "comment") {
    EXPECT_EQ(Bunzip(ReadFileBytes(Out() / "comment")), ReadFileBytes(in / "comment"));
  }
}

// A missing comment leaves only skin.skn. A missing preview also leaves the comment's copy, made
// before the preview was opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, FardleInfoFileTest,
    ::testing::Values(InfoFileCase{"comment", {"skin.skn"}},
                      InfoFileCase{"preview.bmp", {"comment", "skin.skn"}}));

TEST_F(FardleFailureTest, MissingIconIsNoError) {
  const fs::path in = SkinWithout({"updater.ico"});
  fs::create_directories(Out());
  const FardleRun run = RunFardle({in.string(), Out().string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  std::vector<std::string> expected = SkinPictures(in);
  expected.push_back("skinparam");
  std::vector<fs::path> sources;
  for (const std::string& name : expected) sources.push_back(in / name);
  EXPECT_EQ(CheckPack(Out() / "skin.skn", sources), expected);
  // Without an icon the skin pack ends at the description, and the info pack is still written.
  EXPECT_EQ(FolderEntries(Out()), (std::vector<std::string>{"skin.qyi", "skin.skn"}));
}

// Only regular files of the input folder are read: a pipe or a device link
// named like a picture is passed over, and one at a fixed name ("skinparam")
// fails as a file that cannot be opened. Neither run may hang.
TEST_F(FardleFailureTest, PipesAndDevicesInTheInputFolderAreNeverRead) {
  const fs::path in = SkinWithout({});
  // Taken before the pipe and the link exist, so the expected pack holds only the regular files.
  std::vector<std::string> expected = SkinPictures(in);
  expected.push_back("skinparam");
  expected.push_back("updater.ico");
  // Opening a named pipe for reading waits for a writer, and /dev/zero never ends, so reading
  // either would stall the run.
  ASSERT_EQ(::mkfifo((in / "pipe.bmp").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", in / "zero.bmp");
  fs::create_directories(Out());
  FardleStart start;
  start.args = {in.string(), Out().string()};
  // A short limit turns a hang into a false endedInTime instead of a stuck test.
  start.timeLimit = std::chrono::seconds(10);

  FardleRun run = RunFardle(start);

  ASSERT_TRUE(run.endedInTime) << "a pipe or a device held the packing up";
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<fs::path> sources;
  for (const std::string& name : expected) sources.push_back(in / name);
  EXPECT_EQ(CheckPack(Out() / "skin.skn", sources), expected);

  // A pipe in place of the description must fail at once, with the message for an invalid
  // argument.
  fs::remove(in / "skinparam");
  ASSERT_EQ(::mkfifo((in / "skinparam").c_str(), 0600), 0);
  run = RunFardle(start);
  ASSERT_TRUE(run.endedInTime) << "a pipe at the description held the packing up";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "Exception EFOpenError: Cannot open file \"" + (in / "skinparam").string() +
                            "\". Invalid argument\n");
}

// An input folder whose files can be opened by name but that cannot be
// listed: the skin is packed without pictures, as before, and the run says so.
TEST_F(FardleFailureTest, UnlistableInputFolderIsPackedWithAWarning) {
  const fs::path in = SkinWithout({});
  fs::create_directories(Out());
  ASSERT_EQ(::chmod(in.c_str(), 0300), 0);  // search, no read
  FardleStart start;
  start.args = {in.string(), Out().string()};
  // Without this, a run as root would list the folder in spite of its mode.
  start.withoutAccessOverride = true;

  const FardleRun run = RunFardle(start);
  ::chmod(in.c_str(), 0700);

  // The mode was put back before any check so that the sandbox can be removed. A child that could
  // not drop the override exits with kAccessOverrideKept.
  if (run.status == kAccessOverrideKept) GTEST_SKIP() << "this root cannot give up its access override";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "Warning: Cannot list folder \"" + in.string() +
                            "/\". Permission denied: the skin gets no pictures from it\n");
  // The skin pack gets only the files opened by name, the description and the icon, and the info
  // pack is complete.
  EXPECT_EQ(CheckPack(Out() / "skin.skn", {in / "skinparam", in / "updater.ico"}),
            (std::vector<std::string>{"skinparam", "updater.ico"}));
  EXPECT_EQ(CheckPack(Out() / "skin.qyi", {in / "comment", in / "preview.bmp"}),
            (std::vector<std::string>{"comment", "preview.bmp"}));
}

}  // namespace
}  // namespace qy::test
