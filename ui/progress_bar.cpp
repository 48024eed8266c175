#include "ui/progress_bar.h"

#include <algorithm>
#include <climits>

namespace qy::ui {

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  Show();
}

void TProgressBar::SetMax(std::int64_t maximum) {
  max_ = std::max<std::int64_t>(maximum, 0);
  position_ = std::min(position_, max_);
  Show();
}

void TProgressBar::SetPosition(std::int64_t position) {
  position_ = std::clamp<std::int64_t>(position, 0, max_);
  Show();
}

// Qt's bar holds int: larger counts are shifted down together, which keeps the
// filled share.
void TProgressBar::Show() {
  if (max_ == 0) {
    setRange(0, 1);
    setValue(0);
    return;
  }
  int shift = 0;
  while ((max_ >> shift) > INT_MAX) ++shift;
  setRange(0, static_cast<int>(max_ >> shift));
  setValue(static_cast<int>(position_ >> shift));
}

}  // namespace qy::ui
