/*
 * Resolves a font to a point size and then to the measures of a matching face, unless a resolver
 * was supplied.
 */
#include <cstddef>

#include "Outside/Imaging/FontMetrics.h"
#include "Outside/UI/Environment.h"

namespace outside::ui {

double FontResolutionContext::pointSize(const Font& font) {
    // The point sizes of the text styles at a 13 point body.
    static constexpr double sizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 9};
    // The style's numeric value is the index, so the table must follow the enumerators' order; a
    // size of 20 bypasses it.
    return font.size > 0 ? font.size : sizes[static_cast<std::size_t>(font.style)];
}

std::optional<ResolvedFontMetrics> FontResolutionContext::resolve(const Font& font) const {
    if (resolver && *resolver) return (*resolver)(font);
    const double size = pointSize(font);
    // The lookup takes only a bold flag, so medium counts as not bold, and headline is bold at any
    // weight.
    const bool bold = font.style == Font::Style::headline || font.weight == Font::Weight::bold || font.weight == Font::Weight::semibold ||
                      font.weight == Font::Weight::heavy;
    auto face = imaging::FontMetrics::forFont(font.monospaced ? "monospace" : "sans-serif", size, bold);
    if (!face) return std::nullopt;
    return ResolvedFontMetrics{size, face->ascender(), face->descender(), face->leading()};
}

}  // namespace outside::ui
