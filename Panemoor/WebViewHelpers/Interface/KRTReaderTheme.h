// The reader's four colour themes and their fixed appearance, for the reader view and its
// settings controls. A value outside 0...3 looks like White but has no identifier and is
// never dark. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/UI/Style.h"

using KRTReaderTheme = std::int64_t;

inline constexpr KRTReaderTheme KRTReaderThemeWhite = 0;
inline constexpr KRTReaderTheme KRTReaderThemeSepia = 1;
inline constexpr KRTReaderTheme KRTReaderThemeGray = 2;
inline constexpr KRTReaderTheme KRTReaderThemeNight = 3;

outside::ui::Color KRTReaderThemeBackgroundColor(KRTReaderTheme theme);
outside::ui::Color KRTReaderThemeColor(KRTReaderTheme theme);
outside::ui::Color KRTReaderThemeCheckmarkColor(KRTReaderTheme theme);
outside::ui::Color KRTReaderThemePrimaryButtonColor(KRTReaderTheme theme);
bool KRTReaderThemeIsDark(KRTReaderTheme theme);
// The theme's name in the user's language, from the library's string tables.
std::string KRTReaderThemeLocalizedName(KRTReaderTheme theme);
std::string KRTReaderThemeAccessibilityIdentifier(KRTReaderTheme theme);
