/*
 * Lays out the updater's window from the pack's "skinparam" entry, a list file of sections and
 * keys. TSectionReader fixes a section and converts each key's text by kind. The Skin routines and
 * LoadSkin put each value on its control as soon as it is read. CheckSkin repeats those reads in
 * the same order but discards the results, so that a pack can be tested without a window. A key
 * added to one of the two and not the other makes the check and the load disagree.
 */
#include "ui/skin.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/misc.h"
#include "common/pack_file.h"
#include "common/stream.h"
#include "common/file_replace.h"
#include "ui/application.h"
#include "ui/bitmap.h"
#include "ui/conversions.h"
#include "ui/code_page.h"
#include "ui/fonts.h"

namespace qy::ui {

namespace {

constexpr std::size_t kFontNameLength = 31;

// Reads the values of one section of the description, each by its kind.
class TSectionReader {
 public:
  // Keeps a reference to the description, which must outlive the reader; here every reader lives
  // within one call that holds the description.
  TSectionReader(const TSkinReader& description, std::string section)
      : description_(description), section_(std::move(section)) {}
  std::string Text(const std::string& key) const { return description_.GetValue(section_, key); }
  // Integer, Boolean and Colour convert the key's raw text, so for a missing key they give
  // whatever the converter makes of what GetValue returns.
  int Integer(const std::string& key) const { return StrToInt(Text(key)); }
  bool Boolean(const std::string& key) const { return StrToBool(Text(key)); }
  TColor Colour(const std::string& key) const { return StringToColor(Text(key)); }

 private:
  const TSkinReader& description_;
  std::string section_;
};

// Each setter keeps the other coordinate or side, so the four calls in SetBounds end where one
// setGeometry would.
void SetTop(QWidget& control, int top) { control.move(control.x(), top); }
void SetLeft(QWidget& control, int left) { control.move(left, control.y()); }
void SetWidth(QWidget& control, int width) { control.resize(width, control.height()); }
void SetHeight(QWidget& control, int height) { control.resize(control.width(), height); }

// Top, left, width and height under the keys prefix + "top" and so on.
void SetBounds(const TSectionReader& values, QWidget& control, const std::string& prefix) {
  // A value that fails to convert leaves the sides read before it already applied.
  SetTop(control, values.Integer(prefix + "top"));
  SetLeft(control, values.Integer(prefix + "left"));
  SetWidth(control, values.Integer(prefix + "width"));
  SetHeight(control, values.Integer(prefix + "height"));
}

// A face name is kept to its first 31 characters; an empty one changes nothing.
void SetFontName(QWidget& control, const std::string& name) {
  // substr clips to the string's length: a 40-character name keeps 31 characters, and a
  // 10-character one stays whole.
  const std::string face = name.substr(0, kFontNameLength);
  if (face.empty()) return;
  // font() returns a copy, so the changed copy is set back.
  QFont font = control.font();
  SetFontFace(font, ToQt(face));
  control.setFont(font);
}

void SetFontSize(QWidget& control, int points) {
  QFont font = control.font();
  SetFontPoints(font, points);
  control.setFont(font);
}

// A side of the main window as a screen can show it: a window larger than
// any screen would only take memory for what nobody sees.
int WindowSide(int pixels) { return std::clamp(pixels, 0, kMaxWindowSide); }

// The skin's icon, written beside the program once; an existing file is kept.
void WriteIconOnce(const std::string& packFile, const std::string& iconFile) {
  if (FileExists(iconFile)) return;
  // The entry is read outside the try, so a pack error passes unchanged; only a failed write
  // becomes FileCreateError with the system error's code.
  const std::string icon = ReadPackEntry(packFile, "updater.ico");
  try {
    ReplaceFileContents(iconFile, icon, TPermissions::NewFile);
  } catch (const std::system_error& e) {
    throw FileCreateError(iconFile, e.code().value());
  }
}

}  // namespace

void SkinButton(const TSkinReader& description, TImgBtn& button, const std::string& prefix,
                const std::string& packFile) {
  const TSectionReader values(description, "buttons");
  // Prefix "cl" gives keys such as "btn_cl_visible" and "btn_cl_top".
  const std::string key = "btn_" + prefix + "_";
  const std::string visible = values.Text(key + "visible");
  button.setVisible(visible.empty() || StrToBool(visible));
  // A hidden button returns before its pictures and bounds are read, so those keys and entries
  // need not exist for it.
  if (button.isHidden()) return;
  button.SetPic(LoadBitmapEntry(packFile, prefix + "_normal.bmp"));
  button.PicUp() = LoadBitmapEntry(packFile, prefix + "_hover.bmp");
  button.PicDown() = LoadBitmapEntry(packFile, prefix + "_pressed.bmp");
  SetBounds(values, button, key);
}

void SkinGauge(const TSkinReader& description, TGauge& gauge, const std::string& prefix) {
  const TSectionReader values(description, "progress");
  // Prefix "file_progress" gives "file_progress_top" through "file_progress_fg".
  const std::string key = prefix + "_";
  SetBounds(values, gauge, key);
  gauge.SetBackColor(values.Colour(key + "bg"));
  gauge.SetForeColor(values.Colour(key + "fg"));
}

void SkinLabel(const TSkinReader& description, TLabel& label, const std::string& prefix) {
  const TSectionReader values(description, "labels");
  const std::string key = prefix + "_";
  // A label gets no size here; LoadSkin sets the status label's width after it.
  SetTop(label, values.Integer(key + "top"));
  SetLeft(label, values.Integer(key + "left"));
  label.SetCaption(values.Text(key + "text"));
  label.SetFontColor(values.Colour(key + "font_color"));
  SetFontName(label, values.Text(key + "font_name"));
  SetFontSize(label, values.Integer(key + "font_size"));
  // Unlike a button's, a missing visibility is not taken as shown: it goes through StrToBool as it
  // stands.
  label.setVisible(values.Boolean(key + "visible"));
}

void LoadSkin(const std::string& packFile, const TSkinnedForm& form, const std::string& exeBase,
              int& useCustomIco) {
  TMemoryStream stream;
  ReadPackEntry(packFile, "skinparam", stream);
  // When IsLoaded leaves loaded false, Terminate is called and the form is left untouched.
  const std::unique_ptr<TListFile> list = TListFile::CreateFromStream(stream);
  bool loaded = false;
  list->IsLoaded(loaded);
  if (!loaded) {
    Terminate();
    return;
  }
  stream.Clear();
  const TListFileSkinReader description(*list);

  const TSectionReader mainForm(description, "main_frm");
  // A width of 10000 becomes 8192, and one of -5 becomes 0.
  SetWidth(form.Form, WindowSide(mainForm.Integer("frm_width")));
  SetHeight(form.Form, WindowSide(mainForm.Integer("frm_height")));

  // useCustomIco is stored before the icon is written, so it holds the value even when the write
  // throws; any value other than 1 writes nothing.
  useCustomIco = TSectionReader(description, "etc").Integer("use_custom_ico");
  if (useCustomIco == 1) WriteIconOnce(packFile, exeBase + ".ico");

  form.Image1.SetPicture(LoadBitmapEntry(packFile, "fr_back.bmp"));

  // A button that throws leaves it and every control after it unskinned.
  SkinButton(description, form.btnClose, "cl", packFile);
  SkinButton(description, form.btnSettings, "se", packFile);
  SkinButton(description, form.btnStart, "st", packFile);
  SkinButton(description, form.btnCancel, "ca", packFile);
  SkinButton(description, form.btnFullCheck, "fu", packFile);

  SkinGauge(description, form.prgFile, "file_progress");
  SkinGauge(description, form.prgFull, "total_progress");

  const TSectionReader browser(description, "browser");
  SetTop(form.wbPanel, browser.Integer("br_top"));
  SetLeft(form.wbPanel, browser.Integer("br_left"));
  SetHeight(form.wbPanel, browser.Integer("br_height"));
  SetWidth(form.wbPanel, browser.Integer("br_width"));

  SkinLabel(description, form.Label1, "label1");
  SkinLabel(description, form.Label2, "label2");
  SkinLabel(description, form.Label3, "label3");
  SkinLabel(description, form.statLabel, "stat_label");

  SetWidth(form.statLabel, TSectionReader(description, "labels").Integer("stat_label_width"));
}

namespace {

// The values and pictures of one section of the description that LoadSkin
// reads, read the same way, without a control to put them on.
void CheckBounds(const TSectionReader& values, const std::string& prefix) {
  // The same keys in the same order as SetBounds; the values are discarded.
  for (const char* side : {"top", "left", "width", "height"}) values.Integer(prefix + side);
}

}  // namespace

void CheckSkin(const std::string& packFile) {
  TMemoryStream stream;
  ReadPackEntry(packFile, "skinparam", stream);
  const std::unique_ptr<TListFile> list = TListFile::CreateFromStream(stream);
  bool loaded = false;
  list->IsLoaded(loaded);
  // Where LoadSkin calls Terminate, this throws.
  if (!loaded) throw EListError("The skin description is empty");
  const TListFileSkinReader description(*list);

  const TSectionReader mainForm(description, "main_frm");
  mainForm.Integer("frm_width");
  mainForm.Integer("frm_height");
  // The icon entry is read whenever use_custom_ico is 1, while LoadSkin skips it when the icon
  // file exists, so the check can fail on a pack that LoadSkin would load.
  if (TSectionReader(description, "etc").Integer("use_custom_ico") == 1) ReadPackEntry(packFile, "updater.ico");
  LoadBitmapEntry(packFile, "fr_back.bmp");

  const TSectionReader buttons(description, "buttons");
  for (const char* prefix : {"cl", "se", "st", "ca", "fu"}) {
    const std::string key = std::string("btn_") + prefix + "_";
    const std::string visible = buttons.Text(key + "visible");
    // The same visibility rule as SkinButton; a hidden button's pictures and bounds go unchecked.
    if (!visible.empty() && !StrToBool(visible)) continue;
    for (const char* picture : {"_normal.bmp", "_hover.bmp", "_pressed.bmp"})
      LoadBitmapEntry(packFile, prefix + std::string(picture));
    CheckBounds(buttons, key);
  }
  const TSectionReader progress(description, "progress");
  for (const char* prefix : {"file_progress_", "total_progress_"}) {
    CheckBounds(progress, prefix);
    progress.Colour(prefix + std::string("bg"));
    progress.Colour(prefix + std::string("fg"));
  }
  const TSectionReader browser(description, "browser");
  for (const char* key : {"br_top", "br_left", "br_height", "br_width"}) browser.Integer(key);
  const TSectionReader labels(description, "labels");
  // Caption and font face are used as plain text with nothing to convert, so they are not read
  // here.
  for (const char* prefix : {"label1_", "label2_", "label3_", "stat_label_"}) {
    const std::string key = prefix;
    labels.Integer(key + "top");
    labels.Integer(key + "left");
    labels.Colour(key + "font_color");
    labels.Integer(key + "font_size");
    labels.Boolean(key + "visible");
  }
  labels.Integer("stat_label_width");
}

}  // namespace qy::ui
