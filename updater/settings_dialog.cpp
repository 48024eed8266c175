/*
 * Builds the Settings dialog once and shows it many times. FMirrorIndex and FBackup are staging
 * copies that FormShow pushes into the widgets on each program-made show, and the check box
 * handler copies the box back. Ok writes both values into the shared main window state and marks
 * it changed. Cancel leaves that state untouched.
 */
#include "updater/settings_dialog.h"

#include <QShowEvent>

namespace qy::updater {

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* owner, TForm1State& form)
    : TDialogFrame(owner, QStringLiteral("Settings"), 356, 109),
      ComboBox1(new QComboBox(this)),
      CheckBox1(new QCheckBox(QStringLiteral("Create Backup Before Update"), this)),
      Button1(new QPushButton(QStringLiteral("Ok"), this)),
      Label1(new QLabel(QStringLiteral("Updates Mirror : "), this)),
      Button2(new QPushButton(QStringLiteral("Cancel"), this)),
      form_(form) {
  Label1->setGeometry(4, 6, 78, 13);
  ComboBox1->setGeometry(4, 24, 347, 21);
  ComboBox1->setEditable(false);
  ComboBox1->setInsertPolicy(QComboBox::InsertAtBottom);
  CheckBox1->setGeometry(6, 54, 339, 17);
  Button1->setGeometry(276, 80, 75, 25);
  Button2->setGeometry(196, 80, 75, 25);
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  setTabOrder(ComboBox1, CheckBox1);
  setTabOrder(CheckBox1, Button1);
  setTabOrder(Button1, Button2);

  // The box's handler runs on every change, by a click or by FormShow.
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TForm3::showEvent(QShowEvent* event) {
  TDialogFrame::showEvent(event);
  // Spontaneous shows come from the window system, so skipping them keeps the widgets from being
  // reset in the middle of an edit.
  if (!event->spontaneous()) FormShow();
}

void TForm3::FormShow() {
  // Example: FMirrorIndex -1, or one at or past the item count, sets -1, which clears the combo
  // box's selection.
  const bool inList = FMirrorIndex >= 0 && FMirrorIndex < ComboBox1->count();
  ComboBox1->setCurrentIndex(inList ? FMirrorIndex : -1);
  CheckBox1->setChecked(FBackup == 1);
}

void TForm3::CheckBox1Click() { FBackup = CheckBox1->isChecked() ? 1 : 0; }

void TForm3::Button1Click() {
  // With nothing selected, currentIndex is -1; it is stored as is, and an index outside the list
  // means none chosen.
  form_.FMirrorIndex = ComboBox1->currentIndex();
  form_.FBackup = FBackup;
  // Marks the per-user values to be written when the main window closes.
  form_.FChanged = 1;
  done(mrOk);
}

void TForm3::Button2Click() { done(mrCancel); }

}  // namespace qy::updater
