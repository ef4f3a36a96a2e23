/*
 * Keeps the themes' appearance in one table and answers each query from the row that look finds.
 * The colour and name functions replace a missing row with the first one, while the dark flag and
 * the identifier do not.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTReaderTheme.h"

#include "Outside/Base/Bundle.h"

using outside::ui::Color;

namespace {

// The lowest byte is the alpha: 0xFFFFFFCC is white at 0xCC / 0xFF, or 0.8.
Color rgba(std::uint32_t rrggbbaa) { return {Color::Kind::custom, rrggbbaa}; }

// The rows are filled by position, so reordering these fields means reordering every row.
struct ThemeLook {
    const char* name;
    Color background, color, checkmark, primaryButton;
    bool dark;
};

// Indexed by theme value; an unknown theme reads as the first row without its name.
const ThemeLook kLooks[] = {
    {"White", Color::rgb(0xE6E6E6), {Color::Kind::white}, {Color::Kind::black}, Color::blue(), false},
    {"Sepia", Color::rgb(0xE0D8C8), Color::rgb(0xF8F1E3), Color::rgb(0x4F321C), Color::rgb(0xE9B63F), false},
    {"Gray", Color::rgb(0x323233), Color::rgb(0x4A4A4D), Color::rgb(0xD7D7D7), Color::blue(), true},
    {"Night", {Color::Kind::black}, Color::rgb(0x121212), rgba(0xFFFFFFCC), Color::blue(), true},
};

// The theme is a signed integer, so both bounds are needed before indexing. Theme 7 gives null:
// White's colours, not dark, empty identifier.
const ThemeLook* look(KRTReaderTheme theme) { return theme >= 0 && theme <= 3 ? &kLooks[theme] : nullptr; }

}  // namespace

Color KRTReaderThemeBackgroundColor(KRTReaderTheme theme) { return (look(theme) ? *look(theme) : kLooks[0]).background; }
Color KRTReaderThemeColor(KRTReaderTheme theme) { return (look(theme) ? *look(theme) : kLooks[0]).color; }
Color KRTReaderThemeCheckmarkColor(KRTReaderTheme theme) { return (look(theme) ? *look(theme) : kLooks[0]).checkmark; }
Color KRTReaderThemePrimaryButtonColor(KRTReaderTheme theme) { return (look(theme) ? *look(theme) : kLooks[0]).primaryButton; }
bool KRTReaderThemeIsDark(KRTReaderTheme theme) { return look(theme) && look(theme)->dark; }

std::string KRTReaderThemeLocalizedName(KRTReaderTheme theme) {
    // The English name doubles as the lookup key and as the text used when the bundle is missing.
    const char* key = (look(theme) ? *look(theme) : kLooks[0]).name;
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

std::string KRTReaderThemeAccessibilityIdentifier(KRTReaderTheme theme) { return look(theme) ? look(theme)->name : ""; }
