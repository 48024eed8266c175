// The build of Form1: "Build !" starts it; the build shows its progress and
// its end here, each call on the main thread.
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>

#include "builder/core/build_start.h"
#include "builder/form1.h"
#include "ui/code_page.h"

namespace qy::builder {

void TForm1::Button3Click() {
  TBuildSettings settings;
  settings.ClientDir = ui::FromQt(Edit5->text());
  settings.UpdatesDir = ui::FromQt(Edit6->text());
  settings.ClientName = ui::FromQt(Edit2->text());
  settings.LinkName = ui::FromQt(Edit4->text());
  settings.CreateShortcut = CheckBox2->isChecked();
  settings.ModifyHosts = CheckBox1->isChecked();
  settings.RunCustom = ui::FromQt(Edit7->text());
  settings.NewsUrl = ui::FromQt(Edit3->text());
  settings.SkinFile = SkinDir + ui::FromQt(ComboBox1->currentText());
  settings.UpdaterExe = UpdaterExePath(programFolder_);
  auto run = StartBuild(Project.Tree, ValueListEditor1->Strings(), ValueListEditor2->Strings(), settings, *this);
  if (run) buildRun_ = std::move(run);
}

void TForm1::SetFileProgressMax(std::int64_t maximum) { ProgressBar1->SetMax(maximum); }
void TForm1::SetFileProgress(std::int64_t position) { ProgressBar1->SetPosition(position); }
void TForm1::SetTotalProgressMax(std::int64_t maximum) { ProgressBar2->SetMax(maximum); }
void TForm1::SetTotalProgress(std::int64_t position) { ProgressBar2->SetPosition(position); }
void TForm1::StepTotalProgress() { ProgressBar2->SetPosition(ProgressBar2->Position() + 1); }
void TForm1::SetWindowEnabled(bool enabled) { setEnabled(enabled); }

// A window that is to close once the build has ended holds no box: the text
// goes to standard error.
void TForm1::ShowBuildBox(QMessageBox::Icon icon, const std::string& text) {
  if (closeAfterBuild_) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  QMessageBox box(icon, QCoreApplication::applicationName(), ui::ToQt(text), QMessageBox::Ok, this);
  buildBox_ = &box;
  box.exec();
}

void TForm1::ShowMessage(const std::string& text) { ShowBuildBox(QMessageBox::Information, text); }

void TForm1::ShowBuildError(const std::string& text) { ShowBuildBox(QMessageBox::Critical, text); }

}  // namespace qy::builder
