// What the engine's tests share: a mirror folder published with the system's
// bzip2 and md5sum, and a sandboxed engine that talks to a recording window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/release_files.h"
#include "fixtures/loopback_mirror.h"
#include "fixtures/recording_target.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"
#include "updater/engine/files_thread.h"

namespace qy::test {

// Compresses a file with "bzip2 -9" into path + ".bz2", removing path.
inline std::int64_t Bzip2(const std::string& path) {
  const TToolRun run = RunTool({"bzip2", "-9", "-f", "--", path});
  EXPECT_EQ(run.status, 0) << run.errors;
  return static_cast<std::int64_t>(std::filesystem::file_size(path + ".bz2"));
}

// The updates folder of a release, as the builder lays it out.
class MirrorFolder {
 public:
  explicit MirrorFolder(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  const std::string& Folder() const { return folder_; }

  // Publishes content as the client file relPath (folders joined by "\");
  // returns its TFileEntry line.
  std::string Publish(const std::string& relPath, const std::string& content) const {
    const std::string plain = NativePath(folder_, relPath);
    WriteFileBytes(plain, content);
    const std::string digest = Md5sumOfFile(plain);
    const std::int64_t packedSize = Bzip2(plain);
    return relPath + "|" + digest + "|" + std::to_string(packedSize);
  }

  // Publishes the update list as "files.lst.bz2".
  void PublishList(const TFilesList& list) const {
    const std::string plain = folder_ + "/files.lst";
    WriteFilesList(plain, list);
    Bzip2(plain);
  }

 private:
  std::string folder_;
};

// A test with a sandbox, a client folder "client/" in it, a mirror folder
// "mirror/" served on loopback, and a window that records every message.
class EngineTest : public SandboxTest {
 protected:
  EngineTest() : mirror(sandbox.Path("mirror")), server(mirror.Folder()) {
    std::filesystem::create_directories(sandbox.Path("client"));
  }

  std::string ClientDir() const { return sandbox.Path("client") + "/"; }
  std::string ClientFile(const std::string& relPath) const { return NativePath(ClientDir(), relPath); }

  // An engine set up as the main window sets it up, running as QeUpdater.exe.
  std::shared_ptr<GFilesThread> NewEngine() { return NewEngine(window); }
  // The same, reporting to another window.
  std::shared_ptr<GFilesThread> NewEngine(platform::TMessageTarget& target) {
    auto engine = std::make_shared<GFilesThread>(target);
    engine->FClientDir = ClientDir();
    engine->FMirror = server.BaseUrl();
    engine->SetProgramFile(ClientFile("QeUpdater.exe"));
    engine->SetStallLimit(std::chrono::seconds(5));
    return engine;
  }

  // Runs the engine's thread to its end.
  static void RunToEnd(GFilesThread& engine) {
    const auto end = engine.Control();
    engine.Resume();
    ASSERT_TRUE(end->WaitFor(std::chrono::seconds(120))) << "the run did not end";
  }

  std::string PackedName(const std::string& relPath) const {
    return NativePath(mirror.Folder(), relPath) + ".bz2";
  }

  MirrorFolder mirror;
  LoopbackMirror server;
  RecordingTarget window;
};

}  // namespace qy::test
