// The engine's filter for strings taken out of a page before they are shown to someone else
// (a language model, a report): it takes a string and an options mask and gives back the string
// to use, possibly changed, or nothing when the string must not leave the page.
//
//  - kExtractedStringFilterInvisibleCharacters: characters a person cannot see on the page
//    (zero-width characters, bidirectional overrides, soft hyphens, control characters other
//    than tab and line feed) are removed, so text hidden from the reader does not travel.
//  - kExtractedStringFilterPaymentCardNumbers: a string that holds what reads as a payment card
//    number (a run of 13 to 19 digits, single spaces or hyphens allowed between them, passing
//    the Luhn check) is blocked.
//
// Pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace outside::webengine {

inline constexpr std::uint64_t kExtractedStringFilterInvisibleCharacters = 1u << 0;
inline constexpr std::uint64_t kExtractedStringFilterPaymentCardNumbers = 1u << 1;
inline constexpr std::uint64_t kExtractedStringFilterAll = ~std::uint64_t{0};

// Invalid UTF-8 is blocked: the engine never hands on bytes it cannot read.
std::optional<std::string> filterExtractedString(std::string_view text, std::uint64_t options);

}  // namespace outside::webengine
