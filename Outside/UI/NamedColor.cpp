/*
 * Turns the hex text stored under a colour name in a bundle resource into a Color; a missing
 * resource, undecodable JSON or no usable variant all end as nullopt.
 */
#include "Outside/UI/NamedColor.h"

#include <cctype>
#include <string>

#include "Outside/Base/Coding.h"

namespace outside::ui {

namespace {

// "#RRGGBB" or "#RRGGBBAA" as 0xRRGGBBAA.
std::optional<std::uint32_t> parseHex(const std::string& text) {
    // The sizes count the '#', so 7 means six digits and 9 means eight, which exactly fill the 32
    // bits of the result.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // Six digits get an opaque alpha byte appended: "#1C1C1E" accumulates to 0x1C1C1E and returns
    // 0x1C1C1EFF.
    return text.size() == 7 ? (value << 8 | 0xffu) : value;
}

}  // namespace

std::optional<Color> namedColor(const Bundle& bundle, std::string_view name, ColorScheme scheme) {
    auto data = bundle.dataForResource(name, "colorset");
    if (!data) return std::nullopt;
    // A small file of our own bundle, yet read with the decoder's limits like any file.
    DecodeLimits limits;
    limits.maxInputBytes = 4096;
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), limits);
    const Value::Dictionary* variants = decoded ? decoded->asDictionary() : nullptr;
    if (!variants) return std::nullopt;
    const auto pick = [&](const char* key) -> std::optional<std::uint32_t> {
        auto found = variants->find(key);
        if (found == variants->end()) return std::nullopt;
        const std::string* text = found->second.asString();
        return text ? parseHex(*text) : std::nullopt;
    };
    std::optional<std::uint32_t> rgba;
    if (scheme == ColorScheme::dark) rgba = pick("dark");
    // Also reached when the dark member is absent, not a string or not valid hex, so a bad dark
    // variant falls back to "any".
    if (!rgba) rgba = pick("any");
    if (!rgba) return std::nullopt;
    return Color::custom(*rgba);
}

}  // namespace outside::ui
