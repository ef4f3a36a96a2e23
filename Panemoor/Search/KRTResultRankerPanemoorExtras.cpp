/*
 * Cuts lists of completion matches down and judges whether typed text may complete to a URL. The
 * filters share one helper that walks a list from front to back and copies the pointers a
 * predicate accepts, so the input list stays untouched; a predicate logs a match just before it
 * rejects it. The title filter works from two maps of title prefix to URLs, filled first from the
 * other lists and then by the results it keeps.
 */
#include "Panemoor/Search/KRTResultRankerPanemoorExtras.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Velloway/Search/KRTResultRanker.h"
#include "Outside/Velloway/Search/KRTResultRankerHelpers.h"
#include "Panemoor/SiteMetadata/KRTURLAutocompletionLog.h"
#include "Panemoor/WebViewHelpers/Interface/URLPanemoorExtras.h"

namespace {

using Matches = KRTResultRankerPanemoorExtras::Matches;

void logCompletionMatchToDebugChannel(const char* reason, const KRTURLCompletionMatch& match) {
    ::logCompletionMatchToDebugChannel(reason, match.originalURLString().value_or(""));
}

// Calls `keep` once for each filled slot, in list order. The deduplicating predicates depend on
// this: they record what they have accepted so far, so the first of several duplicates survives.
template <typename Keep>
Matches keeping(const Matches& matches, Keep keep) {
    Matches out;
    out.reserve(matches.size());
    for (const auto& m : matches) {
        // An empty slot is no match: it is left out.
        if (m && keep(*m)) out.push_back(m);
    }
    return out;
}

std::string dropQueryPart(std::string_view s) { return std::string(s.substr(0, s.find('?'))); }

std::string urlStringWithoutQueryForMatch(const KRTURLCompletionMatch& match) { return dropQueryPart(match.userVisibleURLString.value_or("")); }

std::string visibleURLtoDisplayedURL(std::string_view s) { return lumora_simplifiedUserVisibleURLStringWithSimplifications(s, 0x33, true); }

// On mobile this must stay the same transformation that shouldDedupeResult applies to the visible
// URL, since the two are compared as whole strings.
std::string simplifyURLForHistoryDedupe(std::string_view s, bool mobile) { return mobile ? visibleURLtoDisplayedURL(s) : dropQueryPart(s); }

using TitleMap = std::map<std::string, std::vector<std::string>, std::less<>>;

std::optional<std::string> titlePrefix(const KRTURLCompletionMatch& match, bool streamlined);

// `streamlined`: whether the streamlined completion list is on, read once for a whole pass.
void trackTitleAndURLSingle(const KRTURLCompletionMatch& match, bool mobile, bool streamlined, TitleMap& base, TitleMap& simplified) {
    auto prefix = titlePrefix(match, streamlined);
    if (!prefix || !match.userVisibleURLString) return;
    // Both maps are filled on every platform; shouldDedupeResult reads `simplified` on mobile and
    // `base` elsewhere.
    base[*prefix].push_back(*match.userVisibleURLString);
    simplified[*prefix].push_back(simplifyURLForHistoryDedupe(*match.userVisibleURLString, mobile));
}

// Duplicates have equal title prefixes and, on mobile, identical simplified URLs or, elsewhere,
// URLs that hostAreEqual accepts. The caller must have checked that the match has a title and a
// visible URL, because both optionals are dereferenced here without a test.
bool shouldDedupeResult(const KRTURLCompletionMatch& match, bool mobile, bool streamlined, const TitleMap& base, const TitleMap& simplified) {
    auto prefix = titlePrefix(match, streamlined);
    const auto& visible = *match.userVisibleURLString;
    if (mobile) {
        auto found = simplified.find(*prefix);
        if (found == simplified.end()) return false;
        auto displayed = visibleURLtoDisplayedURL(visible);
        return std::find(found->second.begin(), found->second.end(), displayed) != found->second.end();
    }
    auto found = base.find(*prefix);
    if (found == base.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const std::string& other) { return KRTResultRankerHelpers::hostAreEqual(visible, other); });
}

// Whether a match at the www subdomain stands for typed text that only begins "www.".
bool matchesOnlyWwwSubdomain(const KRTURLCompletionMatch& match, const std::string& query, bool www) {
    if (!www || match.matchLocation != 9) return false;
    // With "ww" typed, a URL that strips to "news/" gives true; one that strips to "wwx/" gives
    // false, because there the rest of the URL matches the typed text by itself.
    return !lumora_urlStringSuppressingHTTPFamilySchemeAndWWWSubdomain(match.originalURLString().value_or("")).starts_with(query);
}

// The first `count` UTF-16 code units of UTF-8 text (a character outside the basic plane
// counts two and is not split).
std::string utf16Prefix(const std::string& s, std::size_t count) {
    // For a letter, an emoji and a letter with `count` 2, the first letter brings `units` to 1 and
    // the emoji would bring it to 3, so the loop stops and just the first letter is returned.
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence; four-byte sequences are the characters
        // that need a surrogate pair in UTF-16, hence the width of 2.
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::size_t width = length == 4 ? 2 : 1;
        if (units + width > count) break;
        units += width;
        i += length;
    }
    return s.substr(0, std::min(i, s.size()));
}

// Full Unicode lowercasing with the root locale, so the result does not depend on the user's language.
std::string lowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::optional<std::string> titlePrefix(const KRTURLCompletionMatch& match, bool streamlined) {
    if (match.title().empty()) return std::nullopt;
    const std::string& raw = match.title();
    return utf16Prefix(streamlined ? lowercased(raw) : raw, 100);
}

}  // namespace

std::optional<std::string> KRTURLCompletionMatchTitlePrefix(const KRTURLCompletionMatch& match) {
    return titlePrefix(match, KRTFeatureAvailability::isStreamlinedCompletionListEnabled());
}

Matches KRTResultRankerPanemoorExtras::filterOutUnlikelyMatchesFromTopHits(const std::optional<Matches>& topHits, const KRTCompletionQuery& query) {
    if (!topHits) return {};
    const auto& q = query.queryString();
    const bool www = lumora_isPrefixOfWwwDot(q);
    return keeping(*topHits, [&](const KRTURLCompletionMatch& m) {
        if (matchesOnlyWwwSubdomain(m, q, www)) {
            logCompletionMatchToDebugChannel("Excluding TopHit that matches www subdomain", m);
            return false;
        }
        return true;
    });
}

Matches KRTResultRankerPanemoorExtras::filterOutUnlikelyMatchesBeforeTopHitPromotionFromMatches(const std::optional<Matches>& matches,
                                                                                               const KRTCompletionQuery& query) {
    if (!matches) return {};
    const auto& q = query.queryString();
    const bool www = lumora_isPrefixOfWwwDot(q);
    const bool streamlined = www && KRTFeatureAvailability::isStreamlinedCompletionListEnabled();
    return keeping(*matches, [&](const KRTURLCompletionMatch& m) {
        if (streamlined && matchesOnlyWwwSubdomain(m, q, www)) {
            logCompletionMatchToDebugChannel("Excluding URL that matches www subdomain", m);
            return false;
        }
        if (matchNavigationIsClientOrServerError(m)) {
            logCompletionMatchToDebugChannel("Excluding URL match that is a client or server error", m);
            return false;
        }
        return true;
    });
}

Matches KRTResultRankerPanemoorExtras::filterOutUnlikelyMatchesFromMatches(const Matches& matches, const KRTCompletionQuery& query,
                                                                           const KRTCompletionQuery*) {
    const auto& q = query.queryString();
    const bool looser = lumora_allowsLooserMatchingInSearch(q);
    const auto parameters = KRTResultRanker::searchParameters();
    return keeping(matches, [&](const KRTURLCompletionMatch& m) {
        // Stands before the top hit exemption, so a top hit whose visit failed is removed too.
        if (matchNavigationIsClientOrServerError(m)) {
            logCompletionMatchToDebugChannel("Excluding unlikely match due to client or server error", m);
            return false;
        }
        if (m.isTopHit) return true;
        // With looser matching the location alone decides: 1 is rejected, 2 is accepted. Otherwise
        // allowMatch decides, with the parameters fetched once for the whole list.
        bool allowed = looser ? m.matchLocation > 1 : KRTResultRankerHelpers::allowMatch(*parameters, m, q);
        if (!allowed) logCompletionMatchToDebugChannel("Excluding unlikely match due to nil match value", m);
        return allowed;
    });
}

Matches KRTResultRankerPanemoorExtras::deduplicateTopHits(const Matches& topHits) {
    if (topHits.size() <= 1) return topHits;
    std::vector<std::string> seen;
    return keeping(topHits, [&](const KRTURLCompletionMatch& m) {
        // The key ignores the query, so hits that differ just after the '?' count as one and the
        // earlier stays. Hits without a visible URL share one key, so at most one of them
        // survives.
        auto key = urlStringWithoutQueryForMatch(m);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            logCompletionMatchToDebugChannel("Excluding duplicate top hit", m);
            return false;
        }
        seen.push_back(std::move(key));
        return true;
    });
}

// Seeds the maps from the other lists and the failed results, then walks the results. Seeding must
// be complete before the walk, since a result is compared just with what has been recorded by
// then.
Matches KRTResultRankerPanemoorExtras::dedupeSameTitleHistoryResults(const Matches& results, bool mobile, const Matches& topHits,
                                                                     const Matches& tabs, const Matches& cloudTabs) {
    TitleMap base;
    TitleMap simplified;
    const bool streamlined = KRTFeatureAvailability::isStreamlinedCompletionListEnabled();
    for (const auto& m : topHits)
        if (m) trackTitleAndURLSingle(*m, mobile, streamlined, base, simplified);
    for (const auto& m : cloudTabs)
        if (m) trackTitleAndURLSingle(*m, mobile, streamlined, base, simplified);
    for (const auto& m : results) {
        // Seeded ahead of the walk so that a failed result also removes a duplicate standing
        // earlier in the list. On mobile, a failed result with a title and a visible URL meets its
        // own entry and is dropped as well.
        if (m && matchNavigationIsClientOrServerError(*m)) trackTitleAndURLSingle(*m, mobile, streamlined, base, simplified);
    }
    for (const auto& m : tabs)
        if (m) trackTitleAndURLSingle(*m, mobile, streamlined, base, simplified);
    return keeping(results, [&](const KRTURLCompletionMatch& m) {
        // Keeps matches that cannot be compared, and guards the dereferences in
        // shouldDedupeResult.
        if (m.title().empty() || !m.userVisibleURLString) return true;
        if (shouldDedupeResult(m, mobile, streamlined, base, simplified)) {
            logCompletionMatchToDebugChannel("Excluding duplicate match with same title and host", m);
            return false;
        }
        // Recorded only after the test, or the match could be taken for its own duplicate.
        trackTitleAndURLSingle(m, mobile, streamlined, base, simplified);
        return true;
    });
}

std::set<std::string> KRTResultRankerPanemoorExtras::urlStringsFromUniversalSearchResults(const std::vector<KRTUniversalSearchResult>& results) {
    std::set<std::string> out;
    for (const auto& r : results) {
        const auto visible = lumora_userVisibleString(r.url);
        // dedupeSameURLResults passes its matches through the same function; if the two keys were
        // made differently, equal URLs would stop matching.
        if (!visible.empty()) out.insert(lumora_urlStringForCompletionDeduplication(visible));
    }
    return out;
}

Matches KRTResultRankerPanemoorExtras::dedupeSameURLResults(const Matches& results, const std::vector<KRTUniversalSearchResult>& universal) {
    const auto urls = urlStringsFromUniversalSearchResults(universal);
    return keeping(results, [&](const KRTURLCompletionMatch& m) {
        if (urls.contains(lumora_urlStringForCompletionDeduplication(m.originalURLString().value_or("")))) {
            logCompletionMatchToDebugChannel("Excluding duplicate match with URL", m);
            return false;
        }
        return true;
    });
}

Matches KRTResultRankerPanemoorExtras::dedupeResults(const Matches& results, const std::set<std::string>& suggestions,
                                                     const KRTSearchProvider& provider) {
    return keeping(results, [&](const KRTURLCompletionMatch& m) {
        auto url = outside::URL::parse(m.originalURLString().value_or(""));
        if (!url) return true;
        auto query = provider.userVisibleQueryFromSearchURL(*url, true);
        // The lookup is exact, so the suggestions must already be lower-cased: a query "Cats"
        // finds "cats" but not "Cats".
        if (query && suggestions.contains(lowercased(*query))) {
            logCompletionMatchToDebugChannel("Excluding duplicate match with search suggestion", m);
            return false;
        }
        return true;
    });
}

bool KRTResultRankerPanemoorExtras::matchNavigationIsClientOrServerError(const KRTURLCompletionMatch& match) {
    // Matches of other types fail the cast and count as free of errors.
    const auto* history = dynamic_cast<const KRTBookmarkAndHistoryCompletionMatch*>(&match);
    return history && history->data.visitWasClientError;
}

// Typed text of kind 1 or 2 must be a literal, case-sensitive prefix of the simplified URL; kinds
// 0 and 4 allow any URL. For other kinds the predicted query decides: its kinds 1 to 4 demand the
// prefix, the rest allow. Typed kind 3 with predicted kind 2, for example, still tests the typed
// text, not the predicted one.
bool KRTResultRankerPanemoorExtras::shouldAutocompleteToURL(const outside::URL& url, const std::string& typed, const std::string& predicted) {
    const auto s = lumora_simplifiedUserVisibleURLStringWithSimplifications(lumora_userVisibleString(url), 0xF, false);
    const auto t = KRTUnifiedFieldInputTypeForString(typed);
    if (t == 1 || t == 2) return s.starts_with(typed);
    if (t == 0 || t == 4) return true;
    const auto p = KRTUnifiedFieldInputTypeForString(predicted);
    if (p >= 1 && p <= 4) return s.starts_with(typed);
    return true;
}
