// The address field's URL completion ranking over the browsing history and bookmarks. Built once
// from the candidate pages (one per URL), it answers each keystroke from sorted prefix indexes
// of the URLs (with and without "www.") and of the title words: the candidates whose URL or a
// title word begins with the typed text, best first (visits, bookmarks counting double, and where
// the text matched), the best URL-start matches marked as top hits.
//
// The search parameters in force are the ranker's class state: the host sets them at start-up;
// until then they are the defaults (no experiment, plain icons).
//
// Immutable once built; rankedMatches and the class operations may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Velloway/Search/KRTResultRankerHelpers.h"
#include "Outside/Velloway/Search/KRTTrialSearchParameters.h"
#include "Outside/Velloway/Search/KRTURLCompletionMatch.h"

struct KRTCompletionCandidate {
    std::string urlString;
    std::string title;
    std::int64_t visitCount = 0;
    bool isBookmark = false;
    bool visitWasClientError = false;
};

// Match locations the ranking gives.
inline constexpr std::uint64_t KRTMatchLocationTitleWord = 2;
inline constexpr std::uint64_t KRTMatchLocationHost = 3;
inline constexpr std::uint64_t KRTMatchLocationWWWSubdomain = 9;

class KRTResultRanker {
public:
    static KRTTrialSearchParametersPtr searchParameters();
    static void setSearchParameters(KRTTrialSearchParametersPtr parameters);

    explicit KRTResultRanker(std::vector<KRTCompletionCandidate> candidates);

    std::vector<KRTURLCompletionMatchPointer> rankedMatches(const KRTCompletionQuery& query, std::size_t limit) const;
    std::size_t candidateCount() const { return candidates_.size(); }

private:
    struct Key {
        std::string text;  // lower-cased
        std::uint32_t candidate;
        std::uint64_t location;
    };
    std::vector<KRTCompletionCandidate> candidates_;
    std::vector<Key> keys_;  // sorted by text
};
