/*
 * Turns candidate pages into a sorted list of lower-cased text keys, then answers a query by
 * binary search for the keys that begin with it. The constructor does the costly work once;
 * rankedMatches folds the matching keys into one best location per candidate, scores the
 * candidates and builds match objects for the highest. Keys refer to candidates by index, so the
 * candidate list must keep its order after construction.
 */
#include "Outside/Velloway/Search/KRTResultRanker.h"

#include <algorithm>
#include <cstdint>

#include "Outside/Base/AsciiCase.h"

KRTResultRanker::KRTResultRanker(std::vector<KRTCompletionCandidate> candidates) : candidates_(std::move(candidates)) {
    for (std::uint32_t i = 0; i < candidates_.size(); ++i) {
        const auto& c = candidates_[i];
        std::string lowered = outside::asciiLowercase(c.urlString);
        for (std::string_view scheme : {"https://", "http://"}) {
            if (lowered.starts_with(scheme)) {
                lowered.erase(0, scheme.size());
                break;
            }
        }
        if (lowered.starts_with("www.")) {
            keys_.push_back({lowered, i, KRTMatchLocationWWWSubdomain});
            lowered.erase(0, 4);
        }
        keys_.push_back({lowered, i, KRTMatchLocationHost});
        std::string title = outside::asciiLowercase(c.title);
        std::size_t at = 0;
        while (at < title.size()) {
            auto start = title.find_first_not_of(" \t-_:|,.", at);
            if (start == std::string::npos) break;
            auto end = title.find_first_of(" \t-_:|,.", start);
            // Each key runs from a word to the end of the title, not just to the end of the word,
            // so typed text may span words: "Blue Sky" gives "blue sky" and "sky", and "blue s"
            // matches the first.
            keys_.push_back({title.substr(start), i, KRTMatchLocationTitleWord});
            at = end == std::string::npos ? title.size() : end;
        }
    }
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
}

std::vector<KRTURLCompletionMatchPointer> KRTResultRanker::rankedMatches(const KRTCompletionQuery& query, std::size_t limit) const {
    const std::string q = outside::asciiLowercase(query.queryString());
    if (q.empty() || limit == 0) return {};
    // In sorted order the keys sharing a prefix are adjacent, so the scan starts at the first key
    // not less than the query and stops at the first that doesn't begin with it.
    auto first = std::lower_bound(keys_.begin(), keys_.end(), q, [](const Key& k, const std::string& v) { return k.text < v; });
    // Best location per candidate: a URL match beats a title match. Each candidate's best rank
    // is kept at its index (0 while it has none), the candidates matched listed once.
    constexpr std::uint64_t kLocationOfRank[] = {0, KRTMatchLocationTitleWord, KRTMatchLocationWWWSubdomain, KRTMatchLocationHost};
    // The location values themselves are not in order of preference: the www location is 9 but
    // ranks below the host's 3. Comparing ranks avoids that, and the table above maps a rank back
    // to its location.
    auto rank = [](std::uint64_t l) -> std::uint8_t { return l == KRTMatchLocationHost ? 3 : l == KRTMatchLocationWWWSubdomain ? 2 : 1; };
    std::vector<std::uint8_t> bestRank(candidates_.size(), 0);
    std::vector<std::uint32_t> matched;
    for (auto it = first; it != keys_.end() && it->text.compare(0, q.size(), q) == 0; ++it) {
        auto& best = bestRank[it->candidate];
        // Rank 0 means not seen yet, so a candidate matched by several keys is listed once.
        if (best == 0) matched.push_back(it->candidate);
        best = std::max(best, rank(it->location));
    }
    struct Scored {
        double score;
        std::uint32_t candidate;
        std::uint64_t location;
    };
    std::vector<Scored> scored;
    scored.reserve(matched.size());
    for (const auto candidate : matched) {
        const std::uint64_t location = kLocationOfRank[bestRank[candidate]];
        const auto& c = candidates_[candidate];
        // The added 1 keeps an unvisited page above zero, so the URL factor still lifts it. A
        // bookmark with 10 visits scores 21, or 84 when its URL matched.
        double score = static_cast<double>(c.visitCount) * (c.isBookmark ? 2.0 : 1.0) + 1.0;
        if (location != KRTMatchLocationTitleWord) score *= 4.0;
        scored.push_back({score, candidate, location});
    }
    const std::size_t kept = std::min(limit, scored.size());
    // Only the kept front part is put in order. Equal scores fall back to the URL string, which
    // keeps the order independent of how the keys were sorted.
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return candidates_[a.candidate].urlString < candidates_[b.candidate].urlString;
    });
    std::vector<KRTURLCompletionMatchPointer> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto& s = scored[i];
        const auto& c = candidates_[s.candidate];
        auto m = std::make_shared<KRTBookmarkAndHistoryCompletionMatch>(c.urlString, c.title);
        m->userVisibleURLString = c.urlString;
        m->matchLocation = s.location;
        // Counts places in the final order, so a title match among the first two uses up a place
        // without becoming a top hit.
        m->isTopHit = i < 2 && s.location != KRTMatchLocationTitleWord;
        m->score = s.score;
        m->data.visitWasClientError = c.visitWasClientError;
        m->data.visitCount = c.visitCount;
        m->data.isBookmark = c.isBookmark;
        out.push_back(std::move(m));
    }
    return out;
}
