// The order in which a build's outputs reach the disk, seen through the flush
// recorder: the listed files and the updater's copies are written unflushed
// and flushed together, by one flush of the updates folder's file system,
// before the update list that names them is put in place.
#include <filesystem>
#include <string>
#include <vector>

#include "build_test_support.h"
#include "builder/core/file_tree.h"
#include "fixtures/flush_recorder.h"

namespace qy {
namespace {

using namespace qy::test;
using namespace qy::builder;
namespace fs = std::filesystem;

class BuildFlushTest : public SandboxTest {
 protected:
  BuildFlushTest() {
    fs::create_directories(sandbox.Path("client"));
    fs::create_directories(sandbox.Path("updates"));
    sandbox.WriteFile("builder/updater/Updater.exe", "#!/bin/sh\n" + CompressibleBytes(3000, 1));
    sandbox.WriteFile("builder/skn/blue.skn", "skin");
    tree.MakeRoots();
    TFileNode& main = *tree.TopLevel()[0];
    TFileNode& data = *main.AddChild("data", TFileNodeData(kNoPath, kKindFolder));
    // Small files, compressed ahead, and one of several blocks, at its turn.
    for (int i = 0; i < 12; ++i) {
      const std::string name = "f" + std::to_string(i) + ".dat";
      data.AddChild(name, TFileNodeData(sandbox.WriteFile("src/" + name, CompressibleBytes(5000, i)), kKindFile));
    }
    main.AddChild("big.pak", TFileNodeData(sandbox.WriteFile("src/big.pak", CompressibleBytes(3000000, 99)), kKindFile));
    tree.TopLevel()[1]->AddChild("c.cfg", TFileNodeData(sandbox.WriteFile("src/c.cfg", "c"), kKindFile));
  }

  TBuildSettings Settings() const {
    TBuildSettings s;
    s.ClientDir = sandbox.Path("client");
    s.UpdatesDir = sandbox.Path("updates");
    s.ClientName = "QeUpdater.exe";
    s.SkinFile = sandbox.Path("builder/skn/blue.skn");
    s.UpdaterExe = UpdaterExePath(sandbox.Path("builder"));
    return s;
  }

  TFileTree tree;
  RecordingView view;
};

// Where the call that begins with prefix and ends with suffix stands in gCalls.
std::vector<std::size_t> Find(const std::string& prefix, const std::string& suffix) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < gCalls.size(); ++i) {
    const std::string& call = gCalls[i];
    if (call.rfind(prefix, 0) == 0 && call.size() >= suffix.size() &&
        call.compare(call.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(i);
  }
  return found;
}

TEST_F(BuildFlushTest, OutputsAreFlushedTogetherBeforeTheListThatNamesThem) {
  gCalls.clear();
  const auto end = RunBuild(tree, {}, {"http://m.example/=Main"}, Settings(), view);
  ASSERT_NE(end, nullptr);
  ASSERT_EQ(end->FatalMessage(), "");

  const std::vector<std::size_t> syncs = Find("syncfs ", "");
  ASSERT_EQ(syncs.size(), 1u) << "one flush of the file system";
  EXPECT_EQ(gCalls[syncs[0]], "syncfs updates");
  const std::vector<std::size_t> listRenames = Find("rename .files.lst.bz2.", " files.lst.bz2");
  ASSERT_EQ(listRenames.size(), 1u);
  EXPECT_LT(syncs[0], listRenames[0]) << "the outputs are on the disk before the list";
  const std::vector<std::size_t> listFlushes = Find("flush .files.lst.bz2.", ".qytmp");
  ASSERT_EQ(listFlushes.size(), 1u);
  EXPECT_LT(listFlushes[0], listRenames[0]) << "the list itself is flushed before its rename";

  std::vector<std::string> outputs = {"QeUpdater.exe.bz2", "QeUpdater.qys.bz2", "big.pak.bz2", "c.cfg.bz2"};
  for (int i = 0; i < 12; ++i) outputs.push_back("f" + std::to_string(i) + ".dat.bz2");
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const std::vector<std::size_t> renames = Find("rename ." + output + ".", " " + output);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_LT(renames[0], syncs[0]);
    EXPECT_EQ(Find("flush ." + output + ".", ".qytmp"), std::vector<std::size_t>{}) << "not flushed one by one";
  }
  EXPECT_EQ(Find("flush data", ""), std::vector<std::size_t>{}) << "nor their folders";
  EXPECT_EQ(ReadFileBytes(sandbox.Path("updates/data/f3.dat.bz2")),
            Bzip2Compressed(ReadFileBytes(sandbox.Path("src/f3.dat"))));
  EXPECT_EQ(ReadFileBytes(sandbox.Path("updates/big.pak.bz2")),
            Bzip2Compressed(ReadFileBytes(sandbox.Path("src/big.pak"))));
}

// A flush that fails ends the build before the list is put in place: the
// earlier release's list stays.
TEST_F(BuildFlushTest, AFailedFlushKeepsTheEarlierList) {
  const std::string oldList = sandbox.WriteFile("updates/files.lst.bz2", "an earlier release's list");
  fs::remove(sandbox.Path("builder/updater/Updater.exe"));
  TBuildSettings settings = Settings();
  settings.ClientDir = "";  // nothing flushed before the outputs' flush
  gCalls.clear();
  gFlushFails = true;
  const auto end = RunBuild(tree, {}, {"http://m.example/=Main"}, settings, view);
  gFlushFails = false;
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->FatalMessage().rfind("cannot flush the files written in " + sandbox.Path("updates"), 0), 0u)
      << end->FatalMessage();
  EXPECT_EQ(Find("syncfs ", "").size(), 1u);
  EXPECT_EQ(Find("flush ", ""), std::vector<std::size_t>{}) << "the first flush of the build failed";
  EXPECT_EQ(ReadFileBytes(oldList), "an earlier release's list");
}

}  // namespace
}  // namespace qy
