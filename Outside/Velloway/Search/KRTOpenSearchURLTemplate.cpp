/*
 * Parses, fills and expands URL templates, and matches hosts against a suffix list. One scanner,
 * walk, splits a template into literal runs and placeholders; initWithString runs it with empty
 * callbacks purely to validate, while substitution and URL building run it again to assemble their
 * output. The suffix checker stands apart and normalises its list once, so that each lookup is a
 * plain comparison of string ends.
 */
#include "Outside/Velloway/Search/KRTOpenSearchURLTemplate.h"

#include <algorithm>
#include <cctype>

#include "Outside/Base/AsciiCase.h"

namespace {

// Calls `text` for literal runs and `placeholder` for each "{name}" (name without braces).
template <typename Text, typename Placeholder>
bool walk(std::string_view s, Text text, Placeholder placeholder) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto open = s.find_first_of("{}", i);
        if (open == std::string_view::npos) {
            text(s.substr(i));
            break;
        }
        // A closing brace met outside a placeholder has no partner. The callbacks may already have
        // run for earlier pieces when false is returned.
        if (s[open] == '}') return false;
        text(s.substr(i, open - i));
        auto close = s.find_first_of("{}", open + 1);
        // The next brace after an opening one must close it, so nesting such as "{a{b}}" is
        // refused.
        if (close == std::string_view::npos || s[close] == '{') return false;
        placeholder(s.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return true;
}

}  // namespace

std::shared_ptr<const KRTOpenSearchURLTemplate> KRTOpenSearchURLTemplate::initWithString(std::string_view text) {
    if (text.empty()) return nullptr;
    if (!walk(text, [](std::string_view) {}, [](std::string_view) {})) return nullptr;
    auto colon = text.find(':');
    auto brace = text.find('{');
    // The scheme must be literal: "{scheme}://host" is refused because its brace comes before the
    // colon.
    if (colon == std::string_view::npos || colon == 0 || (brace != std::string_view::npos && brace < colon)) return nullptr;
    for (std::size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Scheme characters are letters, digits, "+", "-" and ".", with a letter first, so
        // "1http:" fails at index 0.
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) return nullptr;
    }
    return std::make_shared<const KRTOpenSearchURLTemplate>(std::string(text));
}

std::shared_ptr<const KRTOpenSearchURLTemplate>
KRTOpenSearchURLTemplate::templateBySubstitutingValues(const std::map<std::string, std::string, std::less<>>& values) const {
    std::string out;
    walk(
        text_, [&](std::string_view t) { out += t; },
        [&](std::string_view name) {
            // The optional mark is left out of the lookup only: "{language?}" finds the value for
            // "language", but without one it is written back with its "?" and stays optional.
            auto bare = name;
            if (!bare.empty() && bare.back() == '?') bare.remove_suffix(1);
            auto found = values.find(bare);
            if (found != values.end()) {
                out += found->second;
            } else {
                out += '{';
                out += name;
                out += '}';
            }
        });
    return std::make_shared<const KRTOpenSearchURLTemplate>(std::move(out));
}

std::optional<outside::URL> KRTOpenSearchURLTemplate::URLWithSearchTerms(std::string_view terms, const KRTPunchoutDetails*) const {
    std::string out;
    auto escaped = outside::percentEncode(terms, outside::URLCharacterSet::QueryItem);
    walk(
        text_, [&](std::string_view t) { out += t; },
        [&](std::string_view name) {
            if (name == "searchTerms") out += escaped;
        });
    return outside::URL::parse(out);
}

KRTURLSuffixChecker::KRTURLSuffixChecker(const std::vector<std::string>& suffixes) {
    for (const auto& s : suffixes) {
        if (s.empty()) continue;
        auto lower = outside::asciiLowercase(s);
        // The leading dot makes a match begin at a label boundary.
        if (lower.front() != '.') lower.insert(lower.begin(), '.');
        suffixes_.push_back(std::move(lower));
    }
}

bool KRTURLSuffixChecker::hasSuffix(std::string_view host) const {
    if (host.empty()) return false;
    // The added dot lets the bare domain match: "example.com" becomes ".example.com", while
    // "badexample.com" becomes ".badexample.com" and fails against ".example.com".
    std::string dotted = "." + outside::asciiLowercase(host);
    return std::any_of(suffixes_.begin(), suffixes_.end(), [&](const std::string& suffix) {
        return dotted.size() >= suffix.size() && dotted.compare(dotted.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}
