// The updater's main window: a borderless, skinned, shaped window with the
// news page, the status line and two gauges, which starts the update engine
// and shows what it reports.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel_target.h"
#include "platform/main_thread_calls.h"
#include "platform/run_control.h"
#include "ui/gauge.h"
#include "ui/image.h"
#include "ui/img_btn.h"
#include "ui/label.h"
#include "ui/main_thread_channel.h"
#include "updater/run_fields.h"
#include "updater/updater_settings.h"

class QCloseEvent;
class QMouseEvent;
class QQuickWidget;
class QShowEvent;
class QWebEngineView;

namespace qy::updater {

// What the program hands its main window.
struct TUpdaterStart {
  // The running program's file: its folder is ExeDir, its name names the
  // settings file and the per-user key.
  std::string ProgramFile;
  // The command line after the program's name.
  std::vector<std::string> Arguments;
  // False for a program started again after a failed swap: it never asks for
  // an update batch to be started.
  bool MayStartBatch = true;
};

class TForm1 : public QWidget, public TForm1State {
 public:
  // Makes the window and its controls, sets Form1 and runs the start-up steps
  // (FormCreate); an error that escapes a step is shown and ends the steps
  // there. The window is not shown yet.
  static TForm1* Create(const TUpdaterStart& start);
  ~TForm1() override;

  // Places the window centred on the desktop, shown or not.
  void PlaceCentred();
  // Shows the window centred on the desktop.
  void ShowCentred();

  // ---- controls, bottom first ----
  ui::TImage* Image1;
  ui::TImgBtn* btnClose;
  ui::TImgBtn* btnSettings;
  ui::TImgBtn* btnStart;
  ui::TImgBtn* btnFullCheck;
  ui::TImgBtn* btnCancel;
  ui::TGauge* prgFull;
  ui::TGauge* prgFile;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TLabel* Label3;
  ui::TLabel* statLabel;
  QWidget* wbPanel;
  QWebEngineView* WebBrowser1;
  QTimer* Timer1;

  // ---- event handlers ----
  void FormCreate();
  void FormMouseDown(int x, int y);
  void FormMouseMove(int x, int y);
  void FormMouseUp();
  void FormClose();
  void btnCloseClick();
  void btnCancelClick();
  void btnStartClick();
  void btnSettingsClick();
  void WebBrowser1NavigateComplete2();
  void Timer1Timer();
  void btnFullCheckClick();

  // ---- the engine's messages ----
  platform::TMessageParam UpdateStatus(std::uint32_t wParam, platform::TMessageParam lParam);
  platform::TMessageParam SetProgressMax(std::uint32_t wParam, platform::TMessageParam lParam);
  platform::TMessageParam UpdateProgress(std::uint32_t wParam, platform::TMessageParam lParam);
  platform::TMessageParam LockForm(std::uint32_t wParam, platform::TMessageParam lParam);
  platform::TMessageParam UpdateSettings(std::uint32_t wParam, platform::TMessageParam lParam);

  // Where the engine sends its messages: each is handled on the main thread
  // while the engine waits; one that fails is shown in a message box.
  platform::TMessageTarget& MessageTarget() { return target_; }

  // Whether an engine run was started and has not ended yet.
  bool RunInProgress() const;
  // The batch file to start as the process ends: the one that the last run
  // wrote for a self-update or a settings update; empty when none.
  const std::string& BatchToStart() const { return batchToStart_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  explicit TForm1(const TUpdaterStart& start);

  platform::TMessageParam HandleMessage(std::uint32_t message, std::uint32_t wParam,
                                        platform::TMessageParam lParam);
  void LoadSkinStep();
  void ShapeWindow();
  void FirstStartStep();
  void ChooseMirrorStep();
  // The steps that the two starters share, from the news page on.
  void StartRun(bool fullCheck);
  // Shows the news panel once a page has arrived (WebBrowser1NavigateComplete2).
  void WatchNewsPage();
  void ShowRunButtons(bool shown);
  // Looked at while a run is in progress: a run that an error ended sends no
  // unlock, so its end is told here instead.
  void WatchRunEnd();
  void RunEndedByError(const std::string& error);
  // From now on every message is answered without its handler; a run still
  // in progress ends at its next safe point, and returns once it has ended.
  void StopRunInProgress();
  ui::TGauge* GaugeOf(std::uint32_t wParam) const;

  // Never shown: the news view draws through the scene graph, and the window
  // that holds it needs the surface the scene graph draws into. Made with the
  // window, it makes that choice before the first show, so the window system
  // never has to make the window anew when the first page comes.
  QQuickWidget* surfaceChoice_;
  const TUpdaterStart start_;
  platform::TMainThreadChannel channel_;
  ui::TChannelServer channelServer_;
  platform::TChannelTarget target_;
  std::shared_ptr<platform::TRunControl> run_;
  QTimer runWatch_;
  // The run buttons that the skin leaves visible; a run never shows the others.
  bool skinShows_[3] = {true, true, true};
  int handling_ = 0;  // message handlers in progress
  bool closed_ = false;
  bool newsWatched_ = false;
  std::string batchToStart_;
};

// The main window.
extern TForm1* Form1;

}  // namespace qy::updater
