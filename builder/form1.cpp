/*
 * Builds and runs the builder's main window: its five pages, the File and tree pop-up menus, the
 * project file dialogs, the start-up that fills the skin list and welcome text, and the close
 * rules while a build runs. The constructor must call the Make steps before ConnectHandlers, which
 * dereferences every control and action they create, and FormCreate after both. Every handler goes
 * through Handle, so an exception from it becomes an error box. A close during a build sets
 * closeAfterBuild_ and starts closeWhenBuilt_, which polls buildRun_ until the run has finished
 * and then closes again.
 */
#include "builder/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>

#include "builder/core/build_start.h"
#include "common/misc.h"
#include "platform/main_thread_calls.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "ui/application.h"
#include "ui/code_page.h"
#include "ui/folder_browser.h"
#include "builder/pixel_font.h"
#include "ui/fonts.h"

namespace qy::builder {

namespace {

// The client area is fixed at 715 by 519 pixels; MakeFilesPage also splits kClientWidth between
// its two panes.
constexpr int kClientWidth = 715;
constexpr int kClientHeight = 519;
constexpr int kIconSide = 32;
// The byte cap handed to ReadRegularFile for release.nfo: 16 * 1024 * 1024 = 16,777,216.
constexpr std::size_t kReleaseNoteLimit = 16 * 1024 * 1024;

// The text is read as Latin-1, so each byte of it becomes one character.
QLineEdit* MakeEdit(QWidget* parent, const char* text) {
  auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
  return edit;
}

// The five page icons, in the order of ImageList1.
QIcon PageIcon(const QStyle& style, int index) {
  // Indexed directly, so index must be 0 to 4; MakeControls passes each of these once.
  static const QStyle::StandardPixmap kIcons[] = {
      QStyle::SP_DirIcon,                 // Files List
      QStyle::SP_DriveNetIcon,            // Hosts Modifications
      QStyle::SP_FileDialogDetailedView,  // Updater(Client) Settings
      QStyle::SP_MediaPlay,               // Build !
      QStyle::SP_MessageBoxInformation,   // Welcome
  };
  return style.standardIcon(kIcons[index]);
}

}  // namespace

// The flags leave out a maximize button: the window has only a title, a system menu, minimize and
// close.
TForm1::TForm1(const std::string& programFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      programFolder_(programFolder) {
  // The final slash lets later code append names directly, as in programFolder_ + "release.nfo".
  programFolder_ = platform::WithFinalSlash(std::move(programFolder_));
  setWindowTitle(QStringLiteral("QyUpdater : Arc Tool"));
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
  setFont(ui::FormFont());
  MakeControls();
  MakeMenus();
  MakeDialogs();
  ConnectHandlers();
  // A 20 ms poll; it is started only by closeEvent while a build runs.
  closeWhenBuilt_.setInterval(20);
  connect(&closeWhenBuilt_, &QTimer::timeout, this, [this] { CloseIfBuilt(); });
  FormCreate();
  // Last, so that adjustSize in CentreOnScreen measures the finished controls and menu.
  CentreOnScreen();
}

// In the centre of the screen's free area, before the window is shown; a
// screen smaller than the window keeps its top-left corner in sight.
void TForm1::CentreOnScreen() {
  // Without this, width() and height() could still be the defaults of a window not yet laid out.
  adjustSize();
  // Before the window is shown, screen() may be null; with no screen at all, the window stays
  // where Qt puts it.
  const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!shown) return;
  const QRect area = shown->availableGeometry();
  // Example: an area 1920 wide at x 0 gives left = (1920 - 715) / 2 = 602 for a 715-wide window;
  // an area 640 wide gives max(0, -37) = 0, so left is area.left().
  const int left = area.left() + std::max(0, (area.width() - width()) / 2);
  const int top = area.top() + std::max(0, (area.height() - height()) / 2);
  move(left, top);
}

// buildRun_ is null until the first build starts, so a window that never built stops nothing.
TForm1::~TForm1() {
  // A build still running writes to this window: it ends first.
  if (buildRun_ && !buildRun_->Finished()) platform::MainThreadCalls().StopRun(*buildRun_);
}

// ---- the controls ----

void TForm1::MakeControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A 2-pixel sunken line between the menu bar and the pages.
  Bevel1 = new QFrame(client);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setFixedHeight(2);
  layout->addWidget(Bevel1);

  PageControl1 = new QTabWidget(client);
  PageControl1->setDocumentMode(true);
  PageControl1->setIconSize(QSize(kIconSide, kIconSide));
  PageControl1->setFocusPolicy(Qt::NoFocus);
  PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
  // Pages go in the order Welcome, Files, Hosts, Settings, Build; each takes its icon from
  // PageIcon's table by index, not by tab position.
  PageControl1->addTab(TabSheet5 = MakeWelcomePage(), PageIcon(*style(), 4), QStringLiteral("Welcome"));
  PageControl1->addTab(TabSheet1 = MakeFilesPage(), PageIcon(*style(), 0), QStringLiteral("Files List"));
  PageControl1->addTab(TabSheet2 = MakeHostsPage(), PageIcon(*style(), 1),
                       QStringLiteral("Hosts Modifications"));
  PageControl1->addTab(TabSheet3 = MakeSettingsPage(), PageIcon(*style(), 2),
                       QStringLiteral("Updater(Client) Settings"));
  PageControl1->addTab(TabSheet4 = MakeBuildPage(), PageIcon(*style(), 3), QStringLiteral("Build !"));
  // Welcome is shown first even though the other pages follow it.
  PageControl1->setCurrentWidget(TabSheet5);
  layout->addWidget(PageControl1);
  setCentralWidget(client);
  // A single fixed border: the window keeps the size of its client area and menu.
  QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// A read-only, centred memo whose base colour is the button colour, so it reads as part of the
// form; FormCreate fills it from release.nfo.
QWidget* TForm1::MakeWelcomePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(page);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
  QTextOption centred = Memo1->document()->defaultTextOption();
  centred.setAlignment(Qt::AlignHCenter);
  Memo1->document()->setDefaultTextOption(centred);
  QPalette colours = Memo1->palette();
  colours.setColor(QPalette::Base, colours.color(QPalette::Button));
  Memo1->setPalette(colours);
  layout->addWidget(Memo1);
  return page;
}

QWidget* TForm1::MakeFilesPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, page);
  Splitter1->setHandleWidth(2);
  Splitter1->setOpaqueResize(true);
  // With collapsing off, the minimum widths of 181 and 151 below keep both panes visible while the
  // handle is dragged.
  Splitter1->setChildrenCollapsible(false);

  Panel1 = new QWidget(Splitter1);
  Panel1->setMinimumWidth(181);
  auto* left = new QVBoxLayout(Panel1);
  left->setContentsMargins(0, 0, 0, 0);
  // The view is given Project.Tree itself; every later change to the tree needs a
  // TreeView1->Rebuild() to show.
  TreeView1 = new TReleaseTreeView(Project.Tree, Panel1);
  left->addWidget(TreeView1);

  Panel2 = new QWidget(Splitter1);
  Panel2->setMinimumWidth(151);
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  Splitter2 = new QSplitter(Qt::Vertical, Panel2);
  Splitter2->setHandleWidth(2);
  Splitter2->setOpaqueResize(true);
  Splitter2->setChildrenCollapsible(false);
  ShellTreeView1 = new ui::TShellTreeView(Splitter2);
  ShellTreeView1->SetRoots(ui::FromQt(QDir::homePath()), "/");
  ShellListView1 = new ui::TShellListView(Splitter2);
  Splitter2->setSizes({166, 300});
  right->addWidget(Splitter2);

  // Example: 181 for the release tree and 715 - 181 = 534 for the shell views.
  Splitter1->setSizes({181, kClientWidth - 181});
  layout->addWidget(Splitter1);
  return page;
}

QWidget* TForm1::MakeHostsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  CheckBox1 = new QCheckBox(QStringLiteral("Enable Hosts Modificator"), page);
  Label1 = new QLabel(QStringLiteral("Add to hosts file :"), page);
  ValueListEditor1 = new ui::TValueListEditor(page);
  ValueListEditor1->SetTitles("IP", "host");
  ValueListEditor1->SetColWidths(150, 544);
  // Starts disabled to match CheckBox1, which starts unchecked; CheckBox1Click keeps the two in
  // step.
  ValueListEditor1->setEnabled(false);
  layout->addWidget(CheckBox1);
  layout->addWidget(Label1);
  layout->addWidget(ValueListEditor1, 1);
  return page;
}

QWidget* TForm1::MakeSettingsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setSpacing(0);

  GroupBox1 = new QGroupBox(QStringLiteral(" Main Settings "), page);
  GroupBox1->setFixedWidth(342);
  auto* main = new QVBoxLayout(GroupBox1);
  Label9 = new QLabel(QStringLiteral("Client custom name :"), GroupBox1);
  Edit2 = MakeEdit(GroupBox1, "QeUpdater.exe");
  Label5 = new QLabel(QStringLiteral("News URL : "), GroupBox1);
  Edit3 = MakeEdit(GroupBox1, "http://www.example.com/news/");
  CheckBox2 = new QCheckBox(QStringLiteral("Create desktop shortcut"), GroupBox1);
  Label2 = new QLabel(QStringLiteral("Desktop shortcut name : "), GroupBox1);
  Edit4 = MakeEdit(GroupBox1, "Pl@y");
  // Disabled to match CheckBox2, which starts unchecked; CheckBox2Click keeps them in step.
  Edit4->setEnabled(false);
  Label10 = new QLabel(QStringLiteral("Application .exe path(relative) : "), GroupBox1);
  Edit7 = MakeEdit(GroupBox1, "system\\game.exe");
  for (QWidget* control : std::initializer_list<QWidget*>{Label9, Edit2, Label5, Edit3, CheckBox2, Label2, Edit4,
                                                          Label10, Edit7})
    main->addWidget(control);
  main->addStretch(1);
  // The chain runs Edit2, Edit3, Edit4, CheckBox2, Edit7, so Tab reaches Edit4 before the check
  // box laid out above it.
  QWidget::setTabOrder(Edit2, Edit3);
  QWidget::setTabOrder(Edit3, Edit4);
  QWidget::setTabOrder(Edit4, CheckBox2);
  QWidget::setTabOrder(CheckBox2, Edit7);

  GroupBox2 = new QGroupBox(QStringLiteral(" Skin "), page);
  GroupBox2->setFixedWidth(363);
  auto* skin = new QGridLayout(GroupBox2);
  ComboBox1 = new QComboBox(GroupBox2);
  ComboBox1->setEditable(true);
  // A typed name is never added to the list; each edit fires ComboBox1Change, which loads a
  // preview only when the matching info pack exists.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  Label12 = new QLabel(QStringLiteral("Comment : "), GroupBox2);
  Memo2 = new QPlainTextEdit(GroupBox2);
  Memo2->setFrameShadow(QFrame::Plain);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Image1 = new ui::TImage(GroupBox2);
  Image1->setFixedSize(173, 139);
  Image1->SetStretch(true);
  Image1->SetTransparent(true);
  Button4 = new QPushButton(QStringLiteral("Preview"), GroupBox2);
  skin->addWidget(ComboBox1, 0, 0, 1, 2);
  skin->addWidget(Label12, 1, 0);
  skin->addWidget(Memo2, 2, 0);
  skin->addWidget(Image1, 2, 1, Qt::AlignTop);
  skin->addWidget(Button4, 3, 1);

  top->addWidget(GroupBox1);
  top->addStretch(1);
  top->addWidget(GroupBox2);
  layout->addLayout(top, 1);

  GroupBox3 = new QGroupBox(QStringLiteral(" Updates Mirror List "), page);
  // The mirror box keeps 171 pixels; the settings row above gets all the stretch.
  GroupBox3->setFixedHeight(171);
  auto* mirrors = new QVBoxLayout(GroupBox3);
  ValueListEditor2 = new ui::TValueListEditor(GroupBox3);
  ValueListEditor2->SetTitles("Mirror", "Description (title)");
  ValueListEditor2->SetColWidths(232, 465);
  mirrors->addWidget(ValueListEditor2);
  layout->addWidget(GroupBox3);
  return page;
}

QWidget* TForm1::MakeBuildPage() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  Label6 = new QLabel(QStringLiteral("Output Folder ( Client ) :"), page);
  Edit5 = new QLineEdit(page);
  // Read-only, so Button1Click is the only way to set this folder; Button2Click does the same for
  // Edit6.
  Edit5->setReadOnly(true);
  Button1 = new QPushButton(QStringLiteral("Browse"), page);
  Label7 = new QLabel(QStringLiteral("Output Folder ( Updates ) : "), page);
  Edit6 = new QLineEdit(page);
  Edit6->setReadOnly(true);
  Button2 = new QPushButton(QStringLiteral("Browse"), page);
  Button3 = new QPushButton(QStringLiteral("Build !"), page);
  ProgressBar1 = new ui::TProgressBar(page);
  ProgressBar2 = new ui::TProgressBar(page);
  layout->addWidget(Label6, 0, 0, 1, 2);
  layout->addWidget(Edit5, 1, 0);
  layout->addWidget(Button1, 1, 1);
  layout->addWidget(Label7, 2, 0, 1, 2);
  layout->addWidget(Edit6, 3, 0);
  layout->addWidget(Button2, 3, 1);
  layout->addWidget(Button3, 4, 1);
  layout->addWidget(ProgressBar1, 5, 0, 1, 2);
  layout->addWidget(ProgressBar2, 6, 0, 1, 2);
  // An empty stretching row pushes the build controls to the top of the page.
  layout->setRowStretch(7, 1);
  return page;
}

void TForm1::MakeMenus() {
  File1 = menuBar()->addMenu(QStringLiteral("File"));
  NewProject1 = File1->addAction(QStringLiteral("New Project"));
  NewProject1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  OpenProject1 = File1->addAction(QStringLiteral("Open Project ..."));
  OpenProject1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  File1->addSeparator();
  SaveProject1 = File1->addAction(QStringLiteral("Save Project"));
  SaveProject1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveProjectAs1 = File1->addAction(QStringLiteral("Save Project As ..."));
  File1->addSeparator();
  Exit1 = File1->addAction(QStringLiteral("Exit"));
  // A text field with the focus takes Ctrl+X as its cut, before the menu.
  Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

  // The release tree's context menu, popped up from ConnectHandlers at the point of the request.
  PopupMenu1 = new QMenu(this);
  AddFolder1 = PopupMenu1->addAction(QStringLiteral("Add Folder"));
  PopupMenu1->addSeparator();
  De1 = PopupMenu1->addAction(QStringLiteral("Delete"));
}

void TForm1::MakeDialogs() {
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  SaveDialog1->setDefaultSuffix(QStringLiteral("prj"));
  // The overwrite question comes only from MaySaveOver, and only for the file whose open failed.
  SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setDefaultSuffix(QStringLiteral("prj"));
  OpenDialog1->setNameFilter(QStringLiteral("QyArcTool Project (*.prj)"));
}

// Handler errors stop here, so an exception never leaves a Qt slot.
void TForm1::Handle(const std::function<void()>& handler) { ui::RunShowingErrors(handler); }

void TForm1::ConnectHandlers() {
  connect(ComboBox1, &QComboBox::editTextChanged, this, [this] { Handle([this] { ComboBox1Change(); }); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { Handle([this] { CheckBox1Click(); }); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { Handle([this] { CheckBox2Click(); }); });
  ValueListEditor1->OnDblClick = [this] { Handle([this] { ValueListEditor1DblClick(); }); };
  ValueListEditor2->OnDblClick = [this] { Handle([this] { ValueListEditor2DblClick(); }); };
  connect(Button1, &QPushButton::clicked, this, [this] { Handle([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Handle([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Handle([this] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { Handle([this] { Button4Click(); }); });
  connect(Exit1, &QAction::triggered, this, [this] { Handle([this] { Exit1Click(); }); });
  connect(NewProject1, &QAction::triggered, this, [this] { Handle([this] { NewProject1Click(); }); });
  connect(OpenProject1, &QAction::triggered, this, [this] { Handle([this] { OpenProject1Click(); }); });
  connect(SaveProject1, &QAction::triggered, this, [this] { Handle([this] { SaveProject1Click(); }); });
  connect(SaveProjectAs1, &QAction::triggered, this, [this] { Handle([this] { SaveProjectAs1Click(); }); });
  connect(AddFolder1, &QAction::triggered, this, [this] { Handle([this] { AddFolder1Click(); }); });
  connect(De1, &QAction::triggered, this, [this] { Handle([this] { De1Click(); }); });
  ShellTreeView1->OnChange = [this] { Handle([this] { ShellTreeView1Change(); }); };
  // Drag-over returns its accept decision directly, so it is not wrapped in Handle, which returns
  // nothing.
  TreeView1->OnDragOver = [this](const QMimeData* data) { return TreeView1DragOver(data); };
  // Capturing by reference works because Handle runs the handler before it returns, while data is
  // still valid.
  TreeView1->OnDragDrop = [this](const QMimeData* data) { Handle([&] { TreeView1DragDrop(data); }); };
  TreeView1->OnKeyDown = [this](QKeyEvent& key) { Handle([&] { TreeView1KeyDown(key); }); };
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(at)); });
}

// ---- start-up ----

void TForm1::FormCreate() {
  CurrentProject.clear();
  SkinDir = SkinFolder(programFolder_);
  std::vector<std::string> skinList;
  FindSkins(SkinDir, skinList);
  {
    const QSignalBlocker quiet(ComboBox1);
    for (const std::string& name : skinList) ComboBox1->addItem(ui::ToQt(name));
    ComboBox1->setCurrentIndex(skinList.empty() ? -1 : 0);
  }
  const std::string skinName = ui::FromQt(ComboBox1->currentText());
  if (!skinName.empty() && FileExists(InfoPackOf(skinName)))
    ui::RunShowingErrors([&] { LoadSkinInfo(InfoPackOf(skinName)); });
  Project.Tree.MakeRoots();
  // MakeRoots changed Project.Tree, which the view shows only after a Rebuild.
  TreeView1->Rebuild();
  const auto note = platform::ReadRegularFile(programFolder_ + "release.nfo", kReleaseNoteLimit);
  // A note that is missing or unreadable leaves the welcome text empty.
  if (note) Memo1->setPlainText(WindowsLinesToQt(*note));
}

std::string TForm1::InfoPackOf(const std::string& skinName) const {
  // SkinDir already ends in a slash, so the name is appended without one.
  return SkinDir + ChangeFileExt(skinName, ".qyi");
}

// ---- small handlers ----

void TForm1::CheckBox1Click() { ValueListEditor1->setEnabled(CheckBox1->isChecked()); }

void TForm1::CheckBox2Click() { Edit4->setEnabled(CheckBox2->isChecked()); }

void TForm1::ValueListEditor1DblClick() { ValueListEditor1->InsertRow("", "", false); }

void TForm1::ValueListEditor2DblClick() { ValueListEditor2->InsertRow("", "", false); }

void TForm1::Button1Click() {
  // A cancelled browse returns no folder and leaves the field as it was.
  if (const auto folder = ui::BrowseForFolder(this, "Select Client Out Dir")) Edit5->setText(ui::ToQt(*folder));
}

void TForm1::Button2Click() {
  if (const auto folder = ui::BrowseForFolder(this, "Select Updates Out Dir")) Edit6->setText(ui::ToQt(*folder));
}

// Goes through close(), so closeEvent's build check applies to Exit as well.
void TForm1::Exit1Click() { close(); }

// A build in progress keeps the window until it has ended: a close asked
// meanwhile (the close box, SIGTERM) closes it then, and the build's end
// shows no box that would hold it. Otherwise the preview goes with the
// window, and the program ends.
void TForm1::closeEvent(QCloseEvent* event) {
  if (BuildRunning()) {
    event->ignore();
    closeAfterBuild_ = true;
    // buildBox_ is a QPointer that becomes null once its box is destroyed; done() makes that box's
    // exec() return, so the build's end is not held.
    if (buildBox_) buildBox_->done(QMessageBox::Ok);
    closeWhenBuilt_.start();
    return;
  }
  // Stops the poll when this close came from CloseIfBuilt after the build ended.
  closeWhenBuilt_.stop();
  // Closes the skin preview along with this window.
  if (Form2) Form2->close();
  event->accept();
}

void TForm1::CloseIfBuilt() {
  // Each timer tick calls close() again, and closeEvent accepts it once the run has finished.
  if (!BuildRunning()) close();
}

// Null before the first build, so that case counts as not running.
bool TForm1::BuildRunning() const { return buildRun_ && !buildRun_->Finished(); }

}  // namespace qy::builder
