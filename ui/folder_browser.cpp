/*
 * Wraps the toolkit's directory dialog, converting the title in and the chosen path out through
 * the code-page conversions.
 */
#include "ui/folder_browser.h"

#include <QDir>
#include <QFileDialog>

#include "ui/code_page.h"

namespace qy::ui {

std::optional<std::string> BrowseForFolder(QWidget* parent, const std::string& title) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, ToQt(title), QDir::homePath(),
                                                           QFileDialog::ShowDirsOnly);
  // An empty path is how the dialog reports a cancel.
  if (chosen.isEmpty()) return std::nullopt;
  return FromQt(QDir::cleanPath(chosen));
}

}  // namespace qy::ui
