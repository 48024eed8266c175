// The usage window that Fardle shows when it is not given its two folders.
#pragma once

#include <QLabel>
#include <QWidget>

namespace qy::skinpack {

inline constexpr const char* kUsageText = "Uses : ' Fardle.exe input_dir skn_output_dir ' !";

// A small tool window holding the one line of usage text.
class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);

  QLabel* Label1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CentreOnDesktop();
  bool centred_ = false;
};

}  // namespace qy::skinpack
