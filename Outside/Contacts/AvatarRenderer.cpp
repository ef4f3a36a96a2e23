/*
 * Draws avatars as SVG text wrapped in an image with one representation. Both the contact renderer
 * and the placeholder provider end in the same drawing function, which chooses between letters and
 * an outline by whether the initials are empty. No state is kept between calls.
 */
#include "Outside/Contacts/AvatarRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "Outside/Base/XMLText.h"

namespace outside::contacts {

namespace {

// The first character (one code point) of a word, for initials.
std::string firstCharacter(std::string_view word) {
    if (word.empty()) return {};
    const auto lead = static_cast<unsigned char>(word.front());
    // The lead byte gives the length of a UTF-8 sequence: 0xC3 >> 5 is 6, so a name starting with
    // "É" yields two bytes. A byte that starts no sequence counts as one, and the min below covers
    // a sequence cut short.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return std::string(word.substr(0, std::min(length, word.size())));
}

// A grey disc with `initials` in white, or a person's outline when there are none.
std::shared_ptr<imaging::Image> disc(const std::string& initials, imaging::Size size, double scale, bool rightToLeft) {
    const std::string w = std::to_string(size.width), h = std::to_string(size.height);
    // Shapes are placed in a fixed 100 by 100 view box, so their coordinates hold for every
    // requested size.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 100 100\">"
                      "<circle cx=\"50\" cy=\"50\" r=\"50\" fill=\"#8e8e93\"/>";
    if (initials.empty()) {
        svg += "<circle cx=\"50\" cy=\"38\" r=\"17\" fill=\"#ffffff\"/><path d=\"M18 86 C22 64 36 58 50 58 C64 58 78 64 82 86 Z\" fill=\"#ffffff\"/>";
    } else {
        // The dy shift lowers the baseline by 0.35 × 42 = 14.7 units, so the letters look
        // vertically centred on y = 50. Escaping matters because a name may begin with "&" or "<".
        svg += std::string("<text x=\"50\" y=\"50\" dy=\"0.35em\" text-anchor=\"middle\"") + (rightToLeft ? " direction=\"rtl\"" : "") +
               " font-family=\"sans-serif\" font-size=\"42\" fill=\"#ffffff\">" + xmlEscapedText(initials) + "</text>";
    }
    svg += "</svg>";
    // Rounds to the nearest pixel, halves away from zero: 33 points at scale 1.5 is 49.5, hence
    // 50.
    const auto pixels = [scale](double points) { return static_cast<int>(std::lround(points * scale)); };
    return std::make_shared<imaging::Image>(
        size, std::vector<imaging::Representation>{imaging::Representation::ofSVG(std::move(svg), pixels(size.width), pixels(size.height))});
}

}  // namespace

std::shared_ptr<const AvatarRenderingScope> AvatarRenderingScope::scopeWithPointSize(imaging::Size pointSize, double scale, bool rightToLeft,
                                                                                     std::int64_t style) {
    return std::make_shared<const AvatarRenderingScope>(AvatarRenderingScope{pointSize, scale, rightToLeft, style});
}

std::shared_ptr<imaging::Image> AvatarPlaceholderImageProvider::imageForSize(imaging::Size size, double scale) const {
    return disc({}, size, scale, false);
}

std::shared_ptr<imaging::Image> AvatarImageRenderer::avatarImageForContacts(const std::vector<Contact>& contacts,
                                                                            const AvatarRenderingScope& scope) const {
    // An empty name part adds nothing, so a contact with one name gets one letter.
    const std::string initials = contacts.empty() ? std::string()
                                                  : firstCharacter(contacts.front().givenName) + firstCharacter(contacts.front().familyName);
    return disc(initials, scope.pointSize, scope.scale, scope.rightToLeft);
}

}  // namespace outside::contacts
