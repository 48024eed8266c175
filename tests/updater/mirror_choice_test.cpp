/*
 * Splits mirror lines into URL and title lists, decides whether the start-up uses the stored
 * mirror, takes the only one or asks, and records a choice into both the form state and Settings.
 * Each test runs on a bare TForm1State and needs no window.
 */
#include "updater/mirror_choice.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace qy::updater {
namespace {

// Each line gives the text after its last "|" as the title and a URL taken from the part before
// it, so a leading field ("x|") or a doubled "|" still yields the plain URL, and a duplicate line
// stays a duplicate entry in both lists.
TEST(MirrorChoiceTest, ListsTakeUrlAndTitleFromTheLinesEnd) {
  TForm1State form;
  FillMirrorLists(form, {"http://a.example/|Alpha", "http://b.example/|Beta", "x|http://c.example/|Gamma",
                         "http://d.example/||Delta", "http://a.example/|Alpha"});
  EXPECT_EQ(form.FMirrorUrls, (TStringList{"http://a.example/", "http://b.example/", "http://c.example/",
                                           "http://d.example/", "http://a.example/"}));
  EXPECT_EQ(form.FMirrorTitles, (TStringList{"Alpha", "Beta", "Gamma", "Delta", "Alpha"}));
}

// The second line has no "|", so filling stops there with EListError naming index 1, and the lists
// keep only the lines that came before it.
TEST(MirrorChoiceTest, LineWithoutTitleStopsTheListsThere) {
  TForm1State form;
  try {
    FillMirrorLists(form, {"http://a.example/|Alpha", "http://b.example/", "http://c.example/|Gamma"});
    FAIL() << "no error";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (1)");
  }
  EXPECT_EQ(form.FMirrorUrls, TStringList{"http://a.example/"});
  EXPECT_EQ(form.FMirrorTitles, TStringList{"Alpha"});
}

// An index inside 0..count-1 is Stored, as with 2 of 3; an index outside it with one mirror is
// OnlyMirror, as with 5 of 1; anything else is Ask, as with 3 of 3 or -7 of 4.
TEST(MirrorChoiceTest, StoredIndexAndMirrorCountDecide) {
  struct TCase {
    std::int32_t index;
    std::size_t count;
    TMirrorChoice choice;
  };
  for (const TCase& c : {TCase{0, 1, TMirrorChoice::Stored}, TCase{2, 3, TMirrorChoice::Stored},
                         TCase{-1, 1, TMirrorChoice::OnlyMirror}, TCase{5, 1, TMirrorChoice::OnlyMirror},
                         TCase{-1, 2, TMirrorChoice::Ask}, TCase{3, 3, TMirrorChoice::Ask},
                         TCase{-7, 4, TMirrorChoice::Ask}}) {
    EXPECT_EQ(ChooseMirror(c.index, c.count), c.choice) << c.index << " of " << c.count;
  }
}

TEST(MirrorChoiceTest, RecordingTheChoiceMarksTheSettingsChanged) {
  // A seven-value settings list whose selected mirror starts at "-1", so the "1" checked below can
  // only come from the recording.
  Settings = {"", "", "", "false", "-1", "0", "0"};
  TForm1State form;
  form.FMirrorUrls = {"u0", "u1"};
  RecordMirrorChoice(form, 1);
  EXPECT_EQ(form.FChanged, 1);
  EXPECT_EQ(form.FMirrorIndex, 1);
  EXPECT_EQ(Settings[kSelectedMirrorId], "1");
  // IsMirrorIndex holds only inside 0..size-1 of FMirrorUrls, so with two URLs, 2 and -1 are both
  // refused.
  EXPECT_TRUE(IsMirrorIndex(form, 1));
  EXPECT_FALSE(IsMirrorIndex(form, 2));
  EXPECT_FALSE(IsMirrorIndex(form, -1));
}

}  // namespace
}  // namespace qy::updater
