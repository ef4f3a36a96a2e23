#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"

namespace fs = std::filesystem;

namespace {

using CacheInfo = KRTLPLinkMetadataCache::Info;

outside::Data linkCacheBlob(std::string_view text) { return outside::Data(text.begin(), text.end()); }

class LinkMetadataCache : public ::testing::Test {
protected:
    std::shared_ptr<KRTLPLinkMetadataCache> openCache(std::optional<std::uint64_t> maximum = std::nullopt) {
        auto cache = maximum ? std::make_shared<KRTLPLinkMetadataCache>(home.path(), 1000, *maximum)
                             : std::make_shared<KRTLPLinkMetadataCache>(home.path(), 1000);
        std::int64_t status = -1;
        cache->openWithCompletionHandler([&](std::int64_t s) { status = s; });
        scheduler.runUntilIdle();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(cache->storesMetadataOnDisk());
        return cache;
    }
    void closeCache(KRTLPLinkMetadataCache& cache) {
        bool closed = false;
        cache.closeAfterPendingChangesWithCompletionHandler([&](bool ok) { closed = ok; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(closed);
    }
    CacheInfo set(KRTLPLinkMetadataCache& cache, const std::string& url, std::string_view blob, bool succeeded = true,
                  bool image = true) {
        CacheInfo out;
        bool called = false;
        cache.setMetadata(linkCacheBlob(blob), url, outside::dispatch::wallNow(), succeeded, image, false, [&](CacheInfo info) {
            out = info;
            called = true;
        });
        // Lookups that other threads queue meanwhile can leave the queues idle for a moment
        // before the save has answered: wait for the answer itself.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return called; }, std::chrono::seconds(20)));
        return out;
    }
    CacheInfo info(KRTLPLinkMetadataCache& cache, const std::string& url) {
        CacheInfo out;
        cache.getMetadataInfoForURLString(url, [&](CacheInfo i) { out = i; });
        scheduler.runUntilIdle();
        return out;
    }
    std::optional<outside::Data> blob(KRTLPLinkMetadataCache& cache, const CacheInfo& record) {
        std::optional<outside::Data> out;
        if (!record) return out;
        cache.getMetadataWithInfo(*record, [&](std::optional<outside::Data> data) { out = data; });
        scheduler.runUntilIdle();
        return out;
    }
    fs::path blobFile(const CacheInfo& record) { return home / "LPLinkMetadata" / lumora_md5Hash(*record->uuidString()); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
};

TEST_F(LinkMetadataCache, StoredMetadataIsServedAfterARestart) {
    auto cache = openCache();
    auto record = set(*cache, "https://page.test/article/", "archived metadata");
    ASSERT_TRUE(record && record->uuidString());
    EXPECT_EQ(record->urlString(), "https://page.test/article") << "keys drop trailing slashes";
    EXPECT_TRUE(fs::exists(home / "LPLinkMetadata.db"));
    EXPECT_TRUE(fs::exists(blobFile(record)));
    closeCache(*cache);

    cache = openCache();
    auto again = info(*cache, "https://page.test/article");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->uuidString(), record->uuidString());
    EXPECT_EQ(blob(*cache, again), linkCacheBlob("archived metadata"));

    // Another URL may share the entry.
    bool reused = false;
    cache->reuseMetadataOfURLString("https://page.test/article", "https://alias.test/", [&](bool ok) { reused = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(reused);
    EXPECT_EQ(blob(*cache, info(*cache, "https://alias.test")), linkCacheBlob("archived metadata"));
    closeCache(*cache);
}

TEST_F(LinkMetadataCache, FailuresAndImagelessFetchesKeepTheEarlierBlob) {
    auto cache = openCache();
    auto first = set(*cache, "https://img.test/", "with image", true, true);
    ASSERT_TRUE(first);
    auto imageless = set(*cache, "https://img.test/", "without image", true, false);
    ASSERT_TRUE(imageless);
    EXPECT_TRUE(imageless->metadataHasImage());
    EXPECT_EQ(blob(*cache, imageless), linkCacheBlob("with image"));

    auto failed = set(*cache, "https://fail.test/", "never written", false);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->uuidString());
    EXPECT_FALSE(cache->isMetadataCachedWithInfo(*failed));
    closeCache(*cache);
}

TEST_F(LinkMetadataCache, ExpiredEntriesArePurgedWhenMet) {
    auto cache = openCache();
    auto record = set(*cache, "https://old.test/", "stale");
    ASSERT_TRUE(record);
    scheduler.advance(std::chrono::seconds(1001));
    EXPECT_FALSE(info(*cache, "https://old.test/"));
    EXPECT_FALSE(fs::exists(blobFile(record)));

    // A prewarmed map answers without the database and drops expired rows on the way in.
    auto fresh = set(*cache, "https://fresh.test/", "fresh");
    bool warmed = false;
    cache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(warmed);
    EXPECT_EQ(info(*cache, "https://fresh.test/"), fresh);
    bool removedAll = false;
    cache->removeAllMetadataWithCompletionHandler([&](bool ok) { removedAll = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(removedAll);
    EXPECT_FALSE(info(*cache, "https://fresh.test/"));
    closeCache(*cache);
}

// A prewarm purges the expired rows it reads, blobs included, before anyone asks for them.
TEST_F(LinkMetadataCache, APrewarmPurgesTheExpiredRowsItReads) {
    auto cache = openCache();
    auto stale = set(*cache, "https://stale.test/", "stale");
    scheduler.advance(std::chrono::seconds(600));
    auto fresh = set(*cache, "https://fresh.test/", "fresh");
    scheduler.advance(std::chrono::seconds(500));
    ASSERT_TRUE(stale && fresh);
    bool warmed = false;
    cache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(warmed);
    EXPECT_FALSE(fs::exists(blobFile(stale)));
    EXPECT_TRUE(fs::exists(blobFile(fresh)));
    EXPECT_EQ(info(*cache, "https://fresh.test/"), fresh);
    closeCache(*cache);
    auto database = KRTSQLiteDatabase::open(home / "LPLinkMetadata.db");
    ASSERT_TRUE(database);
    std::vector<std::string> urls;
    auto rows = KRTSQLiteDatabaseFetch(*database, "SELECT url FROM page_url ORDER BY url");
    while (auto row = rows.nextObject()) urls.push_back(row->stringAtIndex(0).value_or(""));
    if (rows.statement()) rows.statement()->invalidate();
    EXPECT_EQ(urls, std::vector<std::string>{"https://fresh.test"}) << "the stale row is gone from the file too";
}

TEST_F(LinkMetadataCache, EvictionKeepsTheMostRecentlyWrittenBlobs) {
    auto cache = openCache(2);
    auto a = set(*cache, "https://a.test/", "a");
    scheduler.advance(std::chrono::seconds(1));
    auto b = set(*cache, "https://b.test/", "b");
    scheduler.advance(std::chrono::seconds(1));
    auto c = set(*cache, "https://c.test/", "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(info(*cache, "https://a.test/"));
    EXPECT_FALSE(fs::exists(blobFile(a)));
    EXPECT_TRUE(fs::exists(blobFile(b)));
    EXPECT_TRUE(fs::exists(blobFile(c)));
    closeCache(*cache);
}

// A cache made without a directory has no files to open: it answers status 3 and stays closed,
// leaving nothing behind in the working directory.
TEST_F(LinkMetadataCache, ACacheWithoutADirectoryDoesNotOpen) {
    for (const bool evicting : {false, true}) {
        auto cache = evicting ? std::make_shared<KRTLPLinkMetadataCache>(fs::path(), 1000, 5) : std::make_shared<KRTLPLinkMetadataCache>(fs::path(), 1000);
        std::int64_t status = -1;
        cache->openWithCompletionHandler([&](std::int64_t s) { status = s; });
        scheduler.runUntilIdle();
        EXPECT_EQ(status, 3) << evicting;
        EXPECT_FALSE(cache->storesMetadataOnDisk()) << evicting;
        EXPECT_FALSE(fs::exists("LPLinkMetadata.db")) << evicting;
    }
}

// The in-memory index outlives a close: a prewarmed cache still answers from it afterwards.
TEST_F(LinkMetadataCache, TheIndexOutlivesAClose) {
    auto cache = openCache();
    ASSERT_TRUE(set(*cache, "https://a.test/", "blob"));
    bool warmed = false;
    cache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(warmed);
    closeCache(*cache);
    EXPECT_TRUE(info(*cache, "https://a.test/")) << "answered from the index without a database";
}

TEST_F(LinkMetadataCache, EmptyURLStringsAreRefusedAtOnce) {
    auto cache = openCache();
    std::optional<CacheInfo> answer;
    cache->setMetadata(linkCacheBlob("x"), "", {}, true, true, false, [&](CacheInfo i) { answer = i; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    std::optional<bool> removed;
    cache->removeMetadataWithURLString("", [&](bool ok) { removed = ok; });
    EXPECT_EQ(removed, false);
    closeCache(*cache);
}

// A write whose row is already queued when the cache closes keeps its blob and is answered.
// The first write puts the URL in memory, so the second reaches the rows before the close.
TEST_F(LinkMetadataCache, AWriteCaughtByCloseKeepsItsBlobAndIsAnswered) {
    const std::string url = "https://page.test/story";
    auto cache = openCache();
    ASSERT_TRUE(set(*cache, url, "first"));
    int answers = 0;
    CacheInfo written;
    bool closed = false;
    cache->setMetadata(linkCacheBlob("second"), url, outside::dispatch::wallNow(), true, true, false, [&](CacheInfo record) {
        ++answers;
        written = record;
    });
    // Asked after the write on the same queue, so the close comes once the write has begun.
    cache->getMetadataInfoForURLString(url, [&](CacheInfo) {
        cache->closeAfterPendingChangesWithCompletionHandler([&](bool ok) { closed = ok; });
    });
    scheduler.runUntilIdle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(written && written->uuidString());

    cache = openCache();
    EXPECT_EQ(blob(*cache, info(*cache, url)), linkCacheBlob("second"));
    closeCache(*cache);
}

// After the termination save the cache holds no store: later operations, and writes that were
// on their way, answer at once with nothing instead of being dropped.
TEST_F(LinkMetadataCache, AfterTheTerminationSaveEveryOperationIsStillAnswered) {
    const std::string url = "https://page.test/kept";
    auto cache = openCache();
    auto stored = set(*cache, url, "kept");
    ASSERT_TRUE(stored);
    int inFlightAnswers = 0;
    cache->setMetadata(linkCacheBlob("late"), "https://page.test/late", outside::dispatch::wallNow(), true, true, false,
                       [&](CacheInfo) { ++inFlightAnswers; });
    cache->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
    EXPECT_EQ(inFlightAnswers, 1);

    struct Answers {
        int set = 0, info = 0, blob = 0, remove = 0;
        CacheInfo setRecord;
        std::optional<outside::Data> blobData;
    } got;
    cache->setMetadata(linkCacheBlob("after"), "https://page.test/after", outside::dispatch::wallNow(), true, true, false,
                       [&](CacheInfo record) {
                           ++got.set;
                           got.setRecord = record;
                       });
    cache->getMetadataInfoForURLString(url, [&](CacheInfo) { ++got.info; });
    cache->getMetadataWithInfo(*stored, [&](std::optional<outside::Data> data) {
        ++got.blob;
        got.blobData = data;
    });
    cache->removeMetadataWithURLString(url, [&](bool) { ++got.remove; });
    scheduler.runUntilIdle();
    EXPECT_EQ(got.set, 1);
    EXPECT_FALSE(got.setRecord);
    EXPECT_EQ(got.info, 1);  // what the cache still holds in memory, or nothing
    EXPECT_EQ(got.blob, 1);
    EXPECT_FALSE(got.blobData);
    EXPECT_EQ(got.remove, 1);
    cache->savePendingChangesBeforeTermination();  // a second call does nothing

    // What was stored before the save is still there for the next session.
    cache = openCache();
    EXPECT_EQ(blob(*cache, info(*cache, url)), linkCacheBlob("kept"));
    closeCache(*cache);
}

// A version-1 file whose rows cannot reach version 2 (a UUID without a time stamp has no fetch
// date) would fail every open: it is set aside untouched, the cache starts empty on disk and
// keeps what it stores from then on; the log says so once.
TEST_F(LinkMetadataCache, AStoreWhoseRowsCannotBeUpgradedIsSetAsideAndTheCacheStartsEmptyOnDisk) {
    const fs::path file = home / "LPLinkMetadata.db";
    {
        auto database = KRTSQLiteDatabase::open(file);
        ASSERT_TRUE(database);
        for (const char* statement : {"CREATE TABLE page_url (url TEXT PRIMARY KEY NOT NULL,uuid TEXT NOT NULL ON CONFLICT FAIL)",
                                      "CREATE TABLE uuid_info (uuid TEXT PRIMARY KEY NOT NULL,timestamp INTEGER)",
                                      "INSERT INTO uuid_info VALUES ('U1', 500)", "INSERT INTO uuid_info VALUES ('U2', NULL)",
                                      "INSERT INTO page_url VALUES ('https://one.test', 'U1')",
                                      "INSERT INTO page_url VALUES ('https://two.test', 'U2')"})
            ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*database, nullptr, statement), 101) << statement;
        ASSERT_TRUE((*database)->setUserVersion(1));
    }
    const fs::path oldBlob = home / "LPLinkMetadata" / lumora_md5Hash("U1");
    fs::create_directories(oldBlob.parent_path());
    { std::ofstream(oldBlob, std::ofstream::binary) << "old blob"; }
    std::vector<std::string> messages;
    std::mutex messagesMutex;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(messagesMutex);
        if (record.message.find("could not be upgraded") != std::string::npos) messages.push_back(record.message);
    });

    auto cache = openCache();
    EXPECT_FALSE(info(*cache, "https://one.test"));
    EXPECT_FALSE(fs::exists(oldBlob)) << "the blobs of rows no longer known go";
    auto stored = set(*cache, "https://new.test", "fresh");
    ASSERT_TRUE(stored);
    closeCache(*cache);
    cache = openCache();
    EXPECT_TRUE(info(*cache, "https://new.test"));
    closeCache(*cache);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(messages.size(), 1u);

    // The file set aside holds every old row, as it was.
    auto aside = KRTSQLiteDatabase::open(home / "LPLinkMetadata.db.old");
    ASSERT_TRUE(aside);
    std::vector<std::string> rows;
    auto fetched = KRTSQLiteDatabaseFetch(*aside, "SELECT url, uuid FROM page_url ORDER BY url");
    while (auto row = fetched.nextObject()) rows.push_back(row->stringAtIndex(0).value_or("") + "|" + row->stringAtIndex(1).value_or(""));
    if (fetched.statement()) fetched.statement()->invalidate();
    EXPECT_EQ(rows, (std::vector<std::string>{"https://one.test|U1", "https://two.test|U2"}));
    auto version = (*aside)->userVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, 1);
}


// A prewarmed index answers every lookup on the cache's queue, in order with the removals asked
// for before it: a hit with its record; a miss, an entry gone stale (purged on the way) and a
// key whose removal was asked for first with nothing.
TEST_F(LinkMetadataCache, APrewarmedIndexAnswersOnTheQueueInOrderWithRemovals) {
    auto cache = openCache();
    auto kept = set(*cache, "https://kept.test/page/", "kept");
    auto stale = set(*cache, "https://stale.test/", "stale");
    auto removed = set(*cache, "https://removed.test/", "removed");
    ASSERT_TRUE(kept && stale && removed);
    scheduler.advance(std::chrono::seconds(600));
    auto fresh = set(*cache, "https://fresh.test/", "fresh");
    ASSERT_TRUE(fresh);
    bool warmed = false;
    cache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(warmed);
    scheduler.advance(std::chrono::seconds(500));  // "stale" is now past the interval, "fresh" is not

    bool removeAnswered = false;
    cache->removeMetadataWithURLString("https://removed.test", [&](bool) { removeAnswered = true; });
    struct Case {
        const char* url;
        CacheInfo expected;
    };
    const std::vector<Case> cases = {
        {"https://removed.test/", std::nullopt},
        {"https://fresh.test/", fresh},
        {"https://fresh.test", fresh},  // the same key without its trailing slash
        {"https://nowhere.test/", std::nullopt},
        {"https://stale.test/", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<CacheInfo> answer;
        cache->getMetadataInfoForURLString(c.url, [&](CacheInfo i) { answer = i; });
        EXPECT_FALSE(answer) << c.url << ": answered on the queue, not on the calling thread";
        scheduler.runUntilIdle();
        ASSERT_TRUE(answer) << c.url;
        EXPECT_EQ(*answer, c.expected) << c.url;
    }
    EXPECT_TRUE(removeAnswered);
    EXPECT_FALSE(fs::exists(blobFile(stale))) << "an entry gone stale is purged when met";
    EXPECT_FALSE(info(*cache, "https://removed.test/"));
    closeCache(*cache);
}

// Lookups asked for on other threads while the index changes (writes growing it, removals
// shrinking it) are answered on the cache's queue, each with its own record.
TEST_F(LinkMetadataCache, LookupsFromOtherThreadsWhileTheIndexChangesGetTheirOwnRecords) {
    auto cache = openCache();
    constexpr int kStable = 40;
    std::vector<CacheInfo> stable;
    for (int i = 0; i < kStable; ++i) {
        stable.push_back(set(*cache, "https://stable" + std::to_string(i) + ".test/", "stable"));
        ASSERT_TRUE(stable.back());
    }
    bool warmed = false;
    cache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(warmed);

    constexpr int kLookupsPerReader = 2 * kStable;
    std::atomic<int> wrong{0}, answered{0}, atOnce{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            for (int n = t; n < t + kLookupsPerReader; ++n) {
                const int i = n % kStable;
                // Answered on the caller's thread, the answer would come on this very thread
                // (a quick answer on the cache's queue may come before the call returns).
                const auto caller = std::this_thread::get_id();
                cache->getMetadataInfoForURLString("https://stable" + std::to_string(i) + ".test/", [&, i, caller](CacheInfo got) {
                    if (std::this_thread::get_id() == caller) atOnce.fetch_add(1);
                    answered.fetch_add(1);
                    if (got != stable[i]) wrong.fetch_add(1);
                });
            }
        });
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 60; ++i) set(*cache, "https://churn" + std::to_string(i) + ".test/", "churn");
        for (int i = 0; i < 60; i += 2) {
            cache->removeMetadataWithURLString("https://churn" + std::to_string(i) + ".test/", [](bool) {});
            scheduler.runUntilIdle();
        }
    }
    for (auto& reader : readers) reader.join();
    scheduler.runUntilIdle();
    EXPECT_EQ(atOnce.load(), 0) << "no lookup is answered on its caller's thread";
    EXPECT_EQ(answered.load(), 3 * kLookupsPerReader);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(info(*cache, "https://churn0.test/"));
    EXPECT_TRUE(info(*cache, "https://churn1.test/"));
    closeCache(*cache);
}

}  // namespace
