// Text of the system code page at the boundary with Qt: the programs keep text
// as bytes; Qt's controls take and give it in the locale's encoding.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "common/list_file.h"

namespace qy::ui {

inline QString ToQt(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A text file's lines (ended by CR LF, LF or CR) as a multi-line control shows them.
inline QString LinesToQt(const std::string& text) {
  QStringList lines;
  for (const std::string& line : SplitLines(text)) lines.push_back(ToQt(line));
  return lines.join(QLatin1Char('\n'));
}

inline std::string FromQt(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace qy::ui
