/*
 * One mark is a random 128-bit token from the system generator, hex-encoded. Drag data carries it
 * under a private format, and a drop matches only when the bytes are equal.
 */
#include "ui/shell_drag.h"

#include <QMimeData>
#include <QRandomGenerator>
#include <QString>
#include <array>

namespace qy::ui {

namespace {

const QString kShellDragFormat = QStringLiteral("application/x-qy-shell-item");

}  // namespace

TShellDragMark::TShellDragMark() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  token_ = QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
}

QMimeData* TShellDragMark::MakeData() const {
  auto* data = new QMimeData;
  data->setData(kShellDragFormat, token_);
  return data;
}

QStringList TShellDragMark::Formats() { return {kShellDragFormat}; }

bool TShellDragMark::Marks(const QMimeData* data) const {
  // Null data, a missing format or another mark's token all answer false.
  return data && data->hasFormat(kShellDragFormat) && data->data(kShellDragFormat) == token_;
}

}  // namespace qy::ui
