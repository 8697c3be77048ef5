#pragma once

#include <QFont>
#include <QString>

namespace lorvane::app
{

// The launcher's dark look with green accents.
namespace colours
{
inline constexpr const char* WINDOW = "#131313";
inline constexpr const char* SIDEBAR = "#181818";
inline constexpr const char* NAV_MARK = "#2A2A2A";
inline constexpr const char* NAV_HOVER = "#333333";
inline constexpr const char* CARD = "#242424";
inline constexpr const char* TEXT = "#DCE4EE";
inline constexpr const char* NEWS_TEXT = "#CCCCCC";
inline constexpr const char* PLACEHOLDER = "#8A8F94";
inline constexpr const char* ENTRY = "#343638";
inline constexpr const char* ENTRY_BORDER = "#565B5E";
inline constexpr const char* GREEN = "#2FA54B";
inline constexpr const char* GREEN_HOVER = "#248A3C";
inline constexpr const char* BUSY = "#555555";
inline constexpr const char* TROUGH = "#4A4D50";
inline constexpr const char* TRANSPARENT = "transparent";
} // namespace colours

// Sets the dark appearance and the green theme for the whole application: style, palette, the default
// font (a family with Hangul) and the style sheet shared by every widget.
void apply_theme();

// The application's default font as apply_theme sets it: a family with Hangul, 13 pixels, shaped
// only where the script needs it.
QFont base_font();

// The default family in `pixel_size`, bold when asked.
QFont theme_font(int pixel_size, bool bold = false);

} // namespace lorvane::app
