// The settings dialog "Settings": the player changes the mirror and whether
// files are backed up before they are replaced.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "updater/dialog_frame.h"
#include "updater/updater_settings.h"

class QShowEvent;

namespace qy::updater {

class TForm3 : public TDialogFrame {
 public:
  // Ok writes the choice back into the main window's fields, form.
  TForm3(QWidget* owner, TForm1State& form);

  QComboBox* ComboBox1;
  QCheckBox* CheckBox1;
  QPushButton* Button1;
  QLabel* Label1;
  QPushButton* Button2;

  // The mirror index and backup flag shown and edited.
  std::int32_t FMirrorIndex = 0;
  std::int32_t FBackup = 0;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void CheckBox1Click();
  void Button1Click();
  void Button2Click();

  TForm1State& form_;
};

// The settings dialog, made at start; it lives until the program ends.
extern TForm3* Form3;

}  // namespace qy::updater
