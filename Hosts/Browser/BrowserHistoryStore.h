// The browser host's history: one row per visit (URL, title, time) in "History.db" under the
// profile folder. SQLite in WAL mode, schema version in PRAGMA user_version, every write in a
// transaction. Used from one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"

struct sqlite3;

namespace lumora::browser {

struct Visit {
    std::string url;
    std::string title;
    double visitTime = 0;  // seconds since the Unix epoch
};

class BrowserHistoryStore {
public:
    static outside::Result<std::unique_ptr<BrowserHistoryStore>> open(const std::filesystem::path& profileDirectory);
    ~BrowserHistoryStore();

    outside::Status recordVisit(const Visit& visit);
    // Most recent first.
    outside::Result<std::vector<Visit>> recentVisits(std::size_t limit);

    static constexpr int kSchemaVersion = 1;

private:
    explicit BrowserHistoryStore(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace lumora::browser
