/*
 * Builds the skin preview dialog with widgets at fixed design positions, then lays it out again
 * from a skin pack. The constructor places a background image, gauges, buttons, labels and a
 * hidden placeholder panel, and starts a timer whose first tick shows the panel. ShowSkinPreview
 * reads the pack's "skinparam" entry into a list-file description and wraps it in
 * TPreviewSkinReader. It then drives the shared ui skinning helpers and SkinPreviewLabel with that
 * reader, applying each value as it is read. resizeEvent keeps the background image over the whole
 * client area, whatever size the skin sets.
 */
#include "builder/form2.h"

#include <QPalette>
#include <QResizeEvent>
#include <memory>

#include "common/list_file.h"
#include "common/pack_file.h"
#include "common/stream.h"
#include "ui/bitmap.h"
#include "ui/code_page.h"
#include "ui/conversions.h"
#include "builder/pixel_font.h"
#include "ui/fonts.h"
#include "ui/skin.h"

namespace qy::builder {

namespace {

constexpr int kDesignLeft = 246;
constexpr int kDesignTop = 298;
constexpr int kDesignWidth = 104;
constexpr int kPlaceholderDelay = 2000;
constexpr int kFontPixels = 11;

// The preview reads the skin description with the builder's reduced reading
// of a list file: a blank line in a section is passed over, so a key that its
// section lacks always gives the empty text.
class TPreviewSkinReader : public ui::TSkinReader {
 public:
  explicit TPreviewSkinReader(const TListFile& description) : description_(description) {}
  std::string GetValue(const std::string& section, const std::string& key) const override {
    return description_.GetValueSkippingBlanks(section, key);
  }

 private:
  // Only a reference, so the description must outlive the reader. ShowSkinPreview ensures this by
  // declaring the owning pointer first.
  const TListFile& description_;
};

int IntegerOf(const ui::TSkinReader& description, const std::string& section, const std::string& key) {
  return ui::StrToInt(description.GetValue(section, key));
}

// Sets the geometry and returns the same pointer, so a widget is created and placed in one
// expression.
template <class Control>
Control* Placed(Control* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  return control;
}

ui::TGauge* DesignGauge(QWidget* parent, int top, int height, int progress) {
  // Gauges share the buttons' left edge and width. The preset progress shows them partly filled
  // before any skin is applied.
  auto* gauge = Placed(new ui::TGauge(parent), 6, top, 105, height);
  gauge->SetProgress(progress);
  return gauge;
}

ui::TImgBtn* DesignButton(QWidget* parent, int top) {
  auto* button = Placed(new ui::TImgBtn(parent), 6, top, 105, 27);
  button->SetSupported(true);
  return button;
}

ui::TLabel* DesignLabel(QWidget* parent, const char* caption, int left, int top) {
  auto* label = new ui::TLabel(parent);
  label->SetCaption(caption);
  label->move(left, top);
  return label;
}

QLabel* DesignPlaceholder(QWidget* parent) {
  // Hidden at first; Timer1Timer shows it. Window is set to the palette's Base colour, so the
  // auto-filled background uses Base, with black text.
  auto* panel = Placed(new QLabel(QStringLiteral("{ WebBrowser }"), parent), 120, 6, 413, 215);
  panel->setAlignment(Qt::AlignCenter);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setAutoFillBackground(true);
  QPalette colours = panel->palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Base));
  colours.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(colours);
  panel->setFont(PixelFont(QStringLiteral("MS Sans Serif"), kFontPixels));
  panel->hide();
  return panel;
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Skin preview"));
  setFont(PixelFont(QStringLiteral("MS Sans Serif"), kFontPixels));
  setSizeGripEnabled(false);
  // Drawn in this order, each over the ones before; the placeholder over all.
  Image1 = new ui::TImage(this);
  Image1->SetTransparent(true);
  Gauge1 = DesignGauge(this, 4, 28, 37);
  Gauge2 = DesignGauge(this, 36, 27, 12);
  ImgBtn1 = DesignButton(this, 196);
  ImgBtn2 = DesignButton(this, 100);
  ImgBtn3 = DesignButton(this, 164);
  ImgBtn4 = DesignButton(this, 132);
  ImgBtn5 = DesignButton(this, 68);
  Label1 = DesignLabel(this, "Label1", 626, 72);
  Label2 = DesignLabel(this, "Label2", 636, 94);
  Label3 = DesignLabel(this, "Label3", 638, 122);
  Panel1 = DesignPlaceholder(this);
  // Design width with zero height. ShowSkinPreview later fixes both sides from the skin.
  setFixedSize(kDesignWidth, 0);
  move(kDesignLeft, kDesignTop);

  // The timer starts here at construction, not when a preview is shown. Timer1Timer stops it at
  // its first timeout, so the placeholder appears once, kPlaceholderDelay milliseconds after the
  // form is made.
  Timer1 = new QTimer(this);
  Timer1->setInterval(kPlaceholderDelay);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
}

void TForm2::Timer1Timer() {
  Timer1->stop();
  Panel1->show();
}

void TForm2::SetClientWidth(int width) { setFixedWidth(width); }
void TForm2::SetClientHeight(int height) { setFixedHeight(height); }

void TForm2::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The background image follows every resize, including the fixed sizes a skin sets.
  Image1->setGeometry(rect());
}

void SkinPreviewLabel(const ui::TSkinReader& description, ui::TLabel& label, const std::string& prefix) {
  const std::string key = prefix + "_";
  // Top and left are moved in two steps, each keeping the other coordinate, so a failure on the
  // left value leaves the new top in place.
  label.move(label.x(), IntegerOf(description, "labels", key + "top"));
  label.move(IntegerOf(description, "labels", key + "left"), label.y());
  label.SetCaption(description.GetValue("labels", key + "text"));
  label.SetFontColor(ui::StringToColor(description.GetValue("labels", key + "font_color")));
  label.setVisible(ui::StrToBool(description.GetValue("labels", key + "visible")));
}

void ShowSkinPreview(TForm2& form, const std::string& skinPack) {
  TMemoryStream stream;
  // The pack entry "skinparam" holds the description. Every value below comes from its parsed form
  // through reader.
  ReadPackEntry(skinPack, "skinparam", stream);
  const std::unique_ptr<TListFile> description = TListFile::CreateFromStream(stream);
  stream.Clear();
  const TPreviewSkinReader reader(*description);

  form.SetClientWidth(IntegerOf(reader, "main_frm", "frm_width"));
  form.SetClientHeight(IntegerOf(reader, "main_frm", "frm_height"));
  form.Image1->SetPicture(ui::LoadBitmapEntry(skinPack, "fr_back.bmp"));

  // Each button takes its layout from the description under its two-letter prefix, and is given
  // the pack path as well.
  ui::SkinButton(reader, *form.ImgBtn1, "cl", skinPack);
  ui::SkinButton(reader, *form.ImgBtn2, "se", skinPack);
  ui::SkinButton(reader, *form.ImgBtn3, "st", skinPack);
  ui::SkinButton(reader, *form.ImgBtn4, "ca", skinPack);
  ui::SkinButton(reader, *form.ImgBtn5, "fu", skinPack);
  ui::SkinGauge(reader, *form.Gauge1, "file_progress");
  ui::SkinGauge(reader, *form.Gauge2, "total_progress");

  QLabel& panel = *form.Panel1;
  // The same two-step placing as for the labels, for section "browser": top, then left, then
  // height, then width.
  panel.move(panel.x(), IntegerOf(reader, "browser", "br_top"));
  panel.move(IntegerOf(reader, "browser", "br_left"), panel.y());
  panel.resize(panel.width(), IntegerOf(reader, "browser", "br_height"));
  panel.resize(IntegerOf(reader, "browser", "br_width"), panel.height());

  SkinPreviewLabel(reader, *form.Label1, "label1");
  SkinPreviewLabel(reader, *form.Label2, "label2");
  SkinPreviewLabel(reader, *form.Label3, "label3");

  form.show();
}

}  // namespace qy::builder
