// The builder's main window (Form1, "QyUpdater : Arc Tool"): five pages (the
// welcome text, the release file tree with the shell views, the hosts rows,
// the updater's settings with the skin chooser and the mirror rows, and the
// build), the File menu's project commands and the build's progress.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/core/build_view.h"
#include "builder/core/project.h"
#include "builder/form2.h"
#include "builder/release_tree_view.h"
#include "platform/run_control.h"
#include "ui/image.h"
#include "ui/progress_bar.h"
#include "ui/shell_list_view.h"
#include "ui/shell_tree_view.h"
#include "ui/value_list_editor.h"

namespace qy::builder {

class TForm1 : public QMainWindow, public TBuildView {
 public:
  // programFolder: the folder of the running program, where the skins folder
  // "skn/", "release.nfo" and "updater/Updater.exe" are looked for. The window
  // starts up (FormCreate) as it is made.
  explicit TForm1(const std::string& programFolder, QWidget* parent = nullptr);
  ~TForm1() override;

  // The skin preview window, made after this one.
  TForm2* Form2 = nullptr;

  // ---- state ----
  std::string CurrentProject;  // the ".prj" that "Save Project" writes; empty: none yet
  std::string SkinDir;         // the skins folder, with its final "/"
  TProject Project;            // the release tree, shown by TreeView1

  // ---- controls ----
  QFrame* Bevel1;
  QTabWidget* PageControl1;
  QWidget* TabSheet5;
  QPlainTextEdit* Memo1;
  QWidget* TabSheet1;
  QSplitter* Splitter1;
  QWidget* Panel1;
  TReleaseTreeView* TreeView1;
  QWidget* Panel2;
  QSplitter* Splitter2;
  ui::TShellTreeView* ShellTreeView1;
  ui::TShellListView* ShellListView1;
  QWidget* TabSheet2;
  QCheckBox* CheckBox1;
  QLabel* Label1;
  ui::TValueListEditor* ValueListEditor1;
  QWidget* TabSheet3;
  QGroupBox* GroupBox1;
  QLabel* Label9;
  QLineEdit* Edit2;
  QLabel* Label5;
  QLineEdit* Edit3;
  QCheckBox* CheckBox2;
  QLabel* Label2;
  QLineEdit* Edit4;
  QLabel* Label10;
  QLineEdit* Edit7;
  QGroupBox* GroupBox2;
  QComboBox* ComboBox1;
  QLabel* Label12;
  QPlainTextEdit* Memo2;
  ui::TImage* Image1;
  QPushButton* Button4;
  QGroupBox* GroupBox3;
  ui::TValueListEditor* ValueListEditor2;
  QWidget* TabSheet4;
  QLabel* Label6;
  QLineEdit* Edit5;
  QPushButton* Button1;
  QLabel* Label7;
  QLineEdit* Edit6;
  QPushButton* Button2;
  QPushButton* Button3;
  ui::TProgressBar* ProgressBar1;
  ui::TProgressBar* ProgressBar2;
  QMenu* File1;
  QAction* NewProject1;
  QAction* OpenProject1;
  QAction* SaveProject1;
  QAction* SaveProjectAs1;
  QAction* Exit1;
  QMenu* PopupMenu1;
  QAction* AddFolder1;
  QAction* De1;
  QFileDialog* SaveDialog1;
  QFileDialog* OpenDialog1;

  // ---- start-up and small handlers ----
  void FormCreate();
  void ComboBox1Change();
  void CheckBox1Click();
  void CheckBox2Click();
  void ValueListEditor1DblClick();
  void ValueListEditor2DblClick();
  void Button1Click();
  void Button2Click();
  void Exit1Click();
  // The skin packs of the folder, sorted by name, appended to skinList.
  static void FindSkins(const std::string& folder, std::vector<std::string>& skinList);
  // Shows the preview picture and comment of the skin info pack.
  void LoadSkinInfo(const std::string& infoPack);

  // ---- the release file tree ----
  void ShellTreeView1Change();
  bool TreeView1DragOver(const QMimeData* data) const;
  void TreeView1DragDrop(const QMimeData* data);
  void TreeView1KeyDown(const QKeyEvent& key);
  void AddFolder1Click();
  void De1Click();
  // Adds the folders below folder (and with withFiles its files) with their
  // content under parent, shown in treeView.
  void GetDirectories(TReleaseTreeView& treeView, const std::string& folder, TFileNode& parent,
                      bool withFiles);
  // Whether a node other than the roots has exactly this path. Serves the
  // window's pending events before each comparison; the tree cannot change
  // meanwhile.
  bool isInTree(const std::string& path);

  // ---- the build and the preview ----
  void Button3Click();
  void Button4Click();
  // The last build's end; nullptr before the first.
  std::shared_ptr<platform::TRunControl> BuildRun() const { return buildRun_; }

  // ---- the project commands ----
  void SaveProject(const std::string& projectFile);
  void NewProject1Click();
  void OpenProject1Click();
  void SaveProject1Click();
  void SaveProjectAs1Click();

  // ---- TBuildView: the build's calls, on the main thread ----
  void SetFileProgressMax(std::int64_t maximum) override;
  void SetFileProgress(std::int64_t position) override;
  void SetTotalProgressMax(std::int64_t maximum) override;
  void SetTotalProgress(std::int64_t position) override;
  void StepTotalProgress() override;
  void SetWindowEnabled(bool enabled) override;
  void ShowMessage(const std::string& text) override;
  void ShowBuildError(const std::string& text) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CentreOnScreen();
  void MakeControls();
  QWidget* MakeWelcomePage();
  QWidget* MakeFilesPage();
  QWidget* MakeHostsPage();
  QWidget* MakeSettingsPage();
  QWidget* MakeBuildPage();
  void MakeMenus();
  void MakeDialogs();
  void ConnectHandlers();
  // Runs a handler; an error that escapes it is shown in the error box.
  void Handle(const std::function<void()>& handler);

  std::string InfoPackOf(const std::string& skinName) const;
  bool BuildRunning() const;
  // What a save writes and an open fills, from and into the controls.
  void CollectProject();
  void ShowOpenedProject();
  // Whether a save may write projectFile: one whose open failed is written
  // over only once the operator confirms it.
  bool MaySaveOver(const std::string& projectFile);
  // Removes, and names in one message, the new nodes whose caption the
  // release's lists cannot carry.
  void RefuseUnlistableNames(TFileNode& parent, std::size_t shown);

  std::string programFolder_;
  std::shared_ptr<platform::TRunControl> buildRun_;
  // Shows the build's end in a box that a close during the build can end.
  void ShowBuildBox(QMessageBox::Icon icon, const std::string& text);
  void CloseIfBuilt();
  bool closeAfterBuild_ = false;  // a close came while a build ran
  QTimer closeWhenBuilt_;
  QPointer<QMessageBox> buildBox_;
  std::string failedOpen_;  // the project file whose last open failed
  int treeTests_ = 0;  // duplicate tests running: the tree must not change
};

// The lines of a text from a file made on Windows (release.nfo, a skin's
// comment) as a multi-line control shows them: valid UTF-8 as UTF-8, other
// bytes as Windows-1252.
QString WindowsLinesToQt(const std::string& text);

// The question asked before a save writes over a project that failed to open.
std::string OverFailedOpenText(const std::string& projectFile);

}  // namespace qy::builder
