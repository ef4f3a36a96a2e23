/*
 * Checks the visit store through its files: what one open store recorded is read back by a second
 * one, and a database file it cannot use makes opening fail and keeps its size. The inner block
 * closes the first store before the folder is opened again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "Hosts/Browser/BrowserHistoryStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

using lumora::browser::BrowserHistoryStore;
using lumora::browser::Visit;

namespace {

TEST(BrowserHistoryStore, VisitsSurviveReopeningNewestFirst) {
    outside::testing::TemporaryDirectory dir;
    {
        auto store = BrowserHistoryStore::open(dir / "profile");
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE((*store)->recordVisit({"https://a.test/", "A", 10}).ok());
        // Quotes and SQL in an address have to be stored as plain text; if they were executed, the
        // table would be gone and the count of 3 would fail.
        ASSERT_TRUE((*store)->recordVisit({"https://b.test/'); DROP TABLE visits; --", "B \"quoted\"", 20}).ok());
        // Recorded last but timed 15, between 10 and 20, so only sorting by time gives b, c, a.
        ASSERT_TRUE((*store)->recordVisit({"https://c.test/", "", 15}).ok());
    }
    auto store = BrowserHistoryStore::open(dir / "profile");
    ASSERT_TRUE(store.ok());
    auto visits = (*store)->recentVisits(10);
    ASSERT_TRUE(visits.ok());
    ASSERT_EQ(visits->size(), 3u);
    EXPECT_EQ((*visits)[0].title, "B \"quoted\"");
    EXPECT_EQ((*visits)[1].url, "https://c.test/");
    EXPECT_EQ((*visits)[2].url, "https://a.test/");
    auto limited = (*store)->recentVisits(1);
    ASSERT_TRUE(limited.ok());
    EXPECT_EQ(limited->size(), 1u);
}

TEST(BrowserHistoryStore, FilesItCannotUseAreReportedAndLeftAlone) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "newer");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "newer" / "History.db").c_str(), &db), SQLITE_OK);
        // The file is otherwise a valid empty database, so this number alone is the reason to
        // refuse it.
        sqlite3_exec(db, "PRAGMA user_version=9", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::create_directories(dir / "corrupt");
    std::ofstream(dir / "corrupt" / "History.db") << std::string(4096, 'x');
    for (const char* name : {"newer", "corrupt"}) {
        auto size = std::filesystem::file_size(dir / name / "History.db");
        EXPECT_FALSE(BrowserHistoryStore::open(dir / name).ok()) << name;
        EXPECT_EQ(std::filesystem::file_size(dir / name / "History.db"), size) << name;
    }
}

}  // namespace
