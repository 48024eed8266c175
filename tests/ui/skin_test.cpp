// Skinning a window from a skin pack made in the test.
#include "ui/skin.h"

#include <gtest/gtest.h>

#include <tuple>

#include <QFontInfo>
#include <functional>
#include <map>

#include "common/errors.h"
#include "fixtures/test_helpers.h"
#include "qt_fixtures/qt_application.h"
#include "skin_form.h"
#include "ui/application.h"
#include "ui/bitmap.h"

namespace qy::ui {
namespace {

using test::PictureColour;
using test::SkinEntries;
using test::TSkinDescription;
using test::TSkinTestForm;

// useCustomIco starts at -7, so a test can tell whether LoadSkin wrote it. packs_ numbers the pack
// files so packs made in one test do not overwrite each other.
class SkinTest : public qy::test::SandboxTest {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }

  std::string Pack(const qy::test::TPackContent& entries) {
    // Produces file names skin1.skn, skin2.skn and so on, counted per test object.
    return qy::test::WriteSkinPack(sandbox, "skin" + std::to_string(++packs_) + ".skn", entries);
  }
  // Wraps the description's text with the default pictures and icon from SkinEntries.
  std::string Pack(const TSkinDescription& description) { return Pack(SkinEntries(description.Text())); }

  // LoadSkin on the form; the text of the error it raised, or "".
  std::string Load(const std::string& pack, TSkinTestForm& form) {
    // Any std::exception turns into its message. The form keeps whatever LoadSkin applied before
    // the throw, which is what the fault cases inspect.
    try {
      LoadSkin(pack, form.Controls(), ExeBase(), useCustomIco);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // The icon is written next to this base, as base + ".ico". SetUp creates "client" so that this
  // write can succeed.
  std::string ExeBase() const { return sandbox.Path("client/QyUpdater"); }
  std::string IconFile() const { return ExeBase() + ".ico"; }

  void SetUp() override { std::filesystem::create_directories(sandbox.Path("client")); }

  int useCustomIco = -7;

 private:
  int packs_ = 0;
};

// Reads the top-left pixel of the picture being shown, or returns an invalid QColor when no
// picture is set.
QColor ShownColour(const TImage& image) {
  return image.Picture().isNull() ? QColor() : image.Picture().pixelColor(0, 0);
}

// Loads the full default description and checks each control against the values TSkinDescription
// sets.
TEST_F(SkinTest, AppliesEveryKeyOfTheDescription) {
  TSkinTestForm form;
  ASSERT_EQ(Load(Pack(TSkinDescription()), form), "");

  EXPECT_EQ(form.Form.size(), QSize(300, 200));
  EXPECT_EQ(useCustomIco, 1);
  EXPECT_EQ(qy::test::ReadFileBytes(IconFile()), test::kIconBytes);
  EXPECT_EQ(form.Image1->Picture().size(), QSize(300, 200));
  // The corner pixel is magenta, so the background is the picture from Background() at full size.
  EXPECT_EQ(form.Image1->Picture().pixelColor(0, 0), QColor(255, 0, 255));
  EXPECT_TRUE(form.Image1->isHidden()) << "the background is never shown as a control";

  // Each rect is (left, top, width, height) taken from the buttons section. For example, cl is
  // left 270, top 5, 20 x 15.
  const QRect bounds[] = {{270, 5, 20, 15}, {10, 112, 21, 16}, {60, 112, 22, 17}, {110, 112, 23, 18}, {160, 112, 24, 19}};
  const TImgBtn* buttons[] = {form.btnClose, form.btnSettings, form.btnStart, form.btnCancel, form.btnFullCheck};
  for (int b = 0; b < 5; ++b) {
    SCOPED_TRACE(test::kButtonPrefixes[b]);
    EXPECT_FALSE(buttons[b]->isHidden());
    EXPECT_EQ(buttons[b]->geometry(), bounds[b]);
    EXPECT_EQ(ShownColour(*buttons[b]), PictureColour(b, 0)) << "Pic shows at once";
    EXPECT_EQ(buttons[b]->Pic().pixelColor(0, 0), PictureColour(b, 0));
    EXPECT_EQ(buttons[b]->PicUp().pixelColor(0, 0), PictureColour(b, 1));
    EXPECT_EQ(buttons[b]->PicDown().pixelColor(0, 0), PictureColour(b, 2));
  }

  EXPECT_EQ(form.prgFile->geometry(), QRect(10, 150, 280, 8));
  // The colours hold red in the low byte. clNavy gives 0x800000, and "$0000FF" is read as hex
  // 0x0000FF, which later draws as pure red.
  EXPECT_EQ(form.prgFile->BackColor(), 0x800000);
  EXPECT_EQ(form.prgFile->ForeColor(), 0x0000FF);
  EXPECT_EQ(form.prgFull->geometry(), QRect(10, 165, 280, 9));
  // "0x202020" is read as hex, and clLime gives 0x00FF00.
  EXPECT_EQ(form.prgFull->BackColor(), 0x202020);
  EXPECT_EQ(form.prgFull->ForeColor(), 0x00FF00);

  // br_left 12, br_top 30, br_width 200 and br_height 100 give QRect(12,30,200,100).
  EXPECT_EQ(form.wbPanel->geometry(), QRect(12, 30, 200, 100));

  struct LabelExpectation {
    const TLabel* label;
    QPoint at;
    const char* caption;
    TColor colour;
    const char* face;
    int pixels;
    bool visible;
  };
  // The pixel sizes are the point sizes 10, 8 and 12 times 4/3, rounded: 13, 11 and 16.
  // label2_visible "true" shows the label, and label3_visible "0" hides it.
  const LabelExpectation labels[] = {
      {form.Label1, {10, 8}, "Welcome", 0xFFFFFF, "Tahoma", 13, true},
      {form.Label2, {10, 20}, "Second", 0x00FFFF, "Verdana", 11, true},
      {form.Label3, {220, 135}, "Third", 0x00FFFF, "Arial", 16, false},
      {form.statLabel, {10, 180}, "Ready", 0xC0C0C0, "MS Sans Serif", 11, true},
  };
  for (const LabelExpectation& l : labels) {
    SCOPED_TRACE(l.caption);
    EXPECT_EQ(l.label->pos(), l.at);
    EXPECT_EQ(l.label->text().toStdString(), l.caption);
    EXPECT_EQ(l.label->FontColor(), l.colour);
    EXPECT_EQ(l.label->font().families().value(0).toStdString(), l.face);
    EXPECT_EQ(l.label->font().pixelSize(), l.pixels);
    EXPECT_EQ(!l.label->isHidden(), l.visible);
  }
  // Only the status label takes a width key. The other labels size themselves to their captions.
  EXPECT_EQ(form.statLabel->width(), 280);
  EXPECT_EQ(form.Label1->size(), form.Label1->sizeHint()) << "the free labels size to their captions";
  EXPECT_FALSE(Terminated());
}

// Each case changes the description (or the pack), then checks the error that
// LoadSkin raised ("" for none) and how far it got.
// The main window is never larger than a screen shows, whatever the skin
// says: a side beyond the bound is held to it, a negative one to 0.
TEST_F(SkinTest, TheWindowsSizeIsHeldToWhatAScreenShows) {
  // A side of 60000 is held to kMaxWindowSide and -5 becomes 0. A side exactly at kMaxWindowSide
  // is kept, so the bound is inclusive.
  for (const auto& [width, height, expected] :
       {std::tuple{60000, 60000, QSize(kMaxWindowSide, kMaxWindowSide)}, std::tuple{-5, 300, QSize(0, 300)},
        std::tuple{kMaxWindowSide, 1, QSize(kMaxWindowSide, 1)}}) {
    TSkinDescription description;
    description.Set("main_frm", "frm_width", "frm_width|" + std::to_string(width));
    description.Set("main_frm", "frm_height", "frm_height|" + std::to_string(height));
    TSkinTestForm form;
    ASSERT_EQ(Load(Pack(description), form), "");
    EXPECT_EQ(form.Form.size(), expected) << width << " x " << height;
  }
}

// The cases show the order in which LoadSkin applies keys: window size, then the icon flag,
// background, buttons, gauges, browser panel and labels. Within a button, the visible flag comes
// first, then the pictures, then top, left, width and height.
TEST_F(SkinTest, AFaultySkinStopsAtItsFirstBadValue) {
  using Check = std::function<void(const TSkinTestForm&)>;
  // change edits the description before it is turned into text, and changePack edits the entries
  // after that. error is the expected message, and check looks at how far the form got.
  struct Case {
    const char* name;
    std::function<void(TSkinDescription&)> change;
    std::function<void(qy::test::TPackContent&)> changePack;
    std::string error;
    Check check;
  };
  const auto unchanged = [](TSkinDescription&) {};
  const auto samePack = [](qy::test::TPackContent&) {};
  // Replaces the data of every entry with that name and keeps its place in the pack.
  auto replaceEntry = [](const std::string& name, const std::string& data) {
    return [=](qy::test::TPackContent& entries) {
      for (auto& entry : entries)
        if (entry.first == name) entry.second = data;
    };
  };
  const Case cases[] = {
      {"no main_frm section", [](TSkinDescription& d) { d.RemoveSection("main_frm"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.Form.size(), QSize(123, 45)); }},
      {"frm_height missing", [](TSkinDescription& d) { d.Remove("main_frm", "frm_height"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.Form.size(), QSize(300, 45)) << "the width came first"; }},
      {"use_custom_ico missing", [](TSkinDescription& d) { d.Remove("etc", "use_custom_ico"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) {
         // The size was applied, but the failing flag stopped the load before the background was
         // read.
         EXPECT_EQ(f.Form.size(), QSize(300, 200));
         EXPECT_TRUE(f.Image1->Picture().isNull());
       }},
      {"btn_cl_visible yes", [](TSkinDescription& d) { d.Set("buttons", "btn_cl_visible", "btn_cl_visible|yes"); },
       samePack, "'yes' is not a valid boolean value",
       [](const TSkinTestForm& f) {
         // The invalid boolean fails before any picture of the close button is set.
         EXPECT_FALSE(f.Image1->Picture().isNull()) << "the background comes before the buttons";
         EXPECT_TRUE(f.btnClose->Pic().isNull());
       }},
      {"btn_st_visible false", [](TSkinDescription& d) { d.Set("buttons", "btn_st_visible", "btn_st_visible|false"); },
       samePack, "",
       [](const TSkinTestForm& f) {
         // With visible false, the button is hidden and its pictures and bounds are skipped, but
         // the next button is still skinned.
         EXPECT_TRUE(f.btnStart->isHidden());
         EXPECT_TRUE(f.btnStart->Pic().isNull() && f.btnStart->PicUp().isNull() && f.btnStart->PicDown().isNull());
         EXPECT_EQ(f.btnStart->geometry(), QRect(3, 4, 5, 6)) << "the form's bounds stay";
         EXPECT_EQ(f.btnCancel->geometry(), QRect(110, 112, 23, 18));
       }},
      {"btn_st_visible missing", [](TSkinDescription& d) { d.Remove("buttons", "btn_st_visible"); }, samePack, "",
       [](const TSkinTestForm& f) {
         // A missing visible key leaves the button shown and fully skinned.
         EXPECT_FALSE(f.btnStart->isHidden());
         EXPECT_EQ(f.btnStart->geometry(), QRect(60, 112, 22, 17));
       }},
      {"btn_cl_visible TRUE", [](TSkinDescription& d) { d.Set("buttons", "btn_cl_visible", "btn_cl_visible|TRUE"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_FALSE(f.btnClose->isHidden()); }},
      {"btn_cl_visible True", [](TSkinDescription& d) { d.Set("buttons", "btn_cl_visible", "btn_cl_visible|True"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_FALSE(f.btnClose->isHidden()); }},
      {"btn_cl_visible 0", [](TSkinDescription& d) { d.Set("buttons", "btn_cl_visible", "btn_cl_visible|0"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_TRUE(f.btnClose->isHidden()); }},
      {"a blank line in buttons and no btn_cl_top",
       [](TSkinDescription& d) { d.Remove("buttons", "btn_cl_top").AddBlankLine("buttons"); }, samePack, "",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.btnClose->y(), 9999); }},
      {"btn_se_left missing", [](TSkinDescription& d) { d.Remove("buttons", "btn_se_left"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) {
         // Pictures and top were applied, so y is 112, while x and the 5 x 6 size stay. The load
         // stops before the start button.
         EXPECT_EQ(f.btnSettings->geometry(), QRect(3, 112, 5, 6)) << "top set, nothing after";
         EXPECT_FALSE(f.btnSettings->Pic().isNull());
         EXPECT_TRUE(f.btnStart->Pic().isNull());
       }},
      {"a hover picture missing", unchanged,
       [](qy::test::TPackContent& e) { std::erase_if(e, [](const auto& x) { return x.first == "cl_hover.bmp"; }); },
       "",
       [](const TSkinTestForm& f) {
         // A missing picture entry only leaves that state empty. There is no error, and the bounds
         // are still applied.
         EXPECT_TRUE(f.btnClose->PicUp().isNull());
         EXPECT_FALSE(f.btnClose->Pic().isNull());
         EXPECT_EQ(f.btnClose->geometry(), QRect(270, 5, 20, 15));
       }},
      {"pictures of another letter case", unchanged,
       [](qy::test::TPackContent& e) {
         // Entry names match with case sensitivity, so "CL_Normal.bmp" is not found and Pic stays
         // empty.
         for (auto& x : e)
           if (x.first == "cl_normal.bmp") x.first = "CL_Normal.bmp";
       },
       "", [](const TSkinTestForm& f) { EXPECT_TRUE(f.btnClose->Pic().isNull()); }},
      {"a pressed picture that is no bitmap", unchanged, replaceEntry("se_pressed.bmp", "GIF89a"),
       "Bitmap image is not valid",
       [](const TSkinTestForm& f) {
         // The pressed picture fails after the hover picture was set and before any bounds.
         EXPECT_FALSE(f.btnSettings->PicUp().isNull());
         EXPECT_EQ(f.btnSettings->geometry(), QRect(3, 4, 5, 6));
       }},
      {"no background picture", unchanged,
       [](qy::test::TPackContent& e) { std::erase_if(e, [](const auto& x) { return x.first == "fr_back.bmp"; }); },
       "", [](const TSkinTestForm& f) { EXPECT_TRUE(f.Image1->Picture().isNull()); }},
      {"total_progress_fg red",
       [](TSkinDescription& d) { d.Set("progress", "total_progress_fg", "total_progress_fg|red"); }, samePack,
       "'red' is not a valid integer value",
       [](const TSkinTestForm& f) {
         // The background was set before the foreground failed. ForeColor keeps clBlack, and the
         // browser panel is never reached.
         EXPECT_EQ(f.prgFull->BackColor(), 0x202020);
         EXPECT_EQ(f.prgFull->ForeColor(), clBlack);
         EXPECT_EQ(f.wbPanel->geometry(), QRect(1, 1, 10, 10));
       }},
      {"total_progress_fg clred", [](TSkinDescription& d) { d.Set("progress", "total_progress_fg", "total_progress_fg|clred"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_EQ(f.prgFull->ForeColor(), 255); }},
      {"total_progress_fg 255", [](TSkinDescription& d) { d.Set("progress", "total_progress_fg", "total_progress_fg|255"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_EQ(f.prgFull->ForeColor(), 255); }},
      {"a blank line in progress and no file_progress_bg",
       [](TSkinDescription& d) { d.Remove("progress", "file_progress_bg").AddBlankLine("progress"); }, samePack, "",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.prgFile->BackColor(), 9999); }},
      {"file_progress_fg missing", [](TSkinDescription& d) { d.Remove("progress", "file_progress_fg"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) {
         // The file gauge got its background, and the total gauge was never started, so it stays
         // at (0,0).
         EXPECT_EQ(f.prgFile->BackColor(), 0x800000);
         EXPECT_EQ(f.prgFull->geometry().topLeft(), QPoint(0, 0));
       }},
      {"br_width missing", [](TSkinDescription& d) { d.Remove("browser", "br_width"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.wbPanel->geometry(), QRect(12, 30, 10, 100)); }},
      {"label1_visible missing", [](TSkinDescription& d) { d.Remove("labels", "label1_visible"); }, samePack,
       "'' is not a valid boolean value",
       [](const TSkinTestForm& f) {
         // Text and font are applied before the visible flag fails, and Label2 is never touched.
         EXPECT_EQ(f.Label1->text(), "Welcome");
         EXPECT_EQ(f.Label1->font().pixelSize(), 13);
         EXPECT_EQ(f.Label2->text(), "");
       }},
      {"label2_text| reads as its key", [](TSkinDescription& d) { d.Set("labels", "label2_text", "label2_text|"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_EQ(f.Label2->text(), "label2_text"); }},
      {"label2_text missing", [](TSkinDescription& d) { d.Remove("labels", "label2_text"); }, samePack, "",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.Label2->text(), ""); }},
      {"a label text holding |", [](TSkinDescription& d) { d.Set("labels", "label3_text", "label3_text|a|b"); },
       samePack, "", [](const TSkinTestForm& f) { EXPECT_EQ(f.Label3->text(), "b"); }},
      {"a long face name and none",
       [](TSkinDescription& d) {
         d.Set("labels", "label1_font_name", "label1_font_name|" + std::string(40, 'F'));
         d.Remove("labels", "label2_font_name");
       },
       samePack, "",
       [](const TSkinTestForm& f) {
         // The 40-character face is cut to 31 characters. A missing face key leaves the family the
         // form already had.
         EXPECT_EQ(f.Label1->font().families().value(0), QString(31, 'F'));
         EXPECT_EQ(f.Label2->font().families(), f.Form.font().families()) << "the face stays";
       }},
      {"label3_font_size missing", [](TSkinDescription& d) { d.Remove("labels", "label3_font_size"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) {
         // The face is set before the size fails, and visible is never reached, so Label3 keeps
         // its default shown state.
         EXPECT_EQ(f.Label3->font().families().value(0), "Arial") << "the face came first";
         EXPECT_FALSE(f.Label3->isHidden());
       }},
      {"stat_label_width missing", [](TSkinDescription& d) { d.Remove("labels", "stat_label_width"); }, samePack,
       "'' is not a valid integer value",
       [](const TSkinTestForm& f) { EXPECT_EQ(f.statLabel->text(), "Ready"); }},
  };
  // Each case starts from a new description, a new pack file and a new form, so cases do not
  // affect one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSkinDescription description;
    c.change(description);
    qy::test::TPackContent entries = SkinEntries(description.Text());
    c.changePack(entries);
    TSkinTestForm form;
    EXPECT_EQ(Load(Pack(entries), form), c.error);
    c.check(form);
  }
}

TEST_F(SkinTest, TheIconIsWrittenOnceAndOnlyForUseCustomIco1) {
  const std::string pack = Pack(TSkinDescription());
  // An icon file already there is left as it is, even though use_custom_ico is 1.
  sandbox.WriteFile("client/QyUpdater.ico", "an older icon");
  TSkinTestForm first;
  ASSERT_EQ(Load(pack, first), "");
  EXPECT_EQ(qy::test::ReadFileBytes(IconFile()), "an older icon") << "an existing icon stays";

  // Values 0 and 2 are still stored in useCustomIco, but only 1 writes the icon.
  for (const char* value : {"0", "2"}) {
    std::filesystem::remove(IconFile());
    TSkinTestForm form;
    ASSERT_EQ(Load(Pack(TSkinDescription().Set("etc", "use_custom_ico", std::string("use_custom_ico|") + value)), form), "");
    EXPECT_EQ(useCustomIco, std::atoi(value));
    EXPECT_FALSE(qy::test::Sandbox::Exists(IconFile())) << value;
  }

  qy::test::TPackContent withoutIcon = SkinEntries(TSkinDescription().Text());
  std::erase_if(withoutIcon, [](const auto& e) { return e.first == "updater.ico"; });
  TSkinTestForm form;
  ASSERT_EQ(Load(Pack(withoutIcon), form), "");
  EXPECT_TRUE(qy::test::Sandbox::Exists(IconFile()));
  EXPECT_EQ(qy::test::ReadFileBytes(IconFile()), "") << "a missing icon entry writes an empty icon file";
}

// The icon is written after the flag is stored and before the background is loaded. When its
// folder does not exist, EFCreateError stops the skin at that point.
TEST_F(SkinTest, AnIconThatCannotBeCreatedStopsTheSkin) {
  TSkinTestForm form;
  const std::string pack = Pack(TSkinDescription());
  qy::test::ExpectErrorText<EFCreateError>(
      [&] { LoadSkin(pack, form.Controls(), sandbox.Path("missing/QyUpdater"), useCustomIco); },
      "Cannot create file \"" + sandbox.Path("missing/QyUpdater.ico") + "\". No such file or directory");
  EXPECT_EQ(form.Form.size(), QSize(300, 200));
  EXPECT_EQ(useCustomIco, 1);
  EXPECT_TRUE(form.Image1->Picture().isNull());
}

// Opening the pack comes before any change, so a missing pack leaves the form at its design size.
TEST_F(SkinTest, APackThatCannotBeOpenedRaisesThePackReadersError) {
  TSkinTestForm form;
  const std::string missing = sandbox.Path("nothing.skn");
  EXPECT_EQ(Load(missing, form), "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(form.Form.size(), QSize(123, 45));
}

// A reader of the builder's kind: no "9999" for a section with a blank line.
class TReducedReader : public TSkinReader {
 public:
  // Keys are looked up as "section/key", for example "buttons/btn_cl_top".
  explicit TReducedReader(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  // An absent key always gives "", so unlike the pack reader this reader never returns 9999.
  std::string GetValue(const std::string& section, const std::string& key) const override {
    const auto found = values_.find(section + "/" + key);
    return found == values_.end() ? "" : found->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Calls SkinButton and SkinGauge directly with a reader built in memory. The pictures still come
// from the pack file.
TEST_F(SkinTest, ButtonsAndGaugesReadThroughAnyReader) {
  const std::string pack = Pack(TSkinDescription());
  TSkinTestForm form;
  const TReducedReader reader({{"buttons/btn_cl_top", "1"},
                               {"buttons/btn_cl_left", "2"},
                               {"buttons/btn_cl_width", "20"},
                               {"buttons/btn_cl_height", "15"},
                               {"buttons/btn_se_visible", "false"},
                               {"progress/file_progress_top", "$10"},
                               {"progress/file_progress_left", "0x11"},
                               {"progress/file_progress_width", "x12"},
                               {"progress/file_progress_height", "7"},
                               {"progress/file_progress_bg", "clNavy"},
                               {"progress/file_progress_fg", "clMedGray"}});
  // btn_cl_visible is absent, so the button stays visible and gets its bounds and its normal
  // picture.
  SkinButton(reader, *form.btnClose, "cl", pack);
  EXPECT_EQ(form.btnClose->geometry(), QRect(2, 1, 20, 15));
  EXPECT_EQ(ShownColour(*form.btnClose), PictureColour(0, 0));
  SkinButton(reader, *form.btnSettings, "se", pack);
  EXPECT_TRUE(form.btnSettings->isHidden());
  // "$10", "0x11" and "x12" all read as hex (16, 17 and 18), giving top 16, left 17 and width 18.
  // clMedGray gives 0xA4A0A0.
  SkinGauge(reader, *form.prgFile, "file_progress");
  EXPECT_EQ(form.prgFile->geometry(), QRect(17, 16, 18, 7));
  EXPECT_EQ(form.prgFile->ForeColor(), 0xA4A0A0);
  // A missing top is an error for this reader.
  qy::test::ExpectErrorText<EConvertError>([&] { SkinButton(reader, *form.btnStart, "st", pack); },
                                           "'' is not a valid integer value");
}

// Grabs the form into an image and checks single pixels: the close button fills (270,5) to
// (289,19). At progress 50, the left end of the 280-wide file gauge is filled red while its last
// pixel at x = 289 still shows navy. The total gauge, at position 0, shows only its background at
// y = 173.
TEST_F(SkinTest, TheSkinnedWindowDrawsItsControls) {
  TSkinTestForm form;
  ASSERT_EQ(Load(Pack(TSkinDescription()), form), "");
  form.prgFile->SetProgress(50);
  const QImage screen = form.Form.grab().toImage();
  EXPECT_EQ(screen.pixelColor(270, 5), PictureColour(0, 0));
  EXPECT_EQ(screen.pixelColor(289, 19), PictureColour(0, 0));
  EXPECT_EQ(screen.pixelColor(10, 150), QColor(255, 0, 0)) << "file gauge fill";
  EXPECT_EQ(screen.pixelColor(289, 157), QColor(0, 0, 128)) << "file gauge background";
  EXPECT_EQ(screen.pixelColor(289, 173), QColor(0x20, 0x20, 0x20)) << "total gauge, position 0";
}

}  // namespace
}  // namespace qy::ui
