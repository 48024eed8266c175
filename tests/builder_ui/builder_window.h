// The builder's window in a test: a sandbox holding the builder's folder
// ("tool/", with its skins folder "skn/"), the main-thread channel served by
// the Qt loop as the program serves it, and helpers for the skin packs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "builder/form1.h"
#include "builder/form2.h"
#include "fixtures/sandbox.h"
#include "fixtures/skin_pack.h"
#include "platform/main_thread_calls.h"
#include "qt_fixtures/bitmap_bytes.h"
#include "qt_fixtures/input_events.h"
#include "qt_fixtures/modal_dialogs.h"
#include "qt_fixtures/qt_application.h"
#include "ui/main_thread_channel.h"

namespace qy::builder::test {

// Clicks "Build !" and serves the window until the build has ended.
inline void BuildFromTheWindow(TForm1& form) {
  form.Button3->click();
  const auto run = form.BuildRun();
  ASSERT_NE(run, nullptr);
  QElapsedTimer clock;
  clock.start();
  while (!run->Finished() && clock.elapsed() < 60000) testing::Wait(10);
  ASSERT_TRUE(run->Finished());
  QApplication::processEvents();
}

class BuilderWindowTest : public qy::test::SandboxTest {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }

  BuilderWindowTest() : channelServer(platform::MainThreadCalls()) {
    std::filesystem::create_directories(ToolPath("skn"));
  }
  ~BuilderWindowTest() override {
    if (form) form->close();
  }

  std::string ToolPath(const std::string& relative) const { return sandbox.Path("tool/" + relative); }

  // An info pack in the skins folder; an entry left empty is left out.
  std::string WriteInfoPack(const std::string& name, const std::string& previewBytes,
                            const std::string& comment) {
    qy::test::TPackContent entries;
    if (!comment.empty()) entries.push_back({"comment", comment});
    if (!previewBytes.empty()) entries.push_back({"preview.bmp", previewBytes});
    return qy::test::WriteSkinPack(sandbox, "tool/skn/" + name, entries);
  }

  // Starts the window (and its preview window) on the builder folder.
  TForm1& Start() {
    form = std::make_unique<TForm1>(ToolPath(""));
    preview = std::make_unique<TForm2>();
    form->Form2 = preview.get();
    form->show();
    return *form;
  }

  ui::TChannelServer channelServer;
  testing::ModalDialogs dialogs;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> preview;
};

}  // namespace qy::builder::test
