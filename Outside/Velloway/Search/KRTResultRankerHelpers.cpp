/*
 * Simplifies, compares and classifies URL strings and typed text. Small prefix strippers return
 * views into their input, and the public functions build on them, copying into a string where a
 * result must outlive the argument. Deduplication goes through the general simplifier with a fixed
 * set of bits, while host comparison parses its input as a URL first.
 */
#include "Outside/Velloway/Search/KRTResultRankerHelpers.h"

#include <cctype>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/URL.h"

namespace {

std::string_view withoutHTTPScheme(std::string_view s) {
    for (std::string_view scheme : {"https://", "http://"}) {
        if (s.size() >= scheme.size() && outside::equalsIgnoringASCIICase(s.substr(0, scheme.size()), scheme)) return s.substr(scheme.size());
    }
    return s;
}

std::string_view withoutWWW(std::string_view s) {
    if (s.size() >= 4 && outside::equalsIgnoringASCIICase(s.substr(0, 4), "www.")) return s.substr(4);
    return s;
}

std::optional<std::string> hostOf(std::string_view urlString) {
    auto url = outside::URL::parse(urlString);
    // Text such as "example.com/a" may not parse alone, so it gets a second try as an http URL.
    if (!url) url = outside::URL::parse("http://" + std::string(urlString));
    if (!url || !url->host()) return std::nullopt;
    return *url->host();
}

}  // namespace

// A second word must have begun: "foo" and "foo " give false, "foo b" gives true. Leading spaces
// are skipped so that they don't count as the gap.
bool lumora_allowsLooserMatchingInSearch(std::string_view q) {
    auto first = q.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    auto gap = q.find(' ', first);
    return gap != std::string_view::npos && q.find_first_not_of(' ', gap) != std::string_view::npos;
}

bool lumora_isPrefixOfWwwDot(std::string_view text) {
    return !text.empty() && text.size() <= 4 && outside::equalsIgnoringASCIICase(text, std::string_view("www.").substr(0, text.size()));
}

std::string lumora_urlStringSuppressingHTTPFamilySchemeAndWWWSubdomain(std::string_view urlString) {
    return std::string(withoutWWW(withoutHTTPScheme(urlString)));
}

std::string lumora_simplifiedUserVisibleURLStringWithSimplifications(std::string_view urlString, std::uint32_t bits, bool) {
    std::string_view s = urlString;
    if (bits & KRTURLSimplificationScheme) s = withoutHTTPScheme(s);
    if (bits & KRTURLSimplificationWWW) s = withoutWWW(s);
    if (bits & KRTURLSimplificationFragment) s = s.substr(0, s.find('#'));
    if (bits & KRTURLSimplificationQuery) s = s.substr(0, s.find('?'));
    if ((bits & KRTURLSimplificationTrailingSlash) && !s.empty() && s.back() == '/') s.remove_suffix(1);
    return (bits & KRTURLSimplificationLowercase) ? outside::asciiLowercase(s) : std::string(s);
}

std::string lumora_urlStringForCompletionDeduplication(std::string_view urlString) {
    std::string s = lumora_simplifiedUserVisibleURLStringWithSimplifications(
        urlString, KRTURLSimplificationScheme | KRTURLSimplificationWWW | KRTURLSimplificationFragment | KRTURLSimplificationTrailingSlash, false);
    auto slash = s.find('/');
    for (std::size_t i = 0; i < std::min(slash, s.size()); ++i) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return s;
}

std::vector<outside::URL> lumora_possibleURLsForUserTypedString(std::string_view text) {
    auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\n");
    std::string_view t = text.substr(first, last - first + 1);
    if (t.find_first_of(" \t\n") != std::string_view::npos) return {};
    std::vector<outside::URL> urls;
    if (t.find("://") != std::string_view::npos) {
        if (auto url = outside::URL::parse(t)) urls.push_back(std::move(*url));
        return urls;
    }
    if (auto url = outside::URL::parse("http://" + std::string(t))) urls.push_back(std::move(*url));
    if (!urls.empty() && !outside::asciiLowercase(t).starts_with("www.")) {
        if (auto url = outside::URL::parse("http://www." + std::string(t))) urls.push_back(std::move(*url));
    }
    return urls;
}

std::int64_t KRTUnifiedFieldInputTypeForString(std::string_view text) {
    auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return 0;
    auto last = text.find_last_not_of(" \t\n");
    std::string_view t = text.substr(first, last - first + 1);
    if (t.find(' ') != std::string_view::npos) return 4;
    auto colon = t.find("://");
    if (colon != std::string_view::npos && colon > 0) return 1;
    // A dot at either end doesn't make a host: "example.com" gives 2, but ".com" and "end." fall
    // through to 3.
    if (t.find('.') != std::string_view::npos && t.front() != '.' && t.back() != '.') return 2;
    return 3;
}

bool KRTResultRankerHelpers::allowMatch(const KRTTrialSearchParameters&, const KRTURLCompletionMatch& match, std::string_view queryString) {
    // Location 0 passes neither test, so such a match is refused however long the query is.
    if (match.matchLocation > 1) return true;
    return match.matchLocation == 1 && queryString.size() >= 3;
}

bool KRTResultRankerHelpers::hostAreEqual(std::string_view firstURLString, std::string_view secondURLString) {
    auto a = hostOf(firstURLString);
    auto b = hostOf(secondURLString);
    return a && b && std::string(withoutWWW(*a)) == std::string(withoutWWW(*b));
}
