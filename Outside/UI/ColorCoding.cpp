/*
 * Writes a colour to a keyed archive and rebuilds it. The key that is present tells the two forms
 * apart: "kind" marks a system colour, "space" a custom one with components. Both directions share
 * the key names and the name table, so they must change together.
 */
#include "Outside/UI/ColorCoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace outside::ui {

namespace {

// Indexed by the numeric value of Color::Space when writing and turned back into it when reading,
// so the order must follow that enum: "genericLinearRGB" at index 3 decodes as Color::Space(3).
// Archives store these strings, so renaming one makes existing archives decode to null.
constexpr std::array<std::string_view, 6> kSpaceNames = {"sRGB", "displayP3", "extendedSRGB", "genericLinearRGB", "deviceRGB", "extendedGray"};

}  // namespace

void CodedColor::encodeWithCoder(KeyedArchiver& coder) const {
    if (color.kind != Color::Kind::custom) {
        coder.encodeInt64("kind", std::int64_t(color.kind));
    } else {
        coder.encodeString("space", kSpaceNames[std::size_t(color.space)]);
        if (color.space == Color::Space::extendedGray) {
            coder.encodeDouble("white", color.whiteComponent());
        } else {
            coder.encodeDouble("red", color.redComponent());
            coder.encodeDouble("green", color.greenComponent());
            coder.encodeDouble("blue", color.blueComponent());
        }
        coder.encodeDouble("alpha", color.alphaComponent());
    }
    // Left out when it is 1, which decode puts back for a missing key.
    if (color.opacity != 1) coder.encodeDouble("opacity", color.opacity);
}

std::shared_ptr<CodedColor> CodedColor::decode(KeyedUnarchiver& coder) {
    // A decoded colour has a known kind or space and finite components; anything else is no
    // colour.
    const double opacity = coder.containsValueForKey("opacity") ? coder.decodeDouble("opacity") : 1;
    if (coder.containsValueForKey("kind")) {
        const std::int64_t kind = coder.decodeInt64("kind");
        // The range is checked before the cast to the enum. The custom kind is refused because its
        // components are stored under "space", never under "kind". A kind added after the upper
        // bound named here is refused until the bound moves.
        if (coder.error() || kind < 0 || kind > std::int64_t(Color::Kind::unemphasizedSelectedContentBackground) ||
            kind == std::int64_t(Color::Kind::custom) || !std::isfinite(opacity))
            return nullptr;
        return std::make_shared<CodedColor>(Color(Color::Kind(kind), 0, Color::Space::sRGB, opacity));
    }
    const auto space = coder.decodeString("space");
    const auto named = space ? std::find(kSpaceNames.begin(), kSpaceNames.end(), *space) : kSpaceNames.end();
    if (named == kSpaceNames.end()) return nullptr;
    const auto s = Color::Space(named - kSpaceNames.begin());
    const bool gray = s == Color::Space::extendedGray;
    // A gray colour has no "green" or "blue" key, so zeros stand in for them and pass the finite
    // check below.
    const double c[5] = {coder.decodeDouble(gray ? "white" : "red"), gray ? 0 : coder.decodeDouble("green"), gray ? 0 : coder.decodeDouble("blue"),
                         coder.decodeDouble("alpha"), opacity};
    if (coder.error() || !std::all_of(std::begin(c), std::end(c), [](double v) { return std::isfinite(v); })) return nullptr;
    Color color = Color::inSpace(s, c[0], c[1], c[2], c[3]);
    color.opacity = opacity;
    return std::make_shared<CodedColor>(color);
}

void CodedColor::registerArchiveClass() {
    // The static's initialiser runs once, even when first calls come from several threads.
    static const bool registered = [] {
        KeyedArchive::registerClass(std::string(kArchiveClassName), [](KeyedUnarchiver& coder) -> std::shared_ptr<SecureCoding> { return decode(coder); });
        return true;
    }();
    (void)registered;
}

}  // namespace outside::ui
