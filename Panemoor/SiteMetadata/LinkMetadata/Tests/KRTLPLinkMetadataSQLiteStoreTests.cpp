/*
 * Runs the link metadata store against database files in a temporary directory, from creation and
 * migration through fetches, links, eviction and removal to reopening. Store calls answer through
 * completion handlers, so the fixture's helpers start a call, drain the test scheduler and only
 * then return what the handler left behind. URLs in page_url point by uuid at rows of uuid_info,
 * and several URLs may share one uuid. Where the file itself matters, a test closes the store
 * first and reads the tables over a separate connection.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataSQLiteStore.h"

namespace fs = std::filesystem;

namespace {

using Info = KRTLPLinkMetadataSQLiteStore::Info;
using Infos = KRTLPLinkMetadataSQLiteStore::Infos;

// Derives from the store so that a test can ask for a single migration step by number.
class LinkMetadataStoreProbe : public KRTLPLinkMetadataSQLiteStore {
public:
    using KRTLPLinkMetadataSQLiteStore::KRTLPLinkMetadataSQLiteStore;
    int migrate(std::int32_t version) {
        int result = -1;
        // sync returns after the block has run, so capturing the local result by reference is
        // valid and -1 has been replaced by then.
        databaseQueue()->sync([&] { result = _migrateToSchemaVersion(version); });
        return result;
    }
};

// Rows of `query` on a connection of its own, each row's columns joined by "|".
std::vector<std::string> linkMetadataFileRows(const fs::path& file, const std::string& query) {
    auto database = KRTSQLiteDatabase::open(file);
    EXPECT_TRUE(database);
    std::vector<std::string> out;
    // EXPECT_TRUE records a failure but goes on, and ASSERT_TRUE cannot be used in a function that
    // returns a value, so this return keeps the empty database from being dereferenced.
    if (!database) return out;
    auto rows = KRTSQLiteDatabaseFetch(*database, query);
    while (auto row = rows.nextObject()) {
        std::string line;
        for (int i = 0; i < row->columnCount(); ++i) line += (i ? "|" : "") + row->stringAtIndex(i).value_or("NULL");
        out.push_back(line);
    }
    // Invalidates the statement while the connection is still in scope; the check covers a fetch
    // that holds no statement.
    if (rows.statement()) rows.statement()->invalidate();
    return out;
}

class LinkMetadataStore : public ::testing::Test {
protected:
    // Builds a new store object on each call, so after close() a second open() can only know what
    // the file holds. Returns the status given to the handler, or -1 if the handler did not run.
    std::int64_t open() {
        store = std::make_shared<LinkMetadataStoreProbe>(file);
        std::int64_t status = -1;
        store->openAndCheckIntegrity(true, true, false, 0, [&](std::int64_t s) { status = s; });
        scheduler.runUntilIdle();
        return status;
    }
    // Drains the scheduler so that the close has been carried out before a test reads the file or
    // opens it again. The old object stays in store until the next open().
    void close() {
        store->closeWithCompletionHandler(nullptr);
        scheduler.runUntilIdle();
    }
    // Records the outcome of a fetch without performing one. An empty result means that the store
    // gave no record or that the handler did not run.
    Info fetched(const std::string& url, bool succeeded, bool image = true) {
        Info out;
        store->linkAndUpdateMetadataInfoForURLString(url, outside::dispatch::wallNow(), succeeded, image, false,
                                                     [&](Info info) { out = info; });
        scheduler.runUntilIdle();
        return out;
    }
    Info get(const std::string& url) {
        Info out;
        store->getMetadataInfoForURLString(url, [&](Info info) { out = info; });
        scheduler.runUntilIdle();
        return out;
    }
    // A version-1 file as the first release wrote it.
    void writeVersion1File(const std::vector<std::string>& statements) {
        // The temporary directory starts without the LinkMetadata folder, and here a plain
        // connection, not the store, creates the file.
        fs::create_directories(file.parent_path());
        auto database = KRTSQLiteDatabase::open(file);
        // A failed ASSERT leaves only this helper, not the calling test, which would then go on
        // with an incomplete file.
        ASSERT_TRUE(database);
        // In this layout the time stamp belongs to the uuid, and page_url has no columns for the
        // fetch date or outcome. 101 is SQLITE_DONE, the result of a statement that ran to its
        // end.
        for (const char* schema : {"CREATE TABLE page_url (url TEXT PRIMARY KEY NOT NULL,uuid TEXT NOT NULL ON CONFLICT FAIL)",
                                   "CREATE INDEX UUIDIndex ON page_url (uuid)",
                                   "CREATE TABLE uuid_info (uuid TEXT PRIMARY KEY NOT NULL,timestamp INTEGER)",
                                   "CREATE INDEX TimestampIndex ON uuid_info (timestamp)"})
            ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*database, nullptr, schema), 101);
        for (const auto& statement : statements)
            ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*database, nullptr, statement), 101) << statement;
        // The version number tells the store where migration has to start, so it is set once
        // tables and rows are in place.
        ASSERT_TRUE((*database)->setUserVersion(1));
    }

    // Members are destroyed in reverse order: the store goes first, then the directory, and the
    // scheduler last. file is built from home and so has to follow it.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    fs::path file = home / "LinkMetadata" / "metadata.db";
    std::shared_ptr<LinkMetadataStoreProbe> store;
};

TEST_F(LinkMetadataStore, ANewFileReachesVersion3AndUnknownStepsChangeNothing) {
    ASSERT_EQ(open(), 0);
    // Step 4 lies beyond the newest version: it answers 1, and the file must still say 3
    // afterwards.
    EXPECT_EQ(store->migrate(4), 1);
    close();
    EXPECT_EQ(linkMetadataFileRows(file, "PRAGMA user_version"), std::vector<std::string>{"3"});
    EXPECT_EQ(linkMetadataFileRows(file, "SELECT name FROM pragma_table_info('page_url')"),
              (std::vector<std::string>{"url", "uuid", "last_fetch_date", "last_fetch_did_succeed", "metadata_has_image",
                                        "last_fetch_used_webview"}));
}

TEST_F(LinkMetadataStore, FetchesGiveAndKeepUUIDs) {
    ASSERT_EQ(open(), 0);
    auto failed = fetched("https://a.test/", false);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->uuidString()) << "a failed first fetch has no blob";
    // Compares whole records, so what the handler returned must equal what a later read gives.
    EXPECT_EQ(get("https://a.test/"), failed);

    auto succeeded = fetched("https://a.test/", true);
    ASSERT_TRUE(succeeded && succeeded->uuidString());
    // Both flags are false here: the image flag follows the latest fetch, while the uuid stays
    // that of the earlier success.
    auto failedAgain = fetched("https://a.test/", false, false);
    ASSERT_TRUE(failedAgain);
    EXPECT_EQ(failedAgain->uuidString(), succeeded->uuidString()) << "a later failure keeps the blob";
    EXPECT_FALSE(failedAgain->metadataHasImage());

    // Starts with a record in place, so that finding it empty below proves that the handler ran
    // and delivered nothing.
    Info linked = KRTLPLinkMetadataInfo("x", std::nullopt, {}, false, false);
    // The new URL comes first, the known one second. With an unknown source no row may be created
    // for the new URL either.
    store->linkURLString("https://b.test/", "https://nowhere.test/", [&](Info info) { linked = info; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(linked);
    EXPECT_FALSE(get("https://b.test/"));
    store->linkURLString("https://b.test/", "https://a.test/", [&](Info info) { linked = info; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->urlString(), "https://b.test/");
    EXPECT_EQ(linked->uuidString(), succeeded->uuidString());

    // Records survive a restart.
    close();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(get("https://b.test/"), linked);
}

TEST_F(LinkMetadataStore, EvictionRemovesTheLeastRecentlyWrittenUUIDWithAllItsURLs) {
    ASSERT_EQ(open(), 0);
    // The alias linked next shares this uuid, which makes four URLs but only three uuids in this
    // test.
    auto oldest = fetched("https://old.test/", true);
    store->linkURLString("https://alias.test/", "https://old.test/", [](Info) {});
    // Moves the clock between fetches so that the time stamps differ and the eviction order is
    // definite.
    scheduler.advance(std::chrono::seconds(10));
    fetched("https://mid.test/", true);
    scheduler.advance(std::chrono::seconds(10));
    fetched("https://new.test/", true);

    std::optional<Infos> evicted;
    // Entries are counted by uuid: three uuids fit a limit of 3 although there are four URLs, so
    // the result is present but empty.
    store->performLRUEvictionIfNecessaryWithMaximumNumberOfEntries(3, [&](auto result) { evicted = result; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(evicted);
    EXPECT_TRUE(evicted->empty());

    // Three uuids exceed a limit of 1 by two, yet one call evicts just the oldest. Its two URLs
    // go, and mid.test stays although two uuids are still left.
    store->performLRUEvictionIfNecessaryWithMaximumNumberOfEntries(1, [&](auto result) { evicted = result; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(evicted);
    ASSERT_EQ(evicted->size(), 2u) << "one UUID per call, with every URL naming it";
    for (const auto& info : *evicted) EXPECT_EQ(info.uuidString(), oldest->uuidString());
    EXPECT_FALSE(get("https://alias.test/"));
    EXPECT_TRUE(get("https://mid.test/"));
}

TEST_F(LinkMetadataStore, RemovingURLsAlsoDeletesOlderOrphans) {
    ASSERT_EQ(open(), 0);
    auto kept = fetched("https://keep.test/", true);
    auto gone = fetched("https://gone.test/", true);
    // Adds a uuid that no URL names, on the queue that owns the connection and ahead of the
    // removal below.
    store->databaseQueue()->async([&] {
        _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr,
                                                "INSERT INTO uuid_info (uuid, timestamp) VALUES ('STRAY', 1)");
    });
    std::vector<std::string> orphans;
    store->removeMetadataInfoForURLStrings({"https://gone.test/"}, [&](auto result) { orphans = result; });
    scheduler.runUntilIdle();
    // The uuid of gone.test is not known beforehand, so neither is its place relative to STRAY;
    // sorting both lists makes them comparable.
    std::sort(orphans.begin(), orphans.end());
    std::vector<std::string> expected{*gone->uuidString(), "STRAY"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(orphans, expected);
    EXPECT_TRUE(get("https://keep.test/"));

    Infos all;
    store->getAllMetadataInfoWithCompletionHandler([&](Infos result) { all = result; });
    scheduler.runUntilIdle();
    EXPECT_EQ(all, Infos{*kept});
    bool emptied = false;
    store->removeAllMetadataInfoWithCompletionHandler([&](bool ok) { emptied = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(emptied);
    EXPECT_FALSE(get("https://keep.test/"));
}

TEST_F(LinkMetadataStore, MigratingAVersion1FileCarriesRowsThatHaveTheirUUID) {
    // U1 has a uuid_info row and NOPE has none, so only one.test can be given a date and be
    // carried over.
    writeVersion1File({"INSERT INTO uuid_info VALUES ('U1', 500)",
                       "INSERT INTO page_url VALUES ('https://one.test/', 'U1')",
                       "INSERT INTO page_url VALUES ('https://dangling.test/', 'NOPE')"});
    ASSERT_EQ(open(), 0);
    auto one = get("https://one.test/");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->uuidString(), "U1");
    // The date comes from the uuid's time stamp, 500. Version 1 stored no outcome, so carried rows
    // count as successful, with an image and without a web view.
    EXPECT_EQ(one->lastFetchDate(), outside::Date{500});
    EXPECT_TRUE(one->lastFetchDidSucceed());
    EXPECT_TRUE(one->metadataHasImage());
    EXPECT_FALSE(one->lastFetchUsedWebView());
    EXPECT_FALSE(get("https://dangling.test/"));
}

TEST_F(LinkMetadataStore, AFailedCopyDuringMigrationLosesNothing) {
    // A UUID without a time stamp cannot become a fetch date: the copy fails.
    writeVersion1File({"INSERT INTO uuid_info VALUES ('U1', 500)", "INSERT INTO uuid_info VALUES ('U2', NULL)",
                       "INSERT INTO page_url VALUES ('https://one.test/', 'U1')",
                       "INSERT INTO page_url VALUES ('https://two.test/', 'U2')"});
    EXPECT_EQ(open(), KRTSQLiteStore::statusSchemaFailed);
    close();
    // The version must stay 1, and the next check expects both rows, including one.test, which
    // could have been copied by itself.
    EXPECT_EQ(linkMetadataFileRows(file, "PRAGMA user_version"), std::vector<std::string>{"1"});
    EXPECT_EQ(linkMetadataFileRows(file, "SELECT url, uuid FROM page_url ORDER BY url"),
              (std::vector<std::string>{"https://one.test/|U1", "https://two.test/|U2"}));
    EXPECT_TRUE(linkMetadataFileRows(file, "SELECT name FROM sqlite_master WHERE name = 'page_url_old'").empty());
}

}  // namespace
