// Monograms: the letters that stand for a site with no usable icon (from a page title or the
// site's domain), drawn in a rounded square. Glyph outlines come from the desktop's font for
// the weight (fontconfig, FreeType) and are filled by Qt's rasteriser, antialiased, at twice
// the point size.
//
// Thread-safe: any operation may be called from any thread; each thread keeps its last font.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Imaging/Image.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"

// A face of the desktop's font at one size (opaque).
class KRTMonogramFont;

// A font made for given parameters: the generator keeps the last one it made on each thread
// and reuses it while the size, weight and design asked for are the same.
struct KRTCachedFont {
    std::shared_ptr<KRTMonogramFont> font;
    double size = 0;
    std::int64_t fontWeight = 0;
    std::int64_t fontDesign = 0;
};


class KRTTemplateIconMonogramGenerator {
public:
    // The desktop's sans-serif font of the size and weight (a rounded family first for the
    // rounded design); no font when none can be read.
    static KRTCachedFont systemFontWithSizeWeightAndDesign(double size, KRTFontWeight weight, KRTFontDesign design);

    // The monogram of the URL's site (its high-level domain), or "".
    static std::string monogramStringForURL(const std::optional<outside::URL>& url);
    // Trims the title, drops a leading bracketed number ("(3) Inbox") and, when asked, a
    // leading article (the English ones and those of the user's language, from the core
    // library's string table); falls back to the URL's monogram.
    static std::string monogramStringForTitle(const std::optional<std::string>& title, const std::optional<outside::URL>& url,
                                              bool shouldRemoveGrammaticalArticles = true);
    // The monogram of a title already trimmed and stripped, else the URL's.
    static std::string _monogramStringForPreparedTitle(const std::string& preparedTitle, const std::optional<outside::URL>& url);

    static outside::imaging::ImagePtr monogramWithTitle(const std::optional<std::string>& title, const std::optional<outside::URL>& url,
                                                        const KRTTemplateIconMonogramConfiguration& configuration,
                                                        bool shouldRemoveGrammaticalArticles = true);
    // The small monogram of configurationWithBackgroundColor (16 by 16 points).
    static outside::imaging::ImagePtr monogramWithTitle(const std::optional<std::string>& title, const std::optional<outside::URL>& url,
                                                        std::optional<KRTColor> backgroundColor);
    // None when the monogram string is empty. No background: white 0.3; no foreground: white.
    static outside::imaging::ImagePtr monogramWithTitle(const std::optional<std::string>& title, const std::optional<outside::URL>& url,
                                                        outside::imaging::Size size, double fontSize, KRTFontWeight fontWeight,
                                                        KRTFontDesign fontDesign, double baselineOffset,
                                                        std::optional<KRTColor> backgroundColor, std::optional<KRTColor> foregroundColor,
                                                        double cornerRadius, bool shouldRemoveGrammaticalArticles = true);

    // The text engine's set of characters whose glyphs exceed the interface font's line height,
    // made once per process from the fonts the desktop falls back to: ranges of code points
    // (first, last), in order and apart.
    using CharacterRanges = std::vector<std::pair<char32_t, char32_t>>;
    static const CharacterRanges& _excessiveLineHeightCharacterSet();
    // Whether a string holds a character of that set (drawn 1.2 times smaller).
    static bool containsExcessiveLineHeightCharacter(const std::string& text);
};
