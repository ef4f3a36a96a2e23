/*
 * Lengthens a text with brackets and padding by its character count, when an environment switch
 * read once per process is on.
 */
#include "Outside/Base/PseudoLocale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace outside {

bool pseudoLocaleIsOn() {
    static const bool on = [] {
        const char* value = std::getenv("LUMORA_PSEUDO_LOCALE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

std::string pseudoLocalized(std::string_view text) {
    if (text.empty() || text.find("://") != std::string_view::npos) return std::string(text);
    // Characters, not bytes: a translation is as long as it reads.
    std::size_t characters = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++characters;
    // Integer arithmetic rounding up: 11 characters give (44 + 9) / 10 = 5 extra, two brackets and
    // the three padding characters " ~~". The minimum of 2 pays for the brackets of very short
    // texts.
    const std::size_t extra = std::max<std::size_t>(2, (characters * 4 + 9) / 10);
    std::string longer;
    longer.reserve(text.size() + extra);
    longer += '[';
    longer += text;
    for (std::size_t i = 0; i + 2 < extra; ++i) longer += i % 5 == 0 ? ' ' : '~';
    longer += ']';
    return longer;
}

std::string pseudoLocalizedIfOn(std::string text) { return pseudoLocaleIsOn() ? pseudoLocalized(text) : std::move(text); }

}  // namespace outside
