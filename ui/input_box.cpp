/*
 * Runs a modal text dialog built from code-page strings and converts the typed text back. Any
 * result other than Accepted returns the default text unchanged.
 */
#include "ui/input_box.h"

#include <QInputDialog>

#include "ui/code_page.h"

namespace qy::ui {

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText, QWidget* parent) {
  QInputDialog dialog(parent);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(ToQt(caption));
  dialog.setLabelText(ToQt(prompt));
  dialog.setTextValue(ToQt(defaultText));
  if (dialog.exec() != QDialog::Accepted) return defaultText;
  return FromQt(dialog.textValue());
}

}  // namespace qy::ui
