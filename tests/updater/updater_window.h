// What the updater's window tests share: the program's application object, a
// client folder with a settings file made from the sample skin, and the main
// window made as the program makes it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/list_file.h"
#include "common/release_files.h"
#include "fixtures/sandbox.h"
#include "fixtures/skin_pack.h"
#include "ui/application.h"
#include "updater/main_window.h"
#include "updater/settings_dialog.h"
#include "updater/settings_file.h"

namespace qy::test {

inline const std::string kSampleSkinFolder = std::string(QY_BINARY_DIR) + "/sample-skin";

// The program's own kind of application object, made once per test program.
// The main window's news view may start WebEngine, whose sandbox cannot run
// as root (as on CI machines): the tests switch it off, the program never does.
inline ui::TApplication& UpdaterApplication() {
  static ui::TApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "QeUpdater.exe";
    static char* argv[] = {name, nullptr};
    return new ui::TApplication(argc, argv);
  }();
  return *application;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The entries of the sample skin's pack; skinparam may be given anew.
inline TPackContent SampleSkinEntries(const std::string& skinparam = "") {
  TPackContent entries;
  for (const char* name : {"skinparam", "fr_back.bmp", "updater.ico", "cl_normal.bmp", "cl_hover.bmp",
                           "cl_pressed.bmp", "se_normal.bmp", "se_hover.bmp", "se_pressed.bmp",
                           "st_normal.bmp", "st_hover.bmp", "st_pressed.bmp", "ca_normal.bmp",
                           "ca_hover.bmp", "ca_pressed.bmp", "fu_normal.bmp", "fu_hover.bmp",
                           "fu_pressed.bmp"}) {
    const std::string bytes = FileText(kSampleSkinFolder + "/" + name);
    entries.emplace_back(name, name == std::string("skinparam") && !skinparam.empty() ? skinparam : bytes);
  }
  return entries;
}

// The sample skin's description with one line replaced (or added).
inline std::string SampleSkinParamWith(const std::string& key, const std::string& line) {
  std::istringstream in(FileText(kSampleSkinFolder + "/skinparam"));
  std::string text, current;
  bool replaced = false;
  while (std::getline(in, current)) {
    if (!current.empty() && current.back() == '\r') current.pop_back();
    if (current.rfind(key + "|", 0) == 0) {
      current = line;
      replaced = true;
    }
    text += current + "\r\n";
  }
  EXPECT_TRUE(replaced) << key;
  return text;
}

// The controls of a window that the tab key reaches, in its order.
inline std::vector<QWidget*> TabOrder(QWidget& window) {
  std::vector<QWidget*> order;
  for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
  }
  return order;
}

// A sandbox with a client folder "client/" that holds the updater's settings
// file; the program is client/QeUpdater.exe and the client folder is the
// current folder, as when the player starts it there.
class UpdaterWindowTest : public SandboxTest {
 protected:
  static void SetUpTestSuite() { UpdaterApplication(); }

  UpdaterWindowTest() {
    std::filesystem::create_directories(sandbox.Path("client"));
    std::filesystem::current_path(sandbox.Path("client"));
    updater::Settings.clear();
    updater::Mirrors.clear();
  }
  ~UpdaterWindowTest() override {
    window.reset();
    QTest::qWait(0);
  }

  std::string ProgramFile() const { return sandbox.Path("client/QeUpdater.exe"); }
  std::string ClientFile(const std::string& relPath) const { return NativePath(sandbox.Path("client"), relPath); }
  std::string SettingsFilePath() const { return sandbox.Path("client/QeUpdater.qys"); }

  void WriteSettingsFile(const TSettingsList& list, const std::string& skinparam = "") {
    WriteSkinPack(sandbox, "client/QeUpdater.qys", SampleSkinEntries(skinparam));
    AppendSettingsList(SettingsFilePath(), list);
  }

  // The main window and the settings dialog, made as the program makes them.
  updater::TForm1& NewWindow(const std::vector<std::string>& arguments = {}, bool mayStartBatch = true) {
    window.reset();
    updater::TUpdaterStart start;
    start.ProgramFile = ProgramFile();
    start.Arguments = arguments;
    start.MayStartBatch = mayStartBatch;
    window.reset(updater::TForm1::Create(start));
    updater::Form3 = new updater::TForm3(window.get(), *window);
    return *window;
  }

  std::map<std::string, std::string> Stored() const { return StoredValues("Software\\QeUpdater"); }

  std::unique_ptr<updater::TForm1> window;
};

}  // namespace qy::test
