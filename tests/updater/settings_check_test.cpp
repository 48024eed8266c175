// The check of a settings file from the mirror: it passes what the updater
// loads at start and refuses what would stop the updater at every start.
#include "updater/settings_check.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstring>
#include <functional>

#include "fixtures/sandbox.h"
#include "qt_fixtures/bitmap_bytes.h"
#include "qt_fixtures/qt_application.h"
#include "ui/skin_form.h"
#include "updater/settings_file.h"

namespace qy::updater {
namespace {

using ui::test::SkinEntries;
using ui::test::TSkinDescription;

// The trailer list appended to every settings file built here, with one mirror, so that only the
// skin entries differ between cases.
const TSettingsList kList{"http://news.example/", "none", "game.exe", {"http://mirror.example/|Main"}};

// A bitmap whose header claims side x side pixels.
std::string ClaimedBitmap(std::int32_t side) {
  // Overwrites the width and height fields of the bitmap header (bytes 18 and 22 of the file) with
  // side, while the pixel data stays that of a 2 x 2 picture.
  std::string bytes = qy::testing::BitmapBytes(qy::testing::SolidPicture(2, 2, Qt::red));
  std::memcpy(&bytes[18], &side, 4);
  std::memcpy(&bytes[22], &side, 4);
  return bytes;
}

using qy::testing::Checkerboard;

// Each case writes its own settings file into the sandbox and checks it with CheckSettingsFile.
class SettingsCheckTest : public test::SandboxTest {
 protected:
  static void SetUpTestSuite() { qy::testing::TestApplication(); }

  // A settings file of the skin's entries, with the settings list as its trailer unless withTrailer is off.
  std::string SettingsFile(const test::TPackContent& entries, bool withTrailer = true) {
    // ++files_ gives each call its own name (QeUpdater1.qys, QeUpdater2.qys, and so on), so no
    // case's file overwrites an earlier one.
    const std::string path = test::WriteSkinPack(sandbox, "QeUpdater" + std::to_string(++files_) + ".qys", entries);
    if (withTrailer) test::AppendSettingsList(path, kList);
    return path;
  }
  // The error text of the check, or "".
  static std::string CheckError(const std::string& path) {
    // Any std::exception counts as a refusal, and its text is returned for comparison; a pass
    // returns "".
    try {
      CheckSettingsFile(path);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

 private:
  int files_ = 0;
};

TEST_F(SettingsCheckTest, PassesWhatTheUpdaterLoadsAndRefusesWhatWouldStopIt) {
  // Builds the sample skin's entries from a description, which may have been altered, and then
  // applies one change to the entry list.
  const auto with = [](const std::function<void(test::TPackContent&)>& change,
                       TSkinDescription description = TSkinDescription()) {
    test::TPackContent entries = SkinEntries(description.Text());
    change(entries);
    return entries;
  };
  // Replaces the data of every entry with that name; if no entry has that name, the list stays as
  // it was.
  const auto set = [](const std::string& name, const std::string& data) {
    return [=](test::TPackContent& entries) {
      for (auto& entry : entries)
        if (entry.first == name) entry.second = data;
    };
  };
  const auto unchanged = [](test::TPackContent&) {};
  TSkinDescription huge;
  // Sides of 60000 still pass, per the case's name held to a screen's size, unlike a bitmap that
  // claims 60000 x 60000.
  huge.Set("main_frm", "frm_width", "frm_width|60000").Set("main_frm", "frm_height", "frm_height|60000");
  TSkinDescription badNumber;
  badNumber.Set("labels", "label2_font_size", "label2_font_size|big");
  TSkinDescription hiddenButton;
  // The full-check button is hidden here, so removing all of its "fu_" pictures must not make the
  // check fail.
  hiddenButton.Set("buttons", "btn_fu_visible", "btn_fu_visible|0");

  struct Case {
    const char* name;
    test::TPackContent entries;
    bool withTrailer;
    bool passes;
    // An empty error on a failing case only asks for some error; its text is not compared.
    std::string error;  // when it does not pass and the text is the system's own
  };
  const Case cases[] = {
      {"the test skin", with(unchanged), true, true, ""},
      {"a 1600 x 1600 checkerboard background",
       with(set("fr_back.bmp", qy::testing::BitmapBytes(Checkerboard(1600)))), true, true, ""},
      {"window sides of 60000 (held to a screen's)", with(unchanged, huge), true, true, ""},
      {"a hidden button without pictures",
       with([](test::TPackContent& e) { std::erase_if(e, [](const auto& x) { return x.first.starts_with("fu_"); }); },
            hiddenButton),
       true, true, ""},
      {"no trailer block", with(unchanged), false, false, ""},
      {"an empty skin description", with(set("skinparam", "")), true, false, "The skin description is empty"},
      {"no skin description",
       with([](test::TPackContent& e) { std::erase_if(e, [](const auto& x) { return x.first == "skinparam"; }); }),
       true, false, "The skin description is empty"},
      {"a background that is no bitmap", with(set("fr_back.bmp", "not a bitmap")), true, false,
       "Bitmap image is not valid"},
      {"a button picture of 60000 x 60000", with(set("st_hover.bmp", ClaimedBitmap(60000))), true, false,
       "Bitmap image is not valid"},
      {"a value that is no number", with(unchanged, badNumber), true, false, "'big' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh file, with or without the trailer, and the error text is then judged
    // by the case's passes flag.
    const std::string error = CheckError(SettingsFile(c.entries, c.withTrailer));
    if (c.passes) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error, "");
      if (!c.error.empty()) {
        EXPECT_EQ(error, c.error);
      }
    }
  }
}

}  // namespace
}  // namespace qy::updater
