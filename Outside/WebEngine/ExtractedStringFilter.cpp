#include "Outside/WebEngine/ExtractedStringFilter.h"

#include <vector>

namespace outside::webengine {

namespace {

// Decodes one UTF-8 sequence at `i`; false on a malformed one.
bool decode(std::string_view text, std::size_t& i, char32_t& code) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    code = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next >> 6) != 0x2) return false;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
    return true;
}

bool isInvisible(char32_t c) {
    if (c < 0x20) return c != '\t' && c != '\n';
    return c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool luhn(const std::vector<int>& digits) {
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, twice = !twice) {
        int d = twice ? *it * 2 : *it;
        sum += d > 9 ? d - 9 : d;
    }
    return sum % 10 == 0;
}

// Whether a run of digits, with single spaces or hyphens between them, is 13 to 19 digits long
// and passes the Luhn check.
bool holdsCardNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::vector<int> digits;
        while (i < text.size()) {
            if (text[i] >= '0' && text[i] <= '9') {
                digits.push_back(text[i++] - '0');
            } else if ((text[i] == ' ' || text[i] == '-') && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
                ++i;
            } else {
                break;
            }
        }
        if (digits.size() >= 13 && digits.size() <= 19 && luhn(digits)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> filterExtractedString(std::string_view text, std::uint64_t options) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t code = 0;
        if (!decode(text, i, code)) return std::nullopt;
        if ((options & kExtractedStringFilterInvisibleCharacters) && isInvisible(code)) continue;
        kept.append(text.substr(start, i - start));
    }
    if ((options & kExtractedStringFilterPaymentCardNumbers) && holdsCardNumber(kept)) return std::nullopt;
    return kept;
}

}  // namespace outside::webengine
