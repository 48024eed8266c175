// The mirror dialog "Select mirror": the player picks the update mirror at
// start when no valid choice is stored and there are two or more mirrors.
#pragma once

#include <QListWidget>
#include <QPushButton>

#include "common/list_file.h"
#include "updater/dialog_frame.h"

namespace qy::updater {

class TForm2 : public TDialogFrame {
 public:
  // Lists the mirror titles, unsorted and in the given order, the first one
  // selected.
  TForm2(QWidget* owner, const TStringList& mirrorTitles);

  // The position of the selected title; -1 when none is selected.
  int SelectedIndex() const;

  QPushButton* Button1;
  QListWidget* ListBox1;

 private:
  void FormCreate(const TStringList& mirrorTitles);
  void Button1Click();
};

// The dialog shown once, for a modal result; a terminate request made before
// it comes ends it at once with mrCancel. chosenIndex gets the selected index
// after mrOk.
int AskForMirror(QWidget* owner, const TStringList& mirrorTitles, int& chosenIndex);

// The dialog while it is shown; nullptr otherwise.
extern TForm2* Form2;

}  // namespace qy::updater
