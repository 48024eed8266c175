#include "updater/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QQuickWidget>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <unistd.h>

#include <cstdio>

#include "common/desktop_launcher.h"
#include "common/misc.h"
#include "common/release_files.h"
#include "ui/application.h"
#include "ui/code_page.h"
#include "ui/fonts.h"
#include "ui/skin.h"
#include "ui/window_shape.h"
#include "updater/engine/files_thread.h"
#include "updater/engine/messages.h"
#include "updater/mirror_choice.h"
#include "updater/mirror_dialog.h"
#include "updater/settings_check.h"
#include "updater/settings_dialog.h"

namespace qy::updater {

TForm1* Form1 = nullptr;

namespace {

// The news page's edge of 2 pixels lies outside the panel on every side.
constexpr int kBrowserEdge = 2;
constexpr int kTimerInterval = 1000;
// How often the end of a run in progress is looked at.
constexpr int kRunWatchInterval = 50;

// The status line as a log line on standard error, so that a run can be
// followed in a terminal.
void LogStatus(const std::string& text) {
  if (text.empty()) return;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// A navigation is complete when a page arrived, whatever the HTTP status it
// came with (the browser shows the server's page for a 404 too); one that
// brought nothing (no connection, no such host) leaves the panel as it was.
bool PageArrived(const QWebEngineLoadingInfo& load) {
  if (load.status() == QWebEngineLoadingInfo::LoadSucceededStatus) return true;
  return load.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
         load.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
}

}  // namespace

TForm1::TForm1(const TUpdaterStart& start)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      Image1(new ui::TImage(this)),
      btnClose(new ui::TImgBtn(this)),
      btnSettings(new ui::TImgBtn(this)),
      btnStart(new ui::TImgBtn(this)),
      btnFullCheck(new ui::TImgBtn(this)),
      btnCancel(new ui::TImgBtn(this)),
      prgFull(new ui::TGauge(this)),
      prgFile(new ui::TGauge(this)),
      Label1(new ui::TLabel(this)),
      Label2(new ui::TLabel(this)),
      Label3(new ui::TLabel(this)),
      statLabel(new ui::TLabel(this)),
      wbPanel(new QWidget(this)),
      WebBrowser1(new QWebEngineView(wbPanel)),
      Timer1(new QTimer(this)),
      surfaceChoice_(new QQuickWidget(this)),
      start_(start),
      channelServer_(channel_),
      target_(channel_,
              [this](std::uint32_t message, std::uint32_t wParam, platform::TMessageParam lParam) {
                return HandleMessage(message, wParam, lParam);
              },
              [](std::uint32_t message) -> platform::TMessageParam { return HandlerResult(message); }) {
  setWindowTitle(QStringLiteral("Form1"));
  surfaceChoice_->hide();
  surfaceChoice_->setFocusPolicy(Qt::NoFocus);
  setFont(ui::FormFont());
  Image1->hide();
  Image1->SetTransparent(true);
  for (ui::TImgBtn* button : {btnClose, btnSettings, btnStart, btnFullCheck, btnCancel})
    button->SetSupported(true);
  btnClose->OnClick = [this] { btnCloseClick(); };
  btnSettings->OnClick = [this] { btnSettingsClick(); };
  btnStart->OnClick = [this] { btnStartClick(); };
  btnFullCheck->OnClick = [this] { btnFullCheckClick(); };
  btnCancel->OnClick = [this] { btnCancelClick(); };
  for (ui::TGauge* gauge : {prgFull, prgFile}) gauge->SetProgress(0);
  statLabel->SetAutoSize(false);
  statLabel->SetCentred(true);
  statLabel->setFont(ui::FormFont());
  wbPanel->hide();
  WebBrowser1->move(-kBrowserEdge, -kBrowserEdge);
  Timer1->setInterval(kTimerInterval);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  runWatch_.setInterval(kRunWatchInterval);
  connect(&runWatch_, &QTimer::timeout, this, [this] { WatchRunEnd(); });
}

TForm1* TForm1::Create(const TUpdaterStart& start) {
  auto* form = new TForm1(start);
  Form1 = form;
  ui::RunShowingErrors([form] { form->FormCreate(); });
  return form;
}

TForm1::~TForm1() {
  StopRunInProgress();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::PlaceCentred() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    move(desktop.center() - rect().center());
  }
}

void TForm1::ShowCentred() {
  PlaceCentred();
  show();
}

// ---- start-up ----

void TForm1::FormCreate() {
  SetProgramPaths(start_.ProgramFile);
  LoadSkinStep();
  // The surface shows the background from the top-left corner.
  if (!Image1->Picture().isNull()) {
    QPalette surface = palette();
    surface.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(Image1->Picture())));
    setPalette(surface);
    setAutoFillBackground(true);
  }
  ShapeWindow();
  Settings.clear();
  Mirrors.clear();
  LoadSettings(*this, start_.ProgramFile, [] { ui::Terminate(); });
  FirstStartStep();
  FMirrorUrls.clear();
  FMirrorTitles.clear();
  if (Mirrors.empty() || Mirrors.front() == "FAIL") return;
  FillMirrorLists(*this, Mirrors);
  ChooseMirrorStep();
}

void TForm1::LoadSkinStep() {
  // Which run buttons the skin leaves visible is known once it is applied,
  // however far it got.
  struct TRemember {
    TForm1& form;
    ~TRemember() {
      form.skinShows_[0] = !form.btnSettings->isHidden();
      form.skinShows_[1] = !form.btnStart->isHidden();
      form.skinShows_[2] = !form.btnFullCheck->isHidden();
    }
  } remember{*this};
  const ui::TSkinnedForm skinned{*this,      *Image1,  *btnClose, *btnSettings, *btnStart,
                                 *btnCancel, *btnFullCheck, *prgFile, *prgFull, *wbPanel,
                                 *Label1,    *Label2,  *Label3,   *statLabel};
  ui::LoadSkin(SettingsFile, skinned, ExeBase, UseCustomIco);
}

void TForm1::ShapeWindow() { ui::ApplyWindowShape(*this, Image1->Picture()); }

void TForm1::FirstStartStep() {
  if (Setting(kInstalled) != "false" || Setting(kLinkName) == "none") return;
  CreateShortcut(Setting(kLinkName), ExeDir, Setting(kLinkName), ExeBase + ".ico",
                           UseCustomIco == 1, start_.ProgramFile);
  Setting(kInstalled) = "true";
  FChanged = 1;
}

void TForm1::ChooseMirrorStep() {
  std::int32_t index = SettingNumber(kSelectedMirrorId);
  switch (ChooseMirror(index, FMirrorUrls.size())) {
    case TMirrorChoice::Stored:
      Timer1->start();
      return;
    case TMirrorChoice::Ask:
      // The dialog is centred over the window, which stands where it will show.
      PlaceCentred();
      AskForMirror(this, FMirrorTitles, index);
      break;
    case TMirrorChoice::OnlyMirror:
      index = 0;
      break;
  }
  RecordMirrorChoice(*this, index);
  Timer1->start();
}

// ---- dragging by the window's own surface ----

void TForm1::mousePressEvent(QMouseEvent* event) {
  // A press that a control left unhandled comes here too: only the surface drags.
  if (childAt(event->position().toPoint())) return;
  const QPoint at = event->position().toPoint();
  FormMouseDown(at.x(), at.y());
  // The window system moves the window where it can (Wayland among them);
  // elsewhere the moves below do.
  if (windowHandle() && windowHandle()->startSystemMove()) Dragging = false;
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  FormMouseMove(at.x(), at.y());
}

void TForm1::mouseReleaseEvent(QMouseEvent*) { FormMouseUp(); }

void TForm1::FormMouseDown(int x, int y) {
  Dragging = true;
  DownX = x;
  DownY = y;
}

void TForm1::FormMouseMove(int x, int y) {
  if (!Dragging) return;
  move(pos().x() + x - DownX, pos().y());
  move(pos().x(), pos().y() + y - DownY);
}

void TForm1::FormMouseUp() { Dragging = false; }

// ---- closing ----

void TForm1::closeEvent(QCloseEvent* event) {
  if (handling_ > 0) {
    // Asked from inside a message handler (its error box, say): the run that
    // waits for the handler is stopped once the handler has returned.
    event->ignore();
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  event->accept();
  // Every close ends the program's message loop, also one of a hidden window.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void TForm1::FormClose() {
  // Gone from the screen at once, also while a run still finishes its step.
  hide();
  StopRunInProgress();
  if (FChanged == 1) SaveSettings(*this, start_.ProgramFile);
  const std::string leftover = ExeDir + "files.lst";
  if (FileExists(leftover)) ::unlink(leftover.c_str());
}

void TForm1::btnCloseClick() { close(); }

void TForm1::btnCancelClick() { close(); }

void TForm1::btnStartClick() {
  const std::string game = NativePath(ExeDir, Setting(kRunCustom));
  if (!FileExists(game)) return;
  hide();
  try {
    RunProgram(game);
  } catch (...) {
    // The updater never goes on with its window hidden.
    show();
    throw;
  }
  close();
}

void TForm1::btnSettingsClick() {
  Form3->ComboBox1->clear();
  for (const std::string& title : FMirrorTitles) Form3->ComboBox1->addItem(ui::ToQt(title));
  Form3->FMirrorIndex = FMirrorIndex;
  Form3->FBackup = FBackup;
  if (Form3->exec() == mrOk) FChanged = 1;
}

void TForm1::WebBrowser1NavigateComplete2() {
  WebBrowser1->resize(wbPanel->width() + 2 * kBrowserEdge, wbPanel->height() + 2 * kBrowserEdge);
  wbPanel->show();
}

// ---- update runs ----

void TForm1::Timer1Timer() { StartRun(false); }

void TForm1::btnFullCheckClick() { StartRun(true); }

void TForm1::WatchNewsPage() {
  // The page object, and with it the browser engine, is made at the first
  // navigation, not with the window.
  if (newsWatched_) return;
  newsWatched_ = true;
  connect(WebBrowser1->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& load) {
    if (PageArrived(load)) WebBrowser1NavigateComplete2();
  });
}

void TForm1::StartRun(bool fullCheck) {
  Timer1->stop();
  WatchNewsPage();
  WebBrowser1->setUrl(QUrl(ui::ToQt(Setting(kNewsUrl))));
  statLabel->SetCaption("");
  const TRunFields fields =
      fullCheck ? FullCheckFields(*this, start_.Arguments) : AutomaticRunFields(*this, start_.Arguments);

  auto engine = std::make_shared<GFilesThread>(target_);
  engine->FMirror = fields.Mirror;
  engine->FFullCheck = fields.FullCheck;
  engine->FBackup = fields.Backup;
  engine->FRevision = fields.Revision;
  engine->FClientDir = fields.ClientDir;
  engine->FSettingsFileCheck = CheckSettingsFile;
  engine->SetProgramFile(start_.ProgramFile);
  // Hidden now, not at the engine's lock: a second start must not come first.
  ShowRunButtons(false);
  ClearSelfUpdateFlags();
  batchToStart_.clear();
  run_ = engine->Control();
  engine->Resume();
  runWatch_.start();
}

bool TForm1::RunInProgress() const { return run_ && !run_->Finished(); }

void TForm1::WatchRunEnd() {
  if (!run_ || !run_->Finished()) return;
  runWatch_.stop();
  if (run_->FatalException()) RunEndedByError(run_->FatalMessage());
}

void TForm1::RunEndedByError(const std::string& error) {
  // The player sees that the run failed and may choose another mirror or try
  // again; the error itself goes to the log.
  statLabel->SetCaption("Update Failed");
  LogStatus("Update Failed");
  LogStatus(error);
  ShowRunButtons(true);
}

void TForm1::StopRunInProgress() {
  runWatch_.stop();
  if (!run_) {
    channel_.Stop();
    return;
  }
  channel_.StopRun(*run_);
  run_.reset();
}

void TForm1::ShowRunButtons(bool shown) {
  ui::TImgBtn* const buttons[3] = {btnSettings, btnStart, btnFullCheck};
  for (int i = 0; i < 3; ++i) buttons[i]->setVisible(shown && skinShows_[i]);
}

ui::TGauge* TForm1::GaugeOf(std::uint32_t wParam) const {
  if (wParam == kFileGauge) return prgFile;
  if (wParam == kTotalGauge) return prgFull;
  return nullptr;
}

platform::TMessageParam TForm1::HandleMessage(std::uint32_t message, std::uint32_t wParam,
                                              platform::TMessageParam lParam) {
  ++handling_;
  struct TDone {
    int& depth;
    ~TDone() { --depth; }
  } done{handling_};
  try {
    switch (message) {
      case WM_UPDATESTATUS: return UpdateStatus(wParam, lParam);
      case WM_SETPROGRESSMAX: return SetProgressMax(wParam, lParam);
      case WM_UPDATEPROGRESS: return UpdateProgress(wParam, lParam);
      case WM_LOCKFORM: return LockForm(wParam, lParam);
      case WM_UPDATESETTINGS: return UpdateSettings(wParam, lParam);
      default: return 0;
    }
  } catch (const std::exception& error) {
    // Shown here, on the main thread, while the engine waits; the run goes on.
    ui::ShowException(error);
    return HandlerResult(message);
  }
}

platform::TMessageParam TForm1::UpdateStatus(std::uint32_t, platform::TMessageParam lParam) {
  const std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
  statLabel->SetCaption(text);
  LogStatus(text);
  return 1;
}

platform::TMessageParam TForm1::SetProgressMax(std::uint32_t wParam, platform::TMessageParam lParam) {
  if (ui::TGauge* gauge = GaugeOf(wParam)) {
    gauge->SetProgress(0);
    gauge->SetMaxValue(static_cast<std::int32_t>(lParam));
  }
  return 1;
}

platform::TMessageParam TForm1::UpdateProgress(std::uint32_t wParam, platform::TMessageParam lParam) {
  if (ui::TGauge* gauge = GaugeOf(wParam)) gauge->SetProgress(static_cast<std::int32_t>(lParam));
  return 1;
}

platform::TMessageParam TForm1::LockForm(std::uint32_t, platform::TMessageParam lParam) {
  const bool unlock = static_cast<std::int32_t>(lParam) != kLockButtons;
  ShowRunButtons(unlock);
  // The unlock is the run's last message: a batch that it wrote for the
  // program's own update is started once the window has closed.
  if (unlock && start_.MayStartBatch) {
    batchToStart_ = BatchWrittenByRun();
    if (!batchToStart_.empty()) QTimer::singleShot(0, this, [this] { close(); });
  }
  return 1;
}

platform::TMessageParam TForm1::UpdateSettings(std::uint32_t, platform::TMessageParam lParam) {
  const auto revision = static_cast<std::int32_t>(lParam);
  Setting(kCurrentRevision) = std::to_string(revision);
  FRevision = revision;
  FChanged = 1;
  return 0;
}

}  // namespace qy::updater
