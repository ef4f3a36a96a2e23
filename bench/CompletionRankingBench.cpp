// The address field's completion ranking per keystroke over 10,000 visited pages and 1,000
// bookmarks: the ranker's answer for each prefix of a typed word, then the filters the list
// runs on it (unlikely matches, duplicate top hits, same-title results). Floor: the same keys
// sorted in memory, a binary search for the typed prefix and the best 19 by visits, per keystroke.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Outside/Velloway/Search/KRTResultRanker.h"
#include "Panemoor/Search/KRTResultRankerPanemoorExtras.h"

namespace {

const char* const kWords[] = {"plan", "planet", "plate", "place", "plaza", "play", "news", "north", "garden", "grape", "river",
                              "rocket", "stone", "story", "travel", "train", "music", "museum", "weather", "winter"};
const char* const kKeystrokes[] = {"p", "pl", "pla", "plan", "plane", "n", "ne", "new", "news"};

std::vector<KRTCompletionCandidate> makeRows() {
    std::mt19937 random(51);
    std::vector<KRTCompletionCandidate> rows;
    for (int i = 0; i < 11000; ++i) {
        const std::string a = kWords[random() % 20];
        const std::string b = kWords[random() % 20];
        KRTCompletionCandidate c;
        c.urlString = "https://" + (i % 3 == 0 ? std::string("www.") : std::string()) + a + std::to_string(i) + ".example/" + b;
        c.title = a + " " + b + " page " + std::to_string(i);
        c.visitCount = static_cast<std::int64_t>(random() % 200);
        c.isBookmark = i >= 10000;
        rows.push_back(std::move(c));
    }
    return rows;
}

void CompletionRankingPerKeystroke(benchmark::State& state) {
    KRTResultRanker ranker(makeRows());
    for (auto _ : state) {
        for (const char* typed : kKeystrokes) {
            KRTCompletionQuery query(typed);
            auto ranked = ranker.rankedMatches(query, 19);
            auto kept = KRTResultRankerPanemoorExtras::filterOutUnlikelyMatchesBeforeTopHitPromotionFromMatches(ranked, query);
            kept = KRTResultRankerPanemoorExtras::filterOutUnlikelyMatchesFromMatches(kept, query, nullptr);
            kept = KRTResultRankerPanemoorExtras::deduplicateTopHits(kept);
            kept = KRTResultRankerPanemoorExtras::dedupeSameTitleHistoryResults(kept, false, {}, {});
            benchmark::DoNotOptimize(kept.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kKeystrokes)));
}
BENCHMARK(CompletionRankingPerKeystroke)->Unit(benchmark::kMicrosecond);

// The floor: the same rows' keys made once in memory as the ranker keeps them (each URL without
// its scheme, again without "www.", and each title word, lower-cased) and sorted; per keystroke,
// the keys beginning with the typed text found by binary search, each page taken once, and the
// best 19 by visits (bookmarks counting double) chosen.
void BareSortedKeysPrefixSearch(benchmark::State& state) {
    struct Key {
        std::string text;
        std::uint32_t row;
    };
    const auto rows = makeRows();
    std::vector<Key> keys;
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        std::string url = lower(rows[i].urlString.substr(rows[i].urlString.find("//") + 2));
        if (url.starts_with("www.")) keys.push_back({url.substr(4), i});
        keys.push_back({std::move(url), i});
        const std::string title = lower(rows[i].title);
        for (std::size_t at = 0; at < title.size();) {
            const std::size_t space = std::min(title.find(' ', at), title.size());
            if (space > at) keys.push_back({title.substr(at, space - at), i});
            at = space + 1;
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
    std::vector<std::uint32_t> seen(rows.size(), 0);
    std::uint32_t stamp = 0;
    std::vector<std::pair<std::int64_t, std::uint32_t>> found;
    for (auto _ : state) {
        for (const char* typed : kKeystrokes) {
            const std::string low = lower(typed);
            ++stamp;
            found.clear();
            auto first = std::lower_bound(keys.begin(), keys.end(), low, [](const Key& k, const std::string& t) { return k.text < t; });
            for (auto at = first; at != keys.end() && at->text.starts_with(low); ++at) {
                if (seen[at->row] == stamp) continue;
                seen[at->row] = stamp;
                const auto& row = rows[at->row];
                found.emplace_back(row.visitCount * (row.isBookmark ? 2 : 1), at->row);
            }
            const std::size_t best = std::min<std::size_t>(19, found.size());
            std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(best), found.end(), std::greater<>());
            found.resize(best);
            benchmark::DoNotOptimize(found.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kKeystrokes)));
}
BENCHMARK(BareSortedKeysPrefixSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
