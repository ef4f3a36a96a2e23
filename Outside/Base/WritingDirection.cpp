/*
 * Reduces a language identifier to its lowercased first part and looks that up in a fixed table.
 */
#include "Outside/Base/WritingDirection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "Outside/Base/Bundle.h"

namespace outside {

WritingDirection defaultWritingDirectionForLanguage(const std::optional<std::string>& language) {
    std::string identifier;
    if (language) {
        identifier = *language;
    } else if (auto preferred = Bundle::preferredLanguages(); !preferred.empty()) {
        identifier = preferred.front();
    }
    // With no separator find_first_of gives npos and the whole text is kept: "he-IL" becomes "he",
    // "ar" stays "ar", and an empty identifier stays empty and ends as left to right.
    std::string code = identifier.substr(0, identifier.find_first_of("-_"));
    std::ranges::transform(code, code.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    static constexpr std::array<std::string_view, 12> kRightToLeft = {"ar", "arc", "dv", "fa", "he", "ks", "ku", "ps", "sd", "ug", "ur", "yi"};
    return std::ranges::find(kRightToLeft, code) != kRightToLeft.end() ? WritingDirection::RightToLeft : WritingDirection::LeftToRight;
}

}  // namespace outside
