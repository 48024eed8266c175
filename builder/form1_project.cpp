// The File menu of Form1: new, open and save a release project.
#include <QMessageBox>
#include <QSignalBlocker>

#include "builder/busy_cursor.h"
#include "builder/form1.h"
#include "ui/code_page.h"

namespace qy::builder {

void TForm1::CollectProject() {
  Project.HostsRows = ValueListEditor1->Strings();
  Project.MirrorRows = ValueListEditor2->Strings();
  TProjectFields& fields = Project.Fields;
  fields.CustomName = ui::FromQt(Edit2->text());
  fields.NewsUrl = ui::FromQt(Edit3->text());
  fields.LinkName = ui::FromQt(Edit4->text());
  fields.CreateShortcut = CheckBox2->isChecked();
  fields.SkinName = ui::FromQt(ComboBox1->currentText());
  fields.AppPath = ui::FromQt(Edit7->text());
  fields.ClientOut = ui::FromQt(Edit5->text());
  fields.UpdatesOut = ui::FromQt(Edit6->text());
}

// What an open read (all of it, or the steps before a failure; the rest is
// what the window held) goes into the controls. The shortcut box's handler
// follows its new state; the skin box only takes the name.
void TForm1::ShowOpenedProject() {
  ValueListEditor1->SetStrings(Project.HostsRows);
  TreeView1->Rebuild();
  ValueListEditor2->SetStrings(Project.MirrorRows);
  const TProjectFields& fields = Project.Fields;
  Edit2->setText(ui::ToQt(fields.CustomName));
  Edit3->setText(ui::ToQt(fields.NewsUrl));
  CheckBox2->setChecked(fields.CreateShortcut);
  Edit4->setText(ui::ToQt(fields.LinkName));
  Edit7->setText(ui::ToQt(fields.AppPath));
  {
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->setEditText(ui::ToQt(fields.SkinName));
  }
  Edit5->setText(ui::ToQt(fields.ClientOut));
  Edit6->setText(ui::ToQt(fields.UpdatesOut));
}

std::string OverFailedOpenText(const std::string& projectFile) {
  return "The project \"" + projectFile +
         "\" could not be opened. Saving replaces it with what the window holds now.\n\nSave over it?";
}

// A file that failed to open is still the operator's project (its pack may
// only be missing for now): it is written over only when the operator says so.
bool TForm1::MaySaveOver(const std::string& projectFile) {
  if (projectFile != failedOpen_) return true;
  return QMessageBox::question(this, windowTitle(), ui::ToQt(OverFailedOpenText(projectFile)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::SaveProject(const std::string& projectFile) {
  if (!MaySaveOver(projectFile)) return;
  const TBusyCursor busy;
  CollectProject();
  builder::SaveProject(projectFile, Project);
  CurrentProject = projectFile;
  failedOpen_.clear();
}

void TForm1::SaveProject1Click() {
  if (!CurrentProject.empty()) SaveProject(CurrentProject);
  else SaveProjectAs1Click();
}

void TForm1::SaveProjectAs1Click() {
  if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return;
  SaveProject(ui::FromQt(SaveDialog1->selectedFiles().front()));
}

void TForm1::OpenProject1Click() {
  if (treeTests_ > 0) return;
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
  const std::string projectFile = ui::FromQt(OpenDialog1->selectedFiles().front());
  CurrentProject = projectFile;
  failedOpen_ = projectFile;
  {
    const TBusyCursor busy;
    CollectProject();
    try {
      OpenProject(projectFile, Project);
    } catch (...) {
      ShowOpenedProject();
      throw;
    }
    failedOpen_.clear();
    ShowOpenedProject();
  }
}

void TForm1::NewProject1Click() {
  if (treeTests_ > 0) return;
  NewProject(Project);
  TreeView1->Rebuild();
  CurrentProject.clear();
  for (QLineEdit* edit : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7}) edit->clear();
  ValueListEditor2->ClearRows();
  ValueListEditor1->ClearRows();
}

}  // namespace qy::builder
