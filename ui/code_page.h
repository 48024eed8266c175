// Text of the system code page at the boundary with Qt: the programs keep text
// as bytes; Qt's controls take and give it in the locale's encoding.
#pragma once

#include <QString>
#include <string>

namespace qy::ui {

inline QString ToQt(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQt(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace qy::ui
