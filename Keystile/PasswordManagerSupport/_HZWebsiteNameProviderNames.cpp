// How a page's metadata becomes a website's display name: titles are split at common
// delimiters and their parts matched against the page's host, leftover delimiter pieces and
// trade mark signs are trimmed, flawed candidates are refused, and the rest are ranked.
#include <algorithm>
#include <cctype>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Keystile/PasswordManagerSupport/_HZWebsiteNameProvider.h"
#include "Outside/Base/EditSimilarity.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/WebEngine/LinkMetadata.h"

namespace {

// Lowest score a part of a two-part title needs in _siteNameFromTitleLikeString; a best part below
// it is dropped and the checks on the whole title take over.
constexpr double kSimilarityThreshold = 0.6;
// Counted in UTF-16 units by utf16Length, not in bytes: 32 is still accepted, 33 is refused.
constexpr std::size_t kMaximumNameLength = 32;

// Case mapping and white space as Unicode defines them (root locale), so a name in any
// script compares as the user reads it.
std::string lower(std::string_view s) {
    std::string out;
    // The root locale keeps the result independent of the user's settings. Under Turkish rules
    // "INFO" would lower to a dotless i and no longer equal the host label "info". The result can
    // differ from the input in byte length, so offsets must not be carried from one to the other.
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string upper(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size()))).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string trimmed(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t start = 0, end = length;
    // Offsets are in bytes, but each step moves by a whole code point, so a multi-byte space is
    // removed entirely or not at all. Ill-formed UTF-8 gives a negative c, which ends the trimming
    // there and keeps those bytes.
    while (start < end) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::size_t utf16Length(std::string_view s) {
    std::size_t length = 0;
    for (unsigned char c : s) {
        // Continuation bytes add nothing, so each character is counted at its lead byte. A lead of
        // 0xF0 or above starts a four-byte sequence, which takes a surrogate pair in UTF-16: "é"
        // counts 1, an emoji such as U+1F600 counts 2.
        if ((c & 0xC0) == 0x80) continue;
        length += (c >= 0xF0) ? 2 : 1;
    }
    return length;
}

std::vector<std::string> split(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The delimiter must not be empty, or start would never advance. Empty parts are kept: n
    // delimiters give n + 1 parts, and a text without the delimiter comes back as one part, which
    // the caller passes over.
    for (auto found = text.find(delimiter); found != std::string::npos; found = text.find(delimiter, start)) {
        parts.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

double similarity(const std::string& a, const std::string& b) {
    // Compares bytes rather than characters and does not fold case, so callers lower both sides
    // first.
    return outside::editSimilarity(std::span<const char>(a), std::span<const char>(b));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    // The size check must come first: with a longer suffix the unsigned subtraction would wrap and
    // substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const std::vector<std::string>& _HZWebsiteNameProvider::_commonTitleDelimiters() {
    // The spaces belong to the delimiters, so the hyphen in "E-mail" does not split a title. Order
    // matters twice: on equal scores the earlier delimiter's part is kept, and in trimming " ::"
    // has to be tried before ":", or "Example ::" would end as "Example :".
    static const std::vector<std::string> delimiters{" - ", " \u2013 ", " \u2014 ", " :: ", ": ", " | ", " \u00BB ", " \\/ "};
    return delimiters;
}

// Tries the strictest evidence first: an outer part equal to the site's label, then the most
// similar half of a two-part title, then the whole title against the host. What it returns keeps
// the title's own capitals; lowering is for comparison only.
std::optional<std::string> _HZWebsiteNameProvider::_siteNameFromTitleLikeString(const std::string& title, const std::string& url,
                                                                                 bool useHostAndTitlePrefixMatch) {
    std::string host;
    if (auto parsed = outside::URL::parse(url); parsed && parsed->host()) host = lower(*parsed->host());
    std::string h;
    std::string s;
    if (auto registrable = outside::highLevelDomain(host)) {
        h = lower(*registrable);
        s = h.substr(0, h.find('.'));
    } else {
        h = startsWith(host, "www.") ? host.substr(4) : host;
        const auto dot = h.rfind('.');
        s = dot == std::string::npos ? h : h.substr(0, dot);
    }

    std::optional<std::string> best;
    double bestScore = 0;
    for (const auto& delimiter : _commonTitleDelimiters()) {
        auto parts = split(title, delimiter);
        // With three or more parts only the outer two are considered, and only an exact match
        // counts. It returns at once, ahead of any two-part match found with an earlier delimiter:
        // "Example | News | Sport" gives "Example" for s "example".
        if (parts.size() >= 3) {
            auto first = trimmed(parts.front());
            if (lower(first) == s) return first;
            auto last = trimmed(parts.back());
            if (lower(last) == s) return last;
        } else if (parts.size() == 2) {
            auto first = trimmed(parts[0]);
            auto second = trimmed(parts[1]);
            auto score = [&](const std::string& part) { return std::max(similarity(lower(part), h), similarity(lower(part), s)); };
            const double firstScore = score(first);
            const double secondScore = score(second);
            // The strict comparison keeps the earlier delimiter's part on a tie and leaves best
            // unset while scores are 0. Between two halves with equal scores the second is taken.
            if (std::max(firstScore, secondScore) > bestScore) {
                best = firstScore > secondScore ? first : second;
                bestScore = std::max(firstScore, secondScore);
            }
        }
    }
    if (best && bestScore >= kSimilarityThreshold) return best;
    // A title that is just the domain, as "example.com" or "EXAMPLE.COM", says nothing about how
    // the name is written. This has to precede the prefix check, which would return it;
    // "Example.com" passes and is returned there.
    if (title == upper(h) || title == h) return std::nullopt;
    if (title.size() >= h.size() && lower(title.substr(0, h.size())) == h) return title.substr(0, h.size());
    std::string withoutSpaces;
    std::copy_if(title.begin(), title.end(), std::back_inserter(withoutSpaces), [](char c) { return c != ' '; });
    // Finds names the domain writes as one word: for s "bigshop" the title "Big Shop" matches and
    // is returned with its space.
    if (lower(withoutSpaces) == s) return title;
    if (useHostAndTitlePrefixMatch && title.size() >= s.size() && lower(title.substr(0, s.size())) == s) return title.substr(0, s.size());
    return std::nullopt;
}

std::optional<std::string> _HZWebsiteNameProvider::_siteNameFromOpenGraphSiteName(const std::string& siteName, const std::string& url) {
    // No prefix match here: "Example News" on example.com gives nothing, so
    // _candidateWebsiteNameForLinkMetadata keeps the whole site name. With the match it would be
    // cut to "Example".
    return _siteNameFromTitleLikeString(siteName, url, false);
}

std::optional<std::string> _HZWebsiteNameProvider::_siteNameFromTitle(const std::string& title, const std::string& url) {
    return _siteNameFromTitleLikeString(title, url, true);
}

std::optional<std::string> _HZWebsiteNameProvider::_candidateWebsiteNameForLinkMetadata(const outside::webengine::LinkMetadata& metadata) {
    const std::string url = metadata.originalURL.value_or("");
    // A site name settles the matter: the title is not consulted, even if the site name is refused
    // later as flawed. A title has no such fallback and must match the host to give a name.
    if (metadata.siteName) {
        if (auto name = _siteNameFromOpenGraphSiteName(*metadata.siteName, url)) return name;
        return metadata.siteName;
    }
    const auto& title = metadata.originalTitle ? metadata.originalTitle : metadata.title;
    if (!title) return std::nullopt;
    return _siteNameFromTitle(*title, url);
}

const std::vector<std::string>& _HZWebsiteNameProvider::_undesirableCharactersCharacterSet() {
    static const std::vector<std::string> characters{"\u00A9", "\u00AE", "\u2122", "\u2120"};
    return characters;
}

std::optional<std::string> _HZWebsiteNameProvider::_bestTitleFromCandidateTitles(const std::vector<std::string>& candidates) {
    // Scores run from 0 down to -4: "THE EXAMPLE INC." gets -3. Text without cased letters, such
    // as "123", equals its upper case and loses that point too.
    const auto score = [](const std::string& candidate) {
        const std::string lowered = lower(candidate);
        int points = 0;
        if (startsWith(lowered, "the ")) --points;
        if (candidate == upper(candidate)) --points;
        if (endsWith(lowered, " website") || endsWith(lowered, "inc.")) --points;
        const auto& signs = _undesirableCharactersCharacterSet();
        if (std::any_of(signs.begin(), signs.end(), [&](const std::string& sign) { return candidate.find(sign) != std::string::npos; })) --points;
        return points;
    };
    std::optional<std::string> best;
    int bestScore = 0;
    for (const auto& candidate : candidates) {
        const int points = score(candidate);
        // Testing best first lets a negative score win when nothing better exists. With equal
        // points and equal length the earlier candidate stays, so the caller's order counts.
        if (!best || points > bestScore || (points == bestScore && utf16Length(candidate) > utf16Length(*best))) {
            best = candidate;
            bestScore = points;
        }
    }
    return best;
}

std::optional<std::string> _HZWebsiteNameProvider::siteNameForDomain(const std::string& domain, const std::optional<std::string>& businessName,
                                                                     const std::optional<std::string>& title,
                                                                     const std::optional<std::string>& openGraphSiteName,
                                                                     const std::optional<std::string>& applicationName) {
    const std::string url = "https://" + domain;
    outside::webengine::LinkMetadata metadata;
    metadata.originalURL = url;
    metadata.title = title;
    metadata.siteName = openGraphSiteName;
    // The business and application names must match the domain as a title does, so an unrelated
    // name yields nothing. The order decides full ties in the ranking.
    const std::optional<std::string> candidates[] = {
        businessName ? _siteNameFromTitle(*businessName, url) : std::nullopt,
        _candidateWebsiteNameForLinkMetadata(metadata),
        applicationName ? _siteNameFromTitle(*applicationName, url) : std::nullopt,
    };
    std::vector<std::string> accepted;
    // The flaw check also refuses a missing candidate, which makes the dereference valid. Trimming
    // precedes ranking, so a trailing "™" that was cut costs no point.
    for (const auto& candidate : candidates)
        if (!_candidateWebsiteNameHasObviousFlaw(candidate)) accepted.push_back(_trimErrantLeadingAndTrailingCharacters(*candidate));
    return _bestTitleFromCandidateTitles(accepted);
}

bool _HZWebsiteNameProvider::_candidateWebsiteNameHasObviousFlaw(const std::optional<std::string>& candidate) {
    if (!candidate || candidate->empty() || utf16Length(*candidate) > kMaximumNameLength) return true;
    const auto start = lower(candidate->substr(0, 8));
    return startsWith(start, "https://") || startsWith(start, "http://") || startsWith(start, "www.");
}

// Removes at most one prefix and one suffix: "Example™ |" becomes "Example™".
std::string _HZWebsiteNameProvider::_trimErrantLeadingAndTrailingCharacters(const std::string& candidate) {
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> list;
        // Trimming has already taken the delimiter's leading space, so "- Example" can only match
        // the form without it. The full forms are still needed for ": ", which has no leading
        // space to lose.
        for (const auto& delimiter : _commonTitleDelimiters()) list.push_back(delimiter.substr(1));
        for (const auto& delimiter : _commonTitleDelimiters()) list.push_back(delimiter);
        return list;
    }();
    static const std::vector<std::string> suffixes = [] {
        std::vector<std::string> list;
        for (const auto& delimiter : _commonTitleDelimiters()) list.push_back(delimiter.substr(0, delimiter.size() - 1));
        for (const auto& delimiter : _commonTitleDelimiters()) list.push_back(delimiter);
        for (const char* symbol : {"\u00AE", "\u00A9", "\u2122", "\u00AE\uFE0F", "\u00A9\uFE0F", "\u2122\uFE0F"}) list.emplace_back(symbol);
        return list;
    }();
    std::string name = trimmed(candidate);
    for (const auto& prefix : prefixes) {
        if (startsWith(name, prefix)) {
            name.erase(0, prefix.size());
            break;
        }
    }
    const std::size_t length = utf16Length(name);
    for (const auto& suffix : suffixes) {
        // The suffix must be shorter than the name, so a name that is only "™" stays instead of
        // becoming empty.
        if (utf16Length(suffix) < length && endsWith(name, suffix)) {
            name = trimmed(name.substr(0, name.size() - suffix.size()));
            break;
        }
    }
    return name;
}

std::optional<std::string> _HZWebsiteNameProvider::websiteNameForLinkMetadata(const outside::webengine::LinkMetadata& metadata) {
    auto candidate = _candidateWebsiteNameForLinkMetadata(metadata);
    // Comes before trimming, so the length limit applies to the candidate with its stray
    // delimiters and signs.
    if (_candidateWebsiteNameHasObviousFlaw(candidate)) return std::nullopt;
    return _trimErrantLeadingAndTrailingCharacters(*candidate);
}
