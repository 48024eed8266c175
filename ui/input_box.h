// The class library's input box: a small modal dialog with a caption, a prompt
// and a line of text, which gives the typed text, or the default text when it
// is cancelled.
#pragma once

#include <string>

class QWidget;

namespace qy::ui {

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText, QWidget* parent = nullptr);

}  // namespace qy::ui
