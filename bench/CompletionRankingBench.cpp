// The address field's completion ranking per keystroke over 10,000 visited pages and 1,000
// bookmarks: the ranker's answer for each prefix of a typed word, then the filters the list
// runs on it (unlikely matches, duplicate top hits, same-title results). Floor: a bare SQLite
// prefix query of the same rows (URL range scan on an index, best 19 by visits), per keystroke.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

void BareSQLitePrefixQuery(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE pages (url TEXT, title TEXT, visits INTEGER, bookmark INTEGER); CREATE INDEX pages_url ON pages(url);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pages VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (const auto& row : makeRows()) {
        // The URL without its scheme, as typed text is matched.
        std::string key = row.urlString.substr(row.urlString.find("//") + 2);
        sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row.title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, row.visitCount);
        sqlite3_bind_int(insert, 4, row.isBookmark ? 1 : 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT url, title, visits FROM pages WHERE url >= ?1 AND url < ?2 ORDER BY visits DESC LIMIT 19", -1, &query, nullptr);
    for (auto _ : state) {
        for (const char* typed : kKeystrokes) {
            std::string low = typed;
            std::string high = low;
            high.back() = static_cast<char>(high.back() + 1);
            sqlite3_bind_text(query, 1, low.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(query, 2, high.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(query) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
            sqlite3_reset(query);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kKeystrokes)));
    sqlite3_finalize(query);
    sqlite3_close(db);
}
BENCHMARK(BareSQLitePrefixQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
