// What the updater's two dialogs share: the class library's dialog border (a
// fixed client size, a caption bar with a close box), its font, and the modal
// results of its buttons.
#pragma once

#include <QDialog>
#include <QString>

namespace qy::updater {

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// A dialog of the given caption and client size in "MS Sans Serif" 8 points;
// closing it by its close box ends it with mrCancel.
class TDialogFrame : public QDialog {
 public:
  TDialogFrame(QWidget* owner, const QString& caption, int clientWidth, int clientHeight);

  // The modal display's end with the close box (or Escape): mrCancel.
  void reject() override;
};

}  // namespace qy::updater
