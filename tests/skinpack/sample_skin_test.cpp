// The project's sample skin, packed by Fardle and read back as the updater
// and the builder read a skin pack: every setting present and of its kind,
// pictures that load, controls that lie on the window's kept pixels.
#include <QGuiApplication>
#include <QImage>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "common/list_file.h"
#include "fardle_harness.h"
#include "fixtures/sandbox.h"
#include "qt_fixtures/qt_application.h"

namespace qy::test {
namespace {

// Each button name is used both to build keys and to build entry names: "cl" gives btn_cl_visible,
// btn_cl_top and the others, and it also gives the pictures cl_normal.bmp, cl_hover.bmp and
// cl_pressed.bmp.
const char* const kButtons[] = {"cl", "se", "st", "ca", "fu"};
const char* const kGauges[] = {"file_progress", "total_progress"};
const char* const kLabels[] = {"label1", "label2", "label3", "stat_label"};

// Checks the text as an integer. Leading spaces are skipped, but trailing ones are not. One sign
// may come first, then a "$", "x", "X", "0x" or "0X" prefix that switches the check to hex digits,
// and at least one digit must follow. For example, "  -0x10" gives i = 2, then 3 after the sign,
// then 5 after "0x", and "10" passes as hex. "+" and "$" fail because nothing follows, and "12 "
// fails on its trailing space.
bool IsInteger(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool hex = false;
  if (text.compare(i, 1, "$") == 0 || text.compare(i, 1, "x") == 0 || text.compare(i, 1, "X") == 0) {
    hex = true, i += 1;
  } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    hex = true, i += 2;
  }
  // A sign or prefix with no digits after it, and a text of spaces only, are not integers.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(text[i])) : std::isdigit(static_cast<unsigned char>(text[i]))))
      return false;
  return true;
}

// Any text that passes IsInteger counts, so "9999" is a boolean here. Otherwise only the words
// true and false count, in any letter case. The lower-cased copy is used just for the word match.
bool IsBoolean(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return IsInteger(text) || lower == "true" || lower == "false";
}

// A colour is one of these twenty names in any letter case, or any text IsInteger accepts.
bool IsColour(const std::string& text) {
  static const std::set<std::string> names = {
      "clblack", "clmaroon", "clgreen", "clolive", "clnavy", "clpurple", "clteal",
      "clgray", "clsilver", "clred", "cllime", "clyellow", "clblue", "clfuchsia",
      "claqua", "clwhite", "clmoneygreen", "clskyblue", "clcream", "clmedgray"};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return names.count(lower) || IsInteger(text);
}

// Reads base 10 only. std::strtol skips leading spaces, takes a sign, and stops at the first
// non-digit, so text with no leading number gives 0.
int Integer(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

class SampleSkinTest : public SandboxTest {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }

  // Fardle must pack the sample into Out() before anything is read back. The ASSERT ends the test
  // here, printing Fardle's errors, when the run fails. After that the "skinparam" entry of
  // skin.skn is parsed once into description, which every helper below reads.
  void SetUp() override {
    fs::create_directories(Out());
    const FardleRun run = RunFardle({kSampleSkin, Out().string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    TMemoryStream stream;
    ReadPackEntry((Out() / "skin.skn").string(), "skinparam", stream);
    description = TListFile::CreateFromStream(stream);
  }

  fs::path Out() { return sandbox.Root() / "out"; }

  // Reads one entry of the named pack and decodes it as BMP. The "BM" check only records a failure
  // and goes on. When decoding fails the returned QImage is null, and callers test that
  // themselves.
  QImage Picture(const std::string& pack, const std::string& entry) {
    const std::string bytes = PackEntry(Out() / pack, entry);
    EXPECT_EQ(bytes.substr(0, 2), "BM") << entry;
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "BMP");
  }

  // Looks up one setting of the description that SetUp parsed.
  std::string Value(const std::string& section, const std::string& key) {
    return description->GetValue(section, key);
  }

  // Builds a control's box from four settings named by one prefix. Bounds("buttons", "btn_cl_")
  // reads btn_cl_left, btn_cl_top, btn_cl_width and btn_cl_height.
  QRect Bounds(const std::string& section, const std::string& prefix) {
    return QRect(Integer(Value(section, prefix + "left")), Integer(Value(section, prefix + "top")),
                 Integer(Value(section, prefix + "width")), Integer(Value(section, prefix + "height")));
  }

  std::unique_ptr<TListFile> description;
};


// The list comes to 73 settings. There are 8 fixed ones, 5 for each of the 5 buttons, 6 for each
// of the 2 gauges and 7 for each of the 4 labels. Each must be present and read as its kind, while
// Text settings only need to be present.
TEST_F(SampleSkinTest, DescriptionSetsEveryKeyWithAValueOfItsKind) {
  enum Kind { Integer_, Boolean, Colour, Text };
  std::vector<std::tuple<std::string, std::string, Kind>> keys = {
      {"main_frm", "frm_width", Integer_},   {"main_frm", "frm_height", Integer_},
      {"etc", "use_custom_ico", Integer_},   {"browser", "br_top", Integer_},
      {"browser", "br_left", Integer_},      {"browser", "br_height", Integer_},
      {"browser", "br_width", Integer_},     {"labels", "stat_label_width", Integer_}};
  for (const std::string p : kButtons) {
    keys.push_back({"buttons", "btn_" + p + "_visible", Boolean});
    for (const char* k : {"_top", "_left", "_width", "_height"}) keys.push_back({"buttons", "btn_" + p + k, Integer_});
  }
  for (const std::string g : kGauges) {
    for (const char* k : {"_top", "_left", "_width", "_height"}) keys.push_back({"progress", g + k, Integer_});
    keys.push_back({"progress", g + "_bg", Colour});
    keys.push_back({"progress", g + "_fg", Colour});
  }
  for (const std::string l : kLabels) {
    for (const char* k : {"_top", "_left", "_font_size"}) keys.push_back({"labels", l + k, Integer_});
    keys.push_back({"labels", l + "_text", Text});
    keys.push_back({"labels", l + "_font_color", Colour});
    keys.push_back({"labels", l + "_font_name", Text});
    keys.push_back({"labels", l + "_visible", Boolean});
  }

  for (const auto& [section, key, kind] : keys) {
    const std::string value = Value(section, key);
    // An empty value or "9999" counts as missing. Because this is an ASSERT, the test stops at the
    // first missing setting.
    ASSERT_FALSE(value.empty() || value == "9999") << section << "/" << key << " is missing";
    // A value that equals its own key's name is taken as no value at all.
    EXPECT_NE(value, key) << section << "/" << key << " has no value";
    switch (kind) {
      case Integer_: EXPECT_TRUE(IsInteger(value)) << key << " = " << value; break;
      case Boolean: EXPECT_TRUE(IsBoolean(value)) << key << " = " << value; break;
      case Colour: EXPECT_TRUE(IsColour(value)) << key << " = " << value; break;
      case Text: break;
    }
  }
  // The value must be exactly the string "1", not just any integer.
  EXPECT_EQ(Value("etc", "use_custom_ico"), "1");
}

// The updater cuts away every pixel of the background's top-left colour; the
// controls must stand on what is kept, and the window must keep most of itself.
TEST_F(SampleSkinTest, BackgroundShapesTheWindowAroundItsControls) {
  const QImage back = Picture("skin.skn", "fr_back.bmp");
  ASSERT_FALSE(back.isNull());
  // The background picture must be exactly the window size given by frm_width and frm_height.
  EXPECT_EQ(back.size(), QSize(Integer(Value("main_frm", "frm_width")), Integer(Value("main_frm", "frm_height"))));
  // Every pixel of the top-left colour counts as cut away, and it is compared against all the
  // pixels below.
  const QRgb cut = back.pixel(0, 0);
  EXPECT_EQ(back.pixel(0, back.height() - 1), cut) << "the builder's preview keys on the bottom-left pixel";

  int kept = 0;
  for (int y = 0; y < back.height(); ++y)
    for (int x = 0; x < back.width(); ++x) kept += back.pixel(x, y) != cut;
  // More than 95% of the pixels must be kept. For a 400 x 300 background that means more than
  // 120000 * 95 / 100 = 114000 pixels. At the same time fewer than all may be kept, so some pixels
  // are cut away.
  EXPECT_GT(kept, back.width() * back.height() * 95 / 100);
  EXPECT_LT(kept, back.width() * back.height()) << "the window has a shape of its own";

  std::vector<std::pair<std::string, QRect>> controls;
  for (const std::string p : kButtons) controls.push_back({p, Bounds("buttons", "btn_" + p + "_")});
  for (const std::string g : kGauges) controls.push_back({g, Bounds("progress", g + "_")});
  controls.push_back({"news", Bounds("browser", "br_")});
  // The status label's width comes from its settings, but its height is a fixed 13 pixels.
  controls.push_back({"stat_label", QRect(Integer(Value("labels", "stat_label_left")),
                                          Integer(Value("labels", "stat_label_top")),
                                          Integer(Value("labels", "stat_label_width")), 13)});
  // A generous guess of a self-sizing label's box: a point size's worth of
  // pixels per character, two of height.
  for (const std::string l : {"label1", "label2", "label3"}) {
    // For example, a five-character text at 8 points gives a 40 x 16 box at the label's left and
    // top.
    const int points = Integer(Value("labels", l + "_font_size"));
    const int characters = static_cast<int>(Value("labels", l + "_text").size());
    controls.push_back({l, QRect(Integer(Value("labels", l + "_left")), Integer(Value("labels", l + "_top")),
                                 characters * points, 2 * points)});
  }
  for (const auto& [name, box] : controls) {
    // Each box must lie wholly inside the picture. That way the loop below reads only pixels that
    // exist, and the ASSERT stops the test at the first control that sticks out.
    ASSERT_TRUE(back.rect().contains(box)) << name;
    int holes = 0;
    // The loops run up to bottom() and right() inclusive, because QRect gives those as top +
    // height - 1 and left + width - 1.
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) holes += back.pixel(x, y) == cut;
    EXPECT_EQ(holes, 0) << name << " lies over cut-away pixels";
  }
}

// Each button needs a normal, hover and pressed picture, each exactly its btn_*_ width and height.
// The three must differ pairwise in their pixels, since QImage equality compares content.
TEST_F(SampleSkinTest, ButtonsHaveThreeDistinctPicturesOfTheirOwnSize) {
  for (const std::string p : kButtons) {
    const QSize size = Bounds("buttons", "btn_" + p + "_").size();
    const QImage normal = Picture("skin.skn", p + "_normal.bmp");
    const QImage hover = Picture("skin.skn", p + "_hover.bmp");
    const QImage pressed = Picture("skin.skn", p + "_pressed.bmp");
    for (const QImage* picture : {&normal, &hover, &pressed}) EXPECT_EQ(picture->size(), size) << p;
    EXPECT_NE(normal, hover) << p;
    EXPECT_NE(normal, pressed) << p;
    EXPECT_NE(hover, pressed) << p;
  }
}

// The icon must decode as a 32 x 32 ICO with alpha: a fully transparent corner pixel and an opaque
// centre pixel. The second pack, skin.qyi, must carry a non-empty comment and a BMP preview
// between 100 and 300 pixels wide, inclusive.
TEST_F(SampleSkinTest, IconCommentAndPreviewAreReal) {
  const std::string icon = PackEntry(Out() / "skin.skn", "updater.ico");
  const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(icon.data()),
                                        static_cast<int>(icon.size()), "ICO");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the icon's corners are transparent";
  EXPECT_EQ(qAlpha(image.pixel(16, 16)), 255);

  EXPECT_FALSE(PackEntry(Out() / "skin.qyi", "comment").empty());
  const QImage preview = Picture("skin.qyi", "preview.bmp");
  ASSERT_FALSE(preview.isNull());
  EXPECT_GE(preview.width(), 100);
  EXPECT_LE(preview.width(), 300);
}

}  // namespace
}  // namespace qy::test
