// Skins: the skin description inside a skin pack, and the routines that lay
// out a window's buttons, gauges and labels from it.
#pragma once

#include <QWidget>
#include <string>

#include "common/list_file.h"
#include "ui/gauge.h"
#include "ui/image.h"
#include "ui/img_btn.h"
#include "ui/label.h"

namespace qy::ui {

// What the skin routines read the description through: a value by section and
// key as a list-file reader gives it. The updater serves it with the list-file
// reader; the builder's preview with its own reduced reader.
class TSkinReader {
 public:
  virtual ~TSkinReader() = default;
  virtual std::string GetValue(const std::string& section, const std::string& key) const = 0;
};

// The skin description read with the list-file reader.
class TListFileSkinReader : public TSkinReader {
 public:
  explicit TListFileSkinReader(const TListFile& description) : description_(description) {}
  std::string GetValue(const std::string& section, const std::string& key) const override {
    return description_.GetValue(section, key);
  }

 private:
  const TListFile& description_;
};

// Each routine applies a setting the moment it reads it, in the order given,
// so a faulty skin stops at the first value that fails to convert, with what
// came before applied. None catches anything.

// Section "buttons": btn_<p>_visible (missing: visible); for a shown button
// its three pictures from the pack (prefix + "_normal.bmp", "_hover.bmp",
// "_pressed.bmp") and its top, left, width and height.
void SkinButton(const TSkinReader& description, TImgBtn& button, const std::string& prefix,
                const std::string& packFile);
// Section "progress": top, left, width, height, background and fill colour.
void SkinGauge(const TSkinReader& description, TGauge& gauge, const std::string& prefix);
// Section "labels": top, left, caption, font colour, font face (empty: kept;
// cut to 31 characters), font size in points and visibility.
void SkinLabel(const TSkinReader& description, TLabel& label, const std::string& prefix);

// The controls of the updater's main window that a skin lays out.
struct TSkinnedForm {
  QWidget& Form;
  TImage& Image1;
  TImgBtn& btnClose;
  TImgBtn& btnSettings;
  TImgBtn& btnStart;
  TImgBtn& btnCancel;
  TImgBtn& btnFullCheck;
  TGauge& prgFile;
  TGauge& prgFull;
  QWidget& wbPanel;
  TLabel& Label1;
  TLabel& Label2;
  TLabel& Label3;
  TLabel& statLabel;
};

// The longest side a skinned main window takes (frm_width and frm_height are
// held to 0..kMaxWindowSide).
inline constexpr int kMaxWindowSide = 8192;

// Skins the updater's main window from the skin pack at packFile. A
// description without a line asks the application to end and applies nothing.
// Otherwise: the client size, useCustomIco (with 1, the skin's icon is written
// to exeBase + ".ico" unless that file exists), the background into Image1,
// the five buttons, the two gauges, the news panel's bounds, the four labels
// and the status label's width.
void LoadSkin(const std::string& packFile, const TSkinnedForm& form, const std::string& exeBase,
              int& useCustomIco);

// Reads the skin pack at packFile as LoadSkin reads it, without a window and
// on any thread: every value it converts and every picture it loads (within
// the bitmaps' bounds). Raises what LoadSkin would raise, and EListError "The
// skin description is empty" where LoadSkin would end the application.
void CheckSkin(const std::string& packFile);

}  // namespace qy::ui
