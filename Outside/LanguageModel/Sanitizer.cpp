/*
 * Refuses a text in which a listed term stands as a word of its own, and otherwise hands the text
 * back unchanged. scrub() runs scrubNow() on the caller's thread; that reads the list, lowers both
 * sides and searches the text for one list line after another.
 */
#include "Outside/LanguageModel/Sanitizer.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Bytes from 0x80 up count as parts of a word, so "caf" is not found in "café".
bool isWordCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

std::string asciiLowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool containsTerm(std::string_view text, std::string_view term) {
    // A hit inside a longer word moves on by one byte: "cat" in "concat cat" fails at 3 and
    // matches at 7.
    for (std::size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + 1)) {
        bool startsWord = at == 0 || !isWordCharacter(static_cast<unsigned char>(text[at - 1]));
        std::size_t end = at + term.size();
        bool endsWord = end == text.size() || !isWordCharacter(static_cast<unsigned char>(text[end]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

}  // namespace

void DenyListSanitizer::scrub(std::string text, SanitizerMetadata, std::function<void(Result<std::string>)> completion) {
    completion(scrubNow(std::move(text)));
}

Result<std::string> DenyListSanitizer::scrubNow(std::string text) const {
    auto bytes = readFile(file_, kMaximumDenyListBytes);
    if (!bytes) {
        Error error = makeError(LanguageModelErrorCode::AssetUnavailable, "the deny list could not be loaded");
        error.setUnderlyingError(bytes.error());
        return error;
    }
    const std::string list(bytes->begin(), bytes->end());
    const std::string haystack = asciiLowered(text);
    std::size_t start = 0;
    // With `<=` a list that is empty or ends in a line break gives one more empty line, which is
    // skipped; start = end + 1 then passes the size and ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string_view line = trimmed(std::string_view(list).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        // The lowered term is a temporary that lives until the call returns, so the view of it
        // stays valid.
        if (containsTerm(haystack, asciiLowered(line))) {
            return makeError(LanguageModelErrorCode::DenyListRejected, "the text holds a term of the deny list");
        }
    }
    return text;
}

}  // namespace outside::lm
