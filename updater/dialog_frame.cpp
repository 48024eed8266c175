/*
 * Sets up the shared dialog's caption, form font and fixed client size, and turns every rejection
 * into done(mrCancel).
 */
#include "updater/dialog_frame.h"

#include "ui/fonts.h"

namespace qy::updater {

TDialogFrame::TDialogFrame(QWidget* owner, const QString& caption, int clientWidth, int clientHeight)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(caption);
  setFont(ui::FormFont());
  setFixedSize(clientWidth, clientHeight);
}

void TDialogFrame::reject() { done(mrCancel); }

}  // namespace qy::updater
