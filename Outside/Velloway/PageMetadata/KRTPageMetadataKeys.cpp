#include "Outside/Velloway/PageMetadata/KRTPageMetadataKeys.h"

#include <array>
#include <cctype>
#include <map>

std::optional<std::string> lumora_stringForKey(const outside::Value::Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(std::string(key));
    if (found == dictionary.end() || !found->second.asString()) return std::nullopt;
    return *found->second.asString();
}

namespace {

// Decodes the next UTF-8 code point at `i` (advancing it); a malformed byte gives U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i++]);
    if (byte < 0x80) return byte;
    const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length - 1 > text.size()) return 0xFFFD;
    char32_t code = byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    return code;
}

const char* scriptLanguage(char32_t c) {
    struct Range {
        char32_t first, last;
        const char* language;
    };
    static constexpr std::array<Range, 11> ranges{{{0x3040, 0x30FF, "ja"},
                                                   {0x4E00, 0x9FFF, "zh"},
                                                   {0xAC00, 0xD7AF, "ko"},
                                                   {0x1100, 0x11FF, "ko"},
                                                   {0x0400, 0x04FF, "ru"},
                                                   {0x0370, 0x03FF, "el"},
                                                   {0x0600, 0x06FF, "ar"},
                                                   {0x0590, 0x05FF, "he"},
                                                   {0x0E00, 0x0E7F, "th"},
                                                   {0x0900, 0x097F, "hi"},
                                                   {0x3400, 0x4DBF, "zh"}}};
    for (const Range& range : ranges)
        if (c >= range.first && c <= range.last) return range.language;
    return nullptr;
}

const std::map<std::string, const char*>& commonWords() {
    static const std::map<std::string, const char*> words{
        {"the", "en"}, {"and", "en"}, {"of", "en"},  {"is", "en"},  {"with", "en"}, {"der", "de"},  {"die", "de"},
        {"und", "de"}, {"das", "de"}, {"ist", "de"}, {"le", "fr"},  {"les", "fr"},  {"et", "fr"},   {"est", "fr"},
        {"des", "fr"}, {"el", "es"},  {"los", "es"}, {"las", "es"}, {"y", "es"},    {"que", "es"},  {"una", "es"}};
    return words;
}

}  // namespace

std::optional<std::string> lumora_bestLanguageTag(std::string_view text) {
    std::map<std::string, int> votes;
    std::string word;
    auto endWord = [&] {
        if (auto found = commonWords().find(word); found != commonWords().end()) ++votes[found->second];
        word.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (const char* language = scriptLanguage(c)) ++votes[language];
        if (c < 0x80 && std::isalpha(static_cast<int>(c))) {
            word += static_cast<char>(std::tolower(static_cast<int>(c)));
        } else {
            endWord();
        }
    }
    endWord();
    const std::pair<const std::string, int>* best = nullptr;
    for (const auto& vote : votes)
        if (!best || vote.second > best->second) best = &vote;
    if (!best) return std::nullopt;
    return best->first;
}

std::string lumora_stringByRemovingParenthesizedDomain(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed.back() != ')') return std::string(text);
    const std::size_t open = trimmed.rfind('(');
    if (open == std::string_view::npos) return std::string(text);
    const std::string_view inside = trimmed.substr(open + 1, trimmed.size() - open - 2);
    const bool looksLikeDomain = !inside.empty() && inside.find('.') != std::string_view::npos &&
                                 inside.front() != '.' && inside.back() != '.' &&
                                 inside.find_first_of(" ()") == std::string_view::npos;
    if (!looksLikeDomain) return std::string(text);
    std::string_view rest = trimmed.substr(0, open);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    return std::string(rest);
}
