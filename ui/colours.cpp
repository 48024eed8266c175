#include "ui/colours.h"

#include <array>

namespace qy::ui {

namespace {

struct TSystemRole {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

constexpr QPalette::ColorGroup kActive = QPalette::Active;
constexpr QPalette::ColorGroup kInactive = QPalette::Inactive;
constexpr QPalette::ColorGroup kDisabled = QPalette::Disabled;

// The palette role that stands for each system colour index, 0 to 30. Index
// 25 has no system colour; it reads as the window text, as an unknown one.
constexpr std::array<TSystemRole, 31> kSystemRoles{{
    {kActive, QPalette::Button},            // 0 scroll bar
    {kActive, QPalette::Window},            // 1 desktop background
    {kActive, QPalette::Highlight},         // 2 active caption
    {kInactive, QPalette::Highlight},       // 3 inactive caption
    {kActive, QPalette::Window},            // 4 menu
    {kActive, QPalette::Base},              // 5 window
    {kActive, QPalette::Shadow},            // 6 window frame
    {kActive, QPalette::WindowText},        // 7 menu text
    {kActive, QPalette::Text},              // 8 window text
    {kActive, QPalette::HighlightedText},   // 9 caption text
    {kActive, QPalette::Window},            // 10 active border
    {kInactive, QPalette::Window},          // 11 inactive border
    {kActive, QPalette::Mid},               // 12 application work space
    {kActive, QPalette::Highlight},         // 13 highlight
    {kActive, QPalette::HighlightedText},   // 14 highlight text
    {kActive, QPalette::Button},            // 15 button face
    {kActive, QPalette::Dark},              // 16 button shadow
    {kDisabled, QPalette::Text},            // 17 grey text
    {kActive, QPalette::ButtonText},        // 18 button text
    {kInactive, QPalette::HighlightedText}, // 19 inactive caption text
    {kActive, QPalette::Light},             // 20 button highlight
    {kActive, QPalette::Shadow},            // 21 3-D dark shadow
    {kActive, QPalette::Midlight},          // 22 3-D light
    {kActive, QPalette::ToolTipText},       // 23 info text
    {kActive, QPalette::ToolTipBase},       // 24 info background
    {kActive, QPalette::Text},              // 25 (none)
    {kActive, QPalette::Link},              // 26 hot light
    {kActive, QPalette::Highlight},         // 27 gradient active caption
    {kInactive, QPalette::Highlight},       // 28 gradient inactive caption
    {kActive, QPalette::Highlight},         // 29 menu highlight
    {kActive, QPalette::Window},            // 30 menu bar
}};

}  // namespace

QColor ToQColor(TColor color, const QPalette& palette, const QColor& defaultColour) {
  if (color == clNone) return QColor(Qt::transparent);
  if (color == clDefault) return defaultColour;
  if (color < 0) {
    const unsigned index = static_cast<unsigned>(color) & 0xFFu;
    const TSystemRole role = index < kSystemRoles.size() ? kSystemRoles[index] : kSystemRoles[25];
    return palette.color(role.Group, role.Role);
  }
  const auto bgr = static_cast<unsigned>(color);
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace qy::ui
