// The builder's start-up: the skins found, the first skin's information, the
// welcome text, the tree's roots, with skins present, missing and damaged.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "builder_ui/builder_window.h"
#include "fixtures/test_helpers.h"
#include "ui/code_page.h"

namespace qy::builder::test {
namespace {

using testing::BitmapBytes;
using testing::SolidPicture;

// Collects the skin box's entries in the order shown, so that a test can compare the whole list
// with one expected vector.
std::vector<std::string> SkinBoxItems(const TForm1& form) {
  std::vector<std::string> items;
  for (int i = 0; i < form.ComboBox1->count(); ++i) items.push_back(form.ComboBox1->itemText(i).toStdString());
  return items;
}

// Every start-up case ends here. It checks both the project model and the shown tree for exactly
// two roots: "main files" and then "critical files". Each has Path "root" and its own kind. The
// ASSERT on the count stops the helper before it indexes a missing root.
void ExpectRoots(TForm1& form) {
  const auto& top = form.Project.Tree.TopLevel();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->Caption(), "main files");
  EXPECT_EQ(top[0]->Data(), TFileNodeData("root", "root_main"));
  EXPECT_EQ(top[1]->Caption(), "critical files");
  EXPECT_EQ(top[1]->Data(), TFileNodeData("root", "root_crit"));
  ASSERT_EQ(form.TreeView1->topLevelItemCount(), 2);
  EXPECT_EQ(form.TreeView1->topLevelItem(0)->text(0), "main files");
  EXPECT_EQ(form.TreeView1->topLevelItem(1)->text(0), "critical files");
}

using StartupTest = BuilderWindowTest;

// The two skins are written in reverse order, beside entries that must not be listed: notes.txt,
// "A.SKN.txt" and the folder folder.skn. The expected list is a.skn, b.skn, so the list is sorted
// by name and only files ending in ".skn" count.
TEST_F(StartupTest, ListsTheSkinsByNameAndShowsTheFirstOnesInformation) {
  WriteInfoPack("b.qyi", BitmapBytes(SolidPicture(4, 3, Qt::blue)), "the b skin");
  WriteInfoPack("a.qyi", BitmapBytes(SolidPicture(6, 5, Qt::red)), "first line\r\nsecond line\nthird\rfourth");
  for (const char* name : {"b.skn", "a.skn", "notes.txt", "A.SKN.txt"}) qy::test::WriteFileBytes(ToolPath("skn/") + name, "x");
  std::filesystem::create_directories(ToolPath("skn/folder.skn"));
  // The release note fills Memo1, and its CRLF ends come out as LF, the empty line included.
  qy::test::WriteFileBytes(ToolPath("release.nfo"), "Release 7\r\n\r\nfor the players");

  TForm1& form = Start();
  EXPECT_EQ(SkinBoxItems(form), (std::vector<std::string>{"a.skn", "b.skn"}));
  EXPECT_EQ(form.ComboBox1->currentText(), "a.skn");
  // The 6×5 red picture belongs to a.qyi, not to b's 4×3 blue one, so the first listed skin's info
  // pack is the one loaded.
  EXPECT_EQ(form.Image1->Picture().size(), QSize(6, 5));
  EXPECT_EQ(form.Image1->Picture().pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(form.Memo2->toPlainText(), "first line\nsecond line\nthird\nfourth");
  EXPECT_EQ(form.Memo1->toPlainText(), "Release 7\n\nfor the players");
  EXPECT_EQ(form.SkinDir, ToolPath("skn/"));
  EXPECT_TRUE(form.CurrentProject.empty());
  ExpectRoots(form);
  EXPECT_TRUE(dialogs.SeenDialogs().empty());
}

// Texts from files made on Windows: Windows-1252 bytes show as their
// characters, UTF-8 stays UTF-8.
TEST_F(StartupTest, WindowsTextsShowTheirCharacters) {
  // The preview entry is empty here, so only the texts matter.
  WriteInfoPack("a.qyi", "", "Skin for the caf\xe9\r\n\x93quoted\x94 \x80 5");
  qy::test::WriteFileBytes(ToolPath("skn/a.skn"), "x");
  qy::test::WriteFileBytes(ToolPath("release.nfo"), "Caf\xe9 release\r\nna\xc3\xafve UTF-8 \xe2\x82\xac");
  TForm1& form = Start();
  EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("Caf\u00e9 release\nna\u00efve UTF-8 \u20ac"));
  EXPECT_EQ(form.Memo2->toPlainText(), QString::fromUtf8("Skin for the caf\u00e9\n\u201cquoted\u201d \u20ac 5"));
}

// With the whole skn folder gone, start-up still finishes. The box is empty at index -1, there is
// no picture, no dialog appears, and the roots are still built.
TEST_F(StartupTest, WithoutSkinsOrReleaseNoteEverythingStaysEmpty) {
  std::filesystem::remove_all(ToolPath("skn"));
  TForm1& form = Start();
  EXPECT_EQ(form.ComboBox1->count(), 0);
  EXPECT_EQ(form.ComboBox1->currentIndex(), -1);
  EXPECT_TRUE(form.ComboBox1->currentText().isEmpty());
  EXPECT_TRUE(form.Image1->Picture().isNull());
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  ExpectRoots(form);
  EXPECT_TRUE(dialogs.SeenDialogs().empty());
}

// A .skn file with no matching .qyi is listed and selected, but shows no picture and raises no
// error.
TEST_F(StartupTest, ASkinWithoutInfoPackIsListedWithNothingShown) {
  qy::test::WriteFileBytes(ToolPath("skn/only.skn"), "x");
  TForm1& form = Start();
  EXPECT_EQ(form.ComboBox1->currentText(), "only.skn");
  EXPECT_TRUE(form.Image1->Picture().isNull());
  EXPECT_TRUE(dialogs.SeenDialogs().empty());
}

// Describes one damaged info pack for the parameterised test below, together with the error text
// and picture state it must produce.
struct DamagedCase {
  const char* name;
  std::string packBytes;  // the info pack's bytes; empty: made from the entries below
  std::string preview;
  std::string comment;
  const char* shown;  // the error box's text
  bool pictureShown;  // the picture replaced before the failure
};
// Its case in a test's name and messages.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

// Joins the window fixture with gtest's parameter interface, so that each DamagedCase runs as its
// own test.
class DamagedInfoPackTest : public BuilderWindowTest, public ::testing::WithParamInterface<DamagedCase> {};

// One AcceptBox is queued to answer the expected error box. The checks then prove that start-up
// went on past the failure: the roots were built and Memo1 holds the release note.
TEST_P(DamagedInfoPackTest, ShowsTheErrorOnceAndStillCompletesTheStartUp) {
  const DamagedCase& c = GetParam();
  qy::test::WriteFileBytes(ToolPath("skn/a.skn"), "x");
  // An empty packBytes builds a well-formed pack from preview and comment; otherwise the raw bytes
  // are written as the pack.
  if (c.packBytes.empty()) WriteInfoPack("a.qyi", c.preview, c.comment);
  else qy::test::WriteFileBytes(ToolPath("skn/a.qyi"), c.packBytes);
  qy::test::WriteFileBytes(ToolPath("release.nfo"), "note");
  dialogs.Then(testing::AcceptBox());

  TForm1& form = Start();
  ASSERT_EQ(dialogs.SeenDialogs().size(), 1u);
  EXPECT_EQ(dialogs.SeenDialogs()[0].text.toStdString(), c.shown);
  // In both listed cases the picture is left untouched, so pictureShown is false.
  EXPECT_EQ(!form.Image1->Picture().isNull(), c.pictureShown);
  EXPECT_TRUE(form.Memo2->toPlainText().isEmpty()) << "the comment comes after the picture";
  ExpectRoots(form);
  EXPECT_EQ(form.Memo1->toPlainText(), "note");
}

// The lambda turns each case's name into the test name's suffix, for example
// Cases/DamagedInfoPackTest.ShowsTheErrorOnceAndStillCompletesTheStartUp/PreviewIsNoBitmap.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedInfoPackTest,
    ::testing::Values(
        DamagedCase{"PreviewIsNoBitmap", "", "GIF89a not a bitmap", "comment", "Bitmap image is not valid", false},
        DamagedCase{"PackEndsInItsCount", std::string("\x02\x00", 2), "", "", "Stream read error", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Choosing b.skn, which has no pack, keeps a's comment and picture. Choosing c.skn, whose pack has
// no picture entry, replaces the comment and empties the picture.
TEST_F(StartupTest, ChoosingASkinShowsItsInformationAndOneWithoutInfoChangesNothing) {
  WriteInfoPack("a.qyi", BitmapBytes(SolidPicture(2, 2, Qt::red)), "skin a");
  WriteInfoPack("c.qyi", "", "skin c, no picture");
  for (const char* name : {"a.skn", "b.skn", "c.skn"}) qy::test::WriteFileBytes(ToolPath("skn/") + name, "x");
  TForm1& form = Start();

  form.ComboBox1->setCurrentIndex(1);  // b.skn: no info pack
  EXPECT_EQ(form.Memo2->toPlainText(), "skin a");
  EXPECT_FALSE(form.Image1->Picture().isNull());

  form.ComboBox1->setCurrentIndex(2);
  EXPECT_EQ(form.Memo2->toPlainText(), "skin c, no picture");
  EXPECT_TRUE(form.Image1->Picture().isNull()) << "a missing picture entry empties the picture";

  // Both "a.skn" and a typed "a" lead to a.qyi, and the box keeps the text exactly as typed.
  form.ComboBox1->setEditText("a");  // typed without extension
  EXPECT_EQ(form.Memo2->toPlainText(), "skin a");
  EXPECT_EQ(form.ComboBox1->currentText(), "a");
  EXPECT_TRUE(dialogs.SeenDialogs().empty());
}

}  // namespace
}  // namespace qy::builder::test
