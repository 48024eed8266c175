// The skin preview window (Form2): the updater's main window as a skin lays it
// out, next to the builder's window: a background, five picture buttons, two
// partly filled gauges, a placeholder where the updater shows its news page,
// and three labels. The placeholder appears two seconds after a preview.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <string>

#include "ui/gauge.h"
#include "ui/image.h"
#include "ui/img_btn.h"
#include "ui/label.h"
#include "ui/skin.h"

namespace qy::builder {

class TForm2 : public QDialog {
 public:
  explicit TForm2(QWidget* parent = nullptr);

  ui::TImage* Image1;
  ui::TGauge* Gauge1;
  ui::TGauge* Gauge2;
  ui::TImgBtn* ImgBtn1;
  ui::TImgBtn* ImgBtn2;
  ui::TImgBtn* ImgBtn3;
  ui::TImgBtn* ImgBtn4;
  ui::TImgBtn* ImgBtn5;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TLabel* Label3;
  QLabel* Panel1;
  QTimer* Timer1;

  // Switches the timer off and shows the placeholder.
  void Timer1Timer();
  // The client area's size, as a skin sets it.
  void SetClientWidth(int width);
  void SetClientHeight(int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// Lays out the preview window from the skin pack at skinPack and shows it
// without blocking. A failure stops at the value that failed: what was set
// before stays, and a hidden window stays hidden.
void ShowSkinPreview(TForm2& form, const std::string& skinPack);

// The section "labels": top, left, caption, font colour and visibility under
// prefix + "_top" and so on, each applied as it is read. The font's face and
// size stay as designed.
void SkinPreviewLabel(const ui::TSkinReader& description, ui::TLabel& label, const std::string& prefix);

}  // namespace qy::builder
