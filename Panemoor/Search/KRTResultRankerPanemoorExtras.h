// The filters the completion ranking applies to URL completion matches at fixed points: before
// top hits are promoted, among the promoted top hits, among the remaining matches, and against
// open tabs, cloud tabs, universal search results and search suggestions; and the decision
// whether the address field may autocomplete typed text to a URL. Every removed match is written
// to the URL-autocomplete debug log with a fixed reason (the URL as private data).
//
// Stateless; callable from any thread as long as the matches are not changed meanwhile. Lists
// keep their order: a filter returns the matches it keeps, in their original order.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Velloway/Search/KRTCompletionQuery.h"
#include "Outside/Velloway/Search/KRTURLCompletionMatch.h"
#include "Panemoor/Search/KRTSearchProvider.h"

// A universal search result as the filters see it: its URL.
struct KRTUniversalSearchResult {
    outside::URL url;
};

// Something that may be a content-filtered search; bookmarks and history are left out of those.
struct KRTCompletionSearchKind {
    bool isCFSearch = false;
};

// The title cut to 100 UTF-16 code units (lower-cased while the streamlined completion list is
// on); nothing for a match without a title.
std::optional<std::string> KRTURLCompletionMatchTitlePrefix(const KRTURLCompletionMatch& match);

class KRTResultRankerPanemoorExtras {
public:
    using Matches = std::vector<KRTURLCompletionMatchPointer>;

    static Matches filterOutUnlikelyMatchesFromTopHits(const std::optional<Matches>& topHits, const KRTCompletionQuery& query);
    static Matches filterOutUnlikelyMatchesBeforeTopHitPromotionFromMatches(const std::optional<Matches>& matches,
                                                                           const KRTCompletionQuery& query);
    static Matches filterOutUnlikelyMatchesFromMatches(const Matches& matches, const KRTCompletionQuery& query,
                                                       const KRTCompletionQuery* rewrittenQuery);
    static Matches deduplicateTopHits(const Matches& topHits);
    static Matches dedupeSameTitleHistoryResults(const Matches& results, bool mobile, const Matches& topHits, const Matches& tabs,
                                                 const Matches& cloudTabs = {});
    static Matches dedupeSameURLResults(const Matches& results, const std::vector<KRTUniversalSearchResult>& universalSearchResults);
    static Matches dedupeResults(const Matches& results, const std::set<std::string>& searchSuggestionStrings,
                                 const KRTSearchProvider& searchProvider);
    static bool matchNavigationIsClientOrServerError(const KRTURLCompletionMatch& match);
    static bool includeBookmarksAndHistory(const KRTCompletionSearchKind& kind) { return !kind.isCFSearch; }
    static std::set<std::string> urlStringsFromUniversalSearchResults(const std::vector<KRTUniversalSearchResult>& results);
    static bool shouldAutocompleteToURL(const outside::URL& url, const std::string& userTypedString, const std::string& predictedQueryString);
};
