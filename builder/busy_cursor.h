// The busy cursor over the program's windows for as long as the holder lives:
// what a long operation on the main thread shows.
#pragma once

#include <QApplication>
#include <QCursor>

namespace qy::builder {

class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace qy::builder
