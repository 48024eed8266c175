/*
 * Tests ToQColor. It turns a TColor into a QColor, reading plain values with red in the low byte
 * and blue in the third. Negative values are system colours, taken from a palette role chosen by
 * their low byte. clNone becomes fully transparent, and clDefault gives back the caller's own
 * colour. KnownPalette gives each role a distinct colour, so a wrong role would show.
 */
#include "ui/colours.h"

#include <gtest/gtest.h>

namespace qy::ui {
namespace {

QPalette KnownPalette() {
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::Base, QColor(4, 5, 6));
  palette.setColor(QPalette::Active, QPalette::Text, QColor(7, 8, 9));
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 11, 12));
  palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(13, 14, 15));
  // Grey text is taken from the Disabled group, while the other roles come from Active.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(16, 17, 18));
  palette.setColor(QPalette::Active, QPalette::ToolTipBase, QColor(19, 20, 21));
  return palette;
}

TEST(ToQColor, SwapsTheByteOrderOfPlainColours) {
  const QColor none(99, 99, 99);
  const QPalette palette = KnownPalette();
  EXPECT_EQ(ToQColor(0x0000FF, palette, none), QColor(255, 0, 0));
  EXPECT_EQ(ToQColor(0x00FF00, palette, none), QColor(0, 255, 0));
  EXPECT_EQ(ToQColor(0xFF0000, palette, none), QColor(0, 0, 255));
  EXPECT_EQ(ToQColor(0x123456, palette, none), QColor(0x56, 0x34, 0x12));
  // 9999 is 0x0000270F, which gives red 0x0F, green 0x27 and blue 0.
  EXPECT_EQ(ToQColor(9999, palette, none), QColor(0x0F, 0x27, 0x00));
  // The high byte here is 0x01, which leaves the value positive, so it is still read as a plain
  // colour.
  EXPECT_EQ(ToQColor(0x01123456, palette, none), QColor(0x56, 0x34, 0x12)) << "high byte ignored";
  EXPECT_EQ(ToQColor(0x0000FF, palette, none).alpha(), 255);
}

TEST(ToQColor, SystemColoursArePaletteRoles) {
  const QColor none(99, 99, 99);
  const QPalette palette = KnownPalette();
  const struct {
    std::uint32_t value;
    QColor colour;
  } cases[] = {
      {0xFF00000F, QColor(1, 2, 3)},     // clBtnFace
      {0xFF000005, QColor(4, 5, 6)},     // clWindow
      {0xFF000008, QColor(7, 8, 9)},     // clWindowText
      {0xFF00000D, QColor(10, 11, 12)},  // clHighlight
      {0xFF000012, QColor(13, 14, 15)},  // clBtnText
      {0xFF000011, QColor(16, 17, 18)},  // clGrayText
      {0xFF000018, QColor(19, 20, 21)},  // clInfoBk
      {0x8000000F, QColor(1, 2, 3)},     // any negative value counts by its low byte
  };
  // The cast to TColor makes 0x8000000F and the 0xFF... values negative, which selects the palette
  // path.
  for (const auto& c : cases) EXPECT_EQ(ToQColor(static_cast<TColor>(c.value), palette, none), c.colour) << std::hex << c.value;
}

TEST(ToQColor, NoneDrawsNothingAndDefaultIsTheControlsOwn) {
  const QPalette palette = KnownPalette();
  EXPECT_EQ(ToQColor(clNone, palette, Qt::white).alpha(), 0);
  EXPECT_EQ(ToQColor(clDefault, palette, QColor(50, 60, 70)), QColor(50, 60, 70));
}

}  // namespace
}  // namespace qy::ui
