// A window with the controls that a skin lays out, at design bounds of their
// own, and a skin pack that sets every key, for the skin tests.
#pragma once

#include <QImage>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"
#include "fixtures/skin_pack.h"
#include "qt_fixtures/bitmap_bytes.h"
#include "ui/skin.h"

namespace qy::ui::test {

// A form holding one of every control that LoadSkin skins, all parented to Form. The design bounds
// match no skin value, so an untouched control can be spotted: the form is 123 x 45, the panel is
// (1,1,10,10) and each button is (3,4,5,6). Image1 starts hidden.
struct TSkinTestForm {
  TSkinTestForm() {
    Form.resize(123, 45);
    wbPanel->setGeometry(1, 1, 10, 10);
    for (TImgBtn* button : Buttons()) button->setGeometry(3, 4, 5, 6);
    Image1->hide();
  }

  // The buttons are listed in the order close, settings, start, cancel, full check. This is also
  // the order of kButtonPrefixes, so index b means the same button in both.
  std::vector<TImgBtn*> Buttons() const { return {btnClose, btnSettings, btnStart, btnCancel, btnFullCheck}; }

  // TSkinnedForm is built by position, so the order of these references decides which control each
  // part of the skin lands on. Note that prgFile comes before prgFull.
  TSkinnedForm Controls() {
    return TSkinnedForm{Form,     *Image1, *btnClose, *btnSettings, *btnStart, *btnCancel, *btnFullCheck,
                        *prgFile, *prgFull, *wbPanel, *Label1,      *Label2,   *Label3,    *statLabel};
  }

  // Form is declared before the child pointers, so it already exists when their initialisers pass
  // &Form as the parent.
  QWidget Form;
  TImage* Image1 = new TImage(&Form);
  TImgBtn* btnClose = new TImgBtn(&Form);
  TImgBtn* btnSettings = new TImgBtn(&Form);
  TImgBtn* btnStart = new TImgBtn(&Form);
  TImgBtn* btnFullCheck = new TImgBtn(&Form);
  TImgBtn* btnCancel = new TImgBtn(&Form);
  TGauge* prgFull = new TGauge(&Form);
  TGauge* prgFile = new TGauge(&Form);
  TLabel* Label1 = new TLabel(&Form);
  TLabel* Label2 = new TLabel(&Form);
  TLabel* Label3 = new TLabel(&Form);
  TLabel* statLabel = new TLabel(&Form);
  QWidget* wbPanel = new QWidget(&Form);
};

// The colour of each button picture: prefix and state give one of its own.
inline QColor PictureColour(int button, int state) { return QColor(40 * button + 20, 60 * state + 30, 90); }

// Index b (0..4) of the prefixes pairs with index s (0..2) of the states to name a picture. For
// example, b = 3 and s = 1 give "ca_hover.bmp".
inline const char* const kButtonPrefixes[] = {"cl", "se", "st", "ca", "fu"};
inline const char* const kButtonStates[] = {"_normal.bmp", "_hover.bmp", "_pressed.bmp"};

// The skin description as sections of lines, easy to change one line of.
class TSkinDescription {
 public:
  // Every key is set to a valid value, and each value differs from the form's design bounds.
  TSkinDescription() {
    sections_ = {
        {"main_frm", {"frm_width|300", "frm_height|200"}},
        {"etc", {"use_custom_ico|1"}},
        {"buttons", {}},
        {"progress",
         {"file_progress_top|150", "file_progress_left|10", "file_progress_width|280", "file_progress_height|8",
          "file_progress_bg|clNavy", "file_progress_fg|$0000FF", "total_progress_top|165",
          "total_progress_left|10", "total_progress_width|280", "total_progress_height|9",
          "total_progress_bg|0x202020", "total_progress_fg|clLime"}},
        {"browser", {"br_top|30", "br_left|12", "br_height|100", "br_width|200"}},
        {"labels",
         {"label1_top|8", "label1_left|10", "label1_text|Welcome", "label1_font_color|clWhite",
          "label1_font_name|Tahoma", "label1_font_size|10", "label1_visible|1", "label2_top|20",
          "label2_left|10", "label2_text|Second", "label2_font_color|clYellow", "label2_font_name|Verdana",
          "label2_font_size|8", "label2_visible|true", "label3_top|135", "label3_left|220",
          "label3_text|Third", "label3_font_color|$00FFFF", "label3_font_name|Arial",
          "label3_font_size|12", "label3_visible|0", "stat_label_top|180", "stat_label_left|10",
          "stat_label_text|Ready", "stat_label_font_color|clSilver", "stat_label_font_name|MS Sans Serif",
          "stat_label_font_size|8", "stat_label_visible|1", "stat_label_width|280"}},
    };
    // Each button gets its left from lefts. Its top is 5 for cl and 112 for the rest, and its size
    // is (20+i) x (15+i). For example, i = 2 ("st") gives left 60, top 112 and size 22 x 17, the
    // same size as its pictures in SkinEntries.
    const int lefts[] = {270, 10, 60, 110, 160};
    for (int i = 0; i < 5; ++i) {
      const std::string p = kButtonPrefixes[i];
      // sections_[2] is "buttons" only because of where it sits in the list above. Reordering the
      // sections would send these lines elsewhere.
      for (const std::string& line :
           {"btn_" + p + "_visible|1", "btn_" + p + "_top|" + std::to_string(i == 0 ? 5 : 112),
            "btn_" + p + "_left|" + std::to_string(lefts[i]), "btn_" + p + "_width|" + std::to_string(20 + i),
            "btn_" + p + "_height|" + std::to_string(15 + i)})
        sections_[2].second.push_back(line);
    }
  }

  // Replaces the line of the key (a key of no line adds it); an empty
  // replacement removes the line.
  TSkinDescription& Set(const std::string& section, const std::string& key, const std::string& line) {
    // A section that is missing is created at the end first, so Set can add keys to a section that
    // RemoveSection took out.
    auto& lines = Lines(section);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      // Matching on the key followed by "|" stops "label1_top" from matching a line such as
      // "label1_topx|…". Only the first matching line is changed.
      if (it->compare(0, key.size() + 1, key + "|") == 0) {
        if (line.empty())
          lines.erase(it);
        else
          *it = line;
        // The loop returns right after the erase, so the invalidated iterator is never advanced.
        return *this;
      }
    }
    // Removing a key that has no line changes nothing.
    if (!line.empty()) lines.push_back(line);
    return *this;
  }
  TSkinDescription& Remove(const std::string& section, const std::string& key) { return Set(section, key, ""); }
  // The empty line comes out as a bare CRLF inside the section. The skin tests rely on this to
  // make the reader return 9999 for keys that are missing.
  TSkinDescription& AddBlankLine(const std::string& section) {
    Lines(section).push_back("");
    return *this;
  }
  // Only the first section with that name is removed. A name that is absent changes nothing.
  TSkinDescription& RemoveSection(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
      if (it->first == section) {
        sections_.erase(it);
        break;
      }
    return *this;
  }

  // Each section is written as "[name]", then its lines, then "[/name]", all ending in CRLF. For
  // example, etc gives "[etc]\r\nuse_custom_ico|1\r\n[/etc]\r\n". With no sections left, the text
  // is empty.
  std::string Text() const {
    std::string text;
    for (const auto& [name, lines] : sections_) {
      text += "[" + name + "]\r\n";
      for (const std::string& line : lines) text += line + "\r\n";
      text += "[/" + name + "]\r\n";
    }
    return text;
  }

 private:
  // Finds the section by a linear search. A section that is missing is added at the end, so Text
  // keeps the order of creation.
  std::vector<std::string>& Lines(const std::string& section) {
    for (auto& entry : sections_)
      if (entry.first == section) return entry.second;
    sections_.push_back({section, {}});
    return sections_.back().second;
  }
  // A vector of pairs keeps the sections in the order they were given, where a map would sort them
  // by name.
  std::vector<std::pair<std::string, std::vector<std::string>>> sections_;
};

// The background: a dark picture whose corners have the cut-away colour.
inline QImage Background() {
  // A pixel is magenta when its distances to the two edges at some corner sum to less than 10.
  // That gives a 55-pixel triangle in each corner, and pixel (0,0) is magenta.
  QImage picture = testing::SolidPicture(300, 200, QColor(30, 40, 50));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      if (x + y < 10 || (299 - x) + y < 10 || x + (199 - y) < 10 || (299 - x) + (199 - y) < 10)
        picture.setPixelColor(x, y, QColor(255, 0, 255));
  return picture;
}

// The explicit length of 20 keeps the leading NUL bytes (4 bytes plus a 16-character text).
// Constructing from the C string alone would stop at the first NUL and give an empty string.
inline const std::string kIconBytes = std::string("\0\0\1\0icon of the skin", 20);

// Every entry the updater reads; the description as given.
inline qy::test::TPackContent SkinEntries(const std::string& description) {
  // The pack holds the description, the 300 x 200 background, the icon and then 15 button
  // pictures. For example, b = 1 and s = 2 give "se_pressed.bmp", a 21 x 16 picture of colour
  // (60,150,90).
  qy::test::TPackContent entries = {{"skinparam", description},
                                    {"fr_back.bmp", testing::BitmapBytes(Background())},
                                    {"updater.ico", kIconBytes}};
  for (int b = 0; b < 5; ++b)
    for (int s = 0; s < 3; ++s)
      entries.push_back({std::string(kButtonPrefixes[b]) + kButtonStates[s],
                         testing::BitmapBytes(testing::SolidPicture(20 + b, 15 + b, PictureColour(b, s)))});
  return entries;
}

}  // namespace qy::ui::test
