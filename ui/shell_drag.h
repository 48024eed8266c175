// What a shell view puts into the drags it starts: a mark of its own, so that a
// drop target can tell a drag from that view from any other (another view, or
// another program, which may carry the same file names).
#pragma once

#include <QByteArray>
#include <QStringList>

class QMimeData;

namespace qy::ui {

class TShellDragMark {
 public:
  // A mark that no other view and no other process carries.
  TShellDragMark();

  // New drag data holding the mark; the caller (the drag) owns it.
  QMimeData* MakeData() const;
  // The formats of the data.
  static QStringList Formats();
  // Whether the drag data came from the view of this mark.
  bool Marks(const QMimeData* data) const;

 private:
  QByteArray token_;
};

}  // namespace qy::ui
