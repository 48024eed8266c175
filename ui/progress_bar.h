// The class library's progress bar as the builder uses it: a smooth bar from
// 0 to a maximum, with no percentage text. A maximum of 0 shows an empty bar,
// never a busy animation. Positions and maximums are byte counts, so they may
// pass what Qt's bar holds; the bar is drawn to scale.
#pragma once

#include <QProgressBar>
#include <cstdint>

namespace qy::ui {

class TProgressBar : public QProgressBar {
 public:
  explicit TProgressBar(QWidget* parent = nullptr);

  std::int64_t Max() const { return max_; }
  // A maximum below the position pulls the position down to it; one below 0
  // counts as 0.
  void SetMax(std::int64_t maximum);
  std::int64_t Position() const { return position_; }
  // Held within 0 and the maximum.
  void SetPosition(std::int64_t position);

 private:
  void Show();

  std::int64_t max_ = 100;
  std::int64_t position_ = 0;
};

}  // namespace qy::ui
