// The skin preview: its design, its layout from a skin, where it stops, and
// its placeholder's timer.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <string>

#include "builder/form2.h"
#include "builder_ui/builder_window.h"
#include "qt_fixtures/input_events.h"
#include "ui/skin_form.h"

namespace qy::builder::test {
namespace {

using ui::test::SkinEntries;
using ui::test::TSkinDescription;

class PreviewTest : public BuilderWindowTest {
 protected:
  // A skin pack in the skins folder, chosen in the skin box.
  void UseSkin(const TSkinDescription& description, const std::string& name = "skin.skn") {
    // The pack goes under the sandbox's tool/skn folder, while the box gets only the file name, so
    // the builder looks the name up in that folder, as the missing-pack test's
    // ToolPath("skn/missing.skn") shows.
    qy::test::WriteSkinPack(sandbox, "tool/skn/" + name, SkinEntries(description.Text()));
    form->ComboBox1->setEditText(QString::fromStdString(name));
  }
  // Clicks "Preview"; the text of the error box it showed, if any.
  std::string Preview() {
    // Counting the boxes seen before the click tells a box raised by this click from any that came
    // earlier in the test.
    const std::size_t before = dialogs.SeenDialogs().size();
    // The accepting answer is queued before the click, so an error box is answered instead of
    // blocking the test.
    dialogs.Then(testing::AcceptBox());
    form->Button4->click();
    QApplication::processEvents();
    // No box came, so the queued answer went unused; clearing it keeps it from answering some
    // later box in the test.
    if (dialogs.SeenDialogs().size() == before) {
      dialogs.ClearAnswers();
      return "";
    }
    // The newest box is the one this click raised.
    return dialogs.SeenDialogs().back().text.toStdString();
  }
};

// Checks TForm2 as built, with no skin read: it is hidden, its placeholder panel is hidden, and
// its two-second timer is already running. The last lines show that one tick shows the panel and
// stops the timer.
TEST_F(PreviewTest, IsDesignedHiddenAsTheUpdatersWindowStandIn) {
  TForm2 design;
  EXPECT_EQ(design.windowTitle(), "Skin preview");
  EXPECT_FALSE(design.isVisible());
  // This design size is what the NoMainFrmSection stop case expects the form to keep.
  EXPECT_EQ(design.size(), QSize(104, 0));
  EXPECT_EQ(design.pos(), QPoint(246, 298));
  EXPECT_EQ(design.Gauge1->geometry(), QRect(6, 4, 105, 28));
  EXPECT_EQ(design.Gauge1->Progress(), 37);
  EXPECT_EQ(design.Gauge2->Progress(), 12);
  EXPECT_EQ(design.ImgBtn2->geometry(), QRect(6, 100, 105, 27));
  EXPECT_EQ(design.Panel1->geometry(), QRect(120, 6, 413, 215));
  EXPECT_EQ(design.Panel1->text(), "{ WebBrowser }");
  EXPECT_TRUE(design.Panel1->isHidden());
  EXPECT_TRUE(design.Timer1->isActive()) << "running from the window's creation";
  EXPECT_EQ(design.Timer1->interval(), 2000);
  // Calling the handler directly shows one tick's effect without waiting 2000 ms.
  design.Timer1Timer();
  EXPECT_FALSE(design.Timer1->isActive());
  EXPECT_FALSE(design.Panel1->isHidden());
}

// Only label 1's font and btn_se's visibility differ from the description's defaults. Each value
// is written as key|value, and the expected geometry below follows the defaults.
TEST_F(PreviewTest, LaysTheWindowOutFromTheSkinAndShowsIt) {
  Start();
  TSkinDescription description;
  description.Set("labels", "label1_font_size", "label1_font_size|30")
      .Set("labels", "label1_font_name", "label1_font_name|Courier New")
      .Set("buttons", "btn_se_visible", "btn_se_visible|false");
  UseSkin(description);
  // The font is taken before the preview, so the later check shows that the skin's label1 font
  // keys left it unchanged.
  const QFont designFont = preview->Label1->font();
  EXPECT_EQ(Preview(), "");
  ASSERT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->size(), QSize(300, 200)) << "the client area is frm_width x frm_height";
  EXPECT_EQ(preview->Image1->Picture().size(), QSize(300, 200));
  EXPECT_EQ(preview->Panel1->geometry(), QRect(12, 30, 200, 100));
  // The placeholder panel stays hidden after a successful preview; only the timer shows it.
  EXPECT_TRUE(preview->Panel1->isHidden());
  EXPECT_EQ(preview->ImgBtn1->geometry(), QRect(270, 5, 20, 15));
  EXPECT_TRUE(preview->ImgBtn2->isHidden());
  EXPECT_EQ(preview->ImgBtn2->geometry(), QRect(6, 100, 105, 27)) << "a hidden button keeps its bounds";
  EXPECT_EQ(preview->Gauge1->geometry(), QRect(10, 150, 280, 8));
  EXPECT_EQ(preview->Gauge1->Progress(), 37);
  EXPECT_EQ(preview->Label1->text(), "Welcome");
  EXPECT_EQ(preview->Label1->pos(), QPoint(10, 8));
  EXPECT_EQ(preview->Label1->font(), designFont) << "the preview's labels keep their design font";
  EXPECT_TRUE(preview->Label3->isHidden());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// One skin edit that makes the preview fail. change edits a default description, error is the
// exact text of the box, and check inspects the form after the stop to show how far the layout
// got.
struct StopCase {
  const char* name;
  std::function<void(TSkinDescription&)> change;
  const char* error;
  std::function<void(TForm2&)> check;  // what the partial layout shows
};
// Its case in a test's name and messages.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class PreviewStopTest : public PreviewTest, public ::testing::WithParamInterface<StopCase> {};

// Start leaves the preview hidden, and a failing preview must not show it, even though part of the
// layout has already been applied.
TEST_P(PreviewStopTest, StopsAtTheFailingValueAndAHiddenWindowStaysHidden) {
  Start();
  TSkinDescription description;
  GetParam().change(description);
  UseSkin(description);
  EXPECT_EQ(Preview(), GetParam().error);
  EXPECT_FALSE(preview->isVisible());
  GetParam().check(*preview);
}

// Each case is named by its name field. A missing main_frm section fails on the first value and
// leaves the design size. A bad colour name fails as an integer. Removing label2's font size as
// well as its visibility still fails only on the boolean, which shows the font keys are not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewStopTest,
    ::testing::Values(
        StopCase{"BlankLineDoesNotMakeAMissingKey9999",
                 [](TSkinDescription& d) { d.Remove("buttons", "btn_cl_top").AddBlankLine("buttons"); },
                 "'' is not a valid integer value",
                 [](TForm2& f) {
                   // The frame size was applied before the failing key. ImgBtn2, which is laid out
                   // after ImgBtn1, keeps its design bounds.
                   EXPECT_EQ(f.size(), QSize(300, 200));
                   EXPECT_EQ(f.ImgBtn1->geometry(), QRect(6, 196, 105, 27)) << "stopped at its first bound";
                   EXPECT_EQ(f.ImgBtn2->geometry(), QRect(6, 100, 105, 27));
                 }},
        StopCase{"NoMainFrmSection", [](TSkinDescription& d) { d.RemoveSection("main_frm"); },
                 "'' is not a valid integer value",
                 [](TForm2& f) { EXPECT_EQ(f.size(), QSize(104, 0)); }},
        StopCase{"BadColour", [](TSkinDescription& d) { d.Set("progress", "file_progress_bg", "file_progress_bg|clPurpleish"); },
                 "'clPurpleish' is not a valid integer value",
                 [](TForm2& f) { EXPECT_EQ(f.Panel1->geometry(), QRect(120, 6, 413, 215)); }},
        StopCase{"LabelFontKeysAreNotRead",
                 [](TSkinDescription& d) { d.Remove("labels", "label2_font_size").Remove("labels", "label2_visible"); },
                 "'' is not a valid boolean value",
                 [](TForm2& f) { EXPECT_EQ(f.Label2->text(), "Second"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The first preview succeeds, which gives a shown window and a size. Each failure after it must
// leave both as they are.
TEST_F(PreviewTest, AMissingPackOrAnEmptyBoxShowsThePackReadersErrorAndChangesNothing) {
  Start();
  UseSkin(TSkinDescription());
  EXPECT_EQ(Preview(), "");
  const QSize shown = preview->size();
  form->ComboBox1->setEditText("missing.skn");
  // rfind at position 0 checks that the message starts with this text, so anything after it is
  // allowed.
  EXPECT_EQ(Preview().rfind("Cannot open file \"" + ToolPath("skn/missing.skn") + "\".", 0), 0u);
  form->ComboBox1->setEditText("");
  // An empty box names the skins folder itself, and the pack reader refuses that too.
  EXPECT_FALSE(Preview().empty()) << "the skins folder itself is no pack";
  EXPECT_TRUE(preview->isVisible()) << "a shown window stays shown";
  EXPECT_EQ(preview->size(), shown);
}

TEST_F(PreviewTest, ThePlaceholderComesTwoSecondsAfterTheFirstOfTwoPreviews) {
  Start();
  preview->Timer1->stop();  // its first tick is long past in a program
  UseSkin(TSkinDescription());
  QElapsedTimer clock;
  // The clock starts just before the first preview, so elapsed time is measured from it.
  clock.start();
  EXPECT_EQ(Preview(), "");
  // A second preview one second in must not restart the timer, so the panel should appear about 2
  // s after the first preview, not 3 s.
  testing::Wait(1000);
  EXPECT_EQ(Preview(), "");
  EXPECT_TRUE(preview->Panel1->isHidden());
  while (preview->Panel1->isHidden() && clock.elapsed() < 5000) testing::Wait(20);
  // The loop above polls in 20 ms steps with a 5 s cap, so the elapsed time below is within one
  // step of the panel appearing.
  EXPECT_FALSE(preview->Panel1->isHidden());
  EXPECT_GE(clock.elapsed(), 1850) << "a coarse timer may come 5 per cent early";
  EXPECT_LT(clock.elapsed(), 2900) << "the second preview did not restart the timer";
  // The tick stops the timer, as in the design test.
  EXPECT_FALSE(preview->Timer1->isActive());
}

TEST_F(PreviewTest, ClosingTheMainWindowClosesThePreview) {
  Start();
  UseSkin(TSkinDescription());
  EXPECT_EQ(Preview(), "");
  ASSERT_TRUE(preview->isVisible());
  // Exit closes the main form, and the preview, shown as a window of its own, goes with it.
  form->Exit1->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(preview->isVisible());
}

}  // namespace
}  // namespace qy::builder::test
