/*
 * Exercises the favicon database controller against a real SQLite file in a temporary directory,
 * with a test scheduler in place of running queues. A fixture opens the store, and its helpers
 * turn asynchronous calls into plain return values: start the call, drain the scheduler, read what
 * the callback left. The tests check public answers and then read the tables directly through the
 * store's own connection, so an answer and the rows behind it are both pinned down. Work started
 * on the queue has to be drained before a result is read or the file reopened.
 */
#include <gtest/gtest.h>

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderDatabaseController.h"

namespace fs = std::filesystem;

namespace {

using OptionalString = KRTFaviconProviderDatabaseController::OptionalString;

// Subclassing gives the tests a way to run one schema step by number, which otherwise happens as
// part of opening. Inherited constructors keep it interchangeable with the real controller.
class FaviconDatabaseProbe : public KRTFaviconProviderDatabaseController {
public:
    using KRTFaviconProviderDatabaseController::KRTFaviconProviderDatabaseController;
    // The step runs through a synchronous call on the database queue, so the result is set by the
    // time this returns. Starting at -1 keeps a block that never ran apart from the codes 0 and 1.
    int migrate(std::int32_t version) {
        int result = -1;
        databaseQueue()->sync([&] { result = _migrateToSchemaVersion(version); });
        return result;
    }
};

// Each test gets its own directory, scheduler and opened store. Callbacks write into locals
// captured by reference, so every helper that starts work also drains the scheduler before those
// locals go out of scope.
class FaviconDatabase : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    // The status is optional so that a missing answer fails the check just as a nonzero code does.
    // A fatal failure here stops the test body when it comes from SetUp, but when reached through
    // reopen it leaves only this function and the test goes on.
    void open() {
        store = std::make_shared<FaviconDatabaseProbe>(file);
        std::optional<std::int64_t> status;
        store->openAndCheckIntegrity(true, true, false, 0, [&](std::int64_t s) { status = s; });
        scheduler.runUntilIdle();
        ASSERT_EQ(status, 0);
    }
    // Simulates a restart on the same file. No completion handler is passed, so draining the
    // scheduler is what lets the close finish before a second store opens the database.
    void reopen() {
        store->closeWithCompletionHandler(nullptr);
        scheduler.runUntilIdle();
        open();
    }
    // Returns the icon's info together with the UUID of an icon that this link left without pages,
    // if there is one. Tests that don't care about size get 16 by 16.
    std::pair<KRTFaviconProviderIconInfo, OptionalString> link(const std::string& page, const std::string& icon,
                                                               outside::imaging::Size size = {16, 16}) {
        std::optional<std::pair<KRTFaviconProviderIconInfo, OptionalString>> out;
        store->linkAndUpdateTimestampForIconWithPageURLString(
            page, icon, size, false, [&](KRTFaviconProviderIconInfo info, OptionalString orphan) { out.emplace(info, orphan); });
        scheduler.runUntilIdle();
        // The optional is dereferenced unchecked, so this relies on the controller having called
        // back by the time the scheduler is idle.
        return *out;
    }
    // An empty result covers a page with no icon. It looks the same as a callback that never came,
    // so tests expecting nothing lean on other tests for proof that the lookup answers.
    KRTFaviconProviderDatabaseController::IconInfo infoForPage(const std::string& page) {
        KRTFaviconProviderDatabaseController::IconInfo out;
        store->iconInfoForPageURLString(page, [&](auto info) { out = info; });
        scheduler.runUntilIdle();
        return out;
    }
    // Runs SQL on the store's own connection, on its queue.
    std::vector<std::string> column(const std::string& query) {
        // Only the first column of each row is collected, as text. Numbers therefore compare as
        // strings, such as "4" or "1", and an SQL NULL shows up as "<null>" instead of vanishing.
        std::vector<std::string> out;
        store->databaseQueue()->async([&] {
            auto rows = KRTSQLiteDatabaseFetch(store->database(), query);
            while (auto row = rows.nextObject()) out.push_back(row->stringAtIndex(0).value_or("<null>"));
            // The statement is given up on the queue as soon as the rows are read, so that it
            // can't stay open across the writes or the close that a test does next.
            rows.statement()->invalidate();
        });
        scheduler.runUntilIdle();
        return out;
    }
    void rejectPair(const std::string& page, const std::string& icon) {
        store->markRejectedIconAtPageURLString(page, icon, [](bool ok) { EXPECT_TRUE(ok); });
        scheduler.runUntilIdle();
    }

    // Members are destroyed in reverse order: the store goes first, then the directory holding its
    // file, and the scheduler last. Keep the store below the other two.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    // Built from the directory above, so it must stay declared after it.
    fs::path file = home / "Favicons" / "favicons.db";
    std::shared_ptr<FaviconDatabaseProbe> store;
};

TEST_F(FaviconDatabase, ANewFileReachesTheCurrentSchemaAndUnknownStepsFail) {
    // Opening a file that did not exist has to run through to version 4, and the columns and
    // tables below are what that version must contain.
    EXPECT_EQ(column("PRAGMA user_version"), std::vector<std::string>{"4"});
    EXPECT_EQ(column("SELECT name FROM pragma_table_info('icon_info')"),
              (std::vector<std::string>{"uuid", "url", "timestamp", "width", "height", "has_generated_representations"}));
    EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"database_info", "icon_info", "page_url", "rejected_resources"}));
    // Neither a step past the current version nor step 1 is known to the controller. Both return
    // 1, SQLite's general error code, and the version read afterwards must still be 4, so a
    // refused step may not leave its number behind.
    EXPECT_EQ(store->migrate(5), 1);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->migrate(1), 1);
    scheduler.runUntilIdle();
    EXPECT_EQ(column("PRAGMA user_version"), std::vector<std::string>{"4"});
}

TEST_F(FaviconDatabase, LinkingCreatesOneIconAndRelinkingOnlyMovesItsTimestamp) {
    // The fractional width tells truncation from rounding: 16.7 has to be stored as 16, where
    // rounding would give 17.
    auto [info, orphan] = link("https://a.test/", "https://a.test/favicon.ico", {16.7, 32});
    ASSERT_TRUE(info.UUIDString());
    const auto uuid = *info.UUIDString();
    EXPECT_EQ(uuid.size(), 36u);
    // Parsing the UUID and printing it again must give the same text, so a lower-case or otherwise
    // differently written UUID would fail even though it names the same value.
    EXPECT_EQ(outside::UUID::fromString(uuid).value().uuidString(), uuid) << "upper-case canonical form";
    EXPECT_FALSE(orphan);
    EXPECT_EQ(column("SELECT uuid FROM page_url"), std::vector<std::string>{uuid});
    // Widths are kept as whole pixels.
    EXPECT_EQ(infoForPage("https://a.test/")->size(), (outside::imaging::Size{16, 32}));

    // Moving the scheduler's clock makes the timestamp difference exactly 90 seconds, with no real
    // waiting.
    scheduler.advance(std::chrono::seconds(90));
    // The same page and icon with another size separates the answer from the row: the callback
    // reports 64 by 64, while a later lookup still finds the stored 16 by 32.
    auto [again, againOrphan] = link("https://a.test/", "https://a.test/favicon.ico", {64, 64});
    EXPECT_EQ(again.UUIDString(), uuid);
    EXPECT_FALSE(againOrphan);
    EXPECT_DOUBLE_EQ(again.dateAdded().secondsSince(info.dateAdded()), 90);
    EXPECT_EQ(again.size(), (outside::imaging::Size{64, 64})) << "the answer carries the caller's size";
    EXPECT_EQ(infoForPage("https://a.test/")->size(), (outside::imaging::Size{16, 32})) << "the row keeps its own";
    EXPECT_EQ(column("SELECT COUNT(*) FROM icon_info"), std::vector<std::string>{"1"});
}

TEST_F(FaviconDatabase, MovingAPageReportsTheIconNoPageUsesAnyMore) {
    const auto x = *link("https://p.test/1", "https://p.test/x.ico").first.UUIDString();
    // Both pages now share X, so the two moves that follow take its page count from two to one and
    // then to zero.
    link("https://p.test/2", "https://p.test/x.ico");
    // Another page still uses X: no orphan.
    auto moved = link("https://p.test/1", "https://p.test/y.ico");
    EXPECT_FALSE(moved.second);
    // The last page leaves X: X's row goes and X is reported.
    auto last = link("https://p.test/2", "https://p.test/y.ico");
    EXPECT_EQ(last.second, x);
    // Only Y's row may remain. Its UUID comes from the first move, which also shows that the
    // second move reused the row and did not add another for the same URL.
    EXPECT_EQ(column("SELECT uuid FROM icon_info"), std::vector<std::string>{*moved.first.UUIDString()});
}

TEST_F(FaviconDatabase, LinkingClearsTheRejectionOfThatPairAndRejectionsAnswerForThePageOrTheIcon) {
    // Two rejections for one page show how narrow the clearing is: linking a.ico must drop the
    // a.ico row and leave b.ico alone.
    rejectPair("https://r.test/", "https://r.test/a.ico");
    rejectPair("https://r.test/", "https://r.test/b.ico");
    link("https://r.test/", "https://r.test/a.ico");
    EXPECT_EQ(column("SELECT icon_url FROM rejected_resources"), std::vector<std::string>{"https://r.test/b.ico"});

    // Asks with a page and an icon together. Either one matching a stored rejection is enough for
    // an answer, as the calls below go through in turn.
    auto rejectedFor = [&](const std::string& page, const std::string& icon) {
        std::vector<KRTFaviconProviderIconInfo> rejected;
        store->rejectedResourceIconInfosForPageURLString(page, icon, [&](auto infos) { rejected = infos; });
        scheduler.runUntilIdle();
        return rejected;
    };
    const auto rejected = rejectedFor("https://r.test/", "https://r.test/b.ico");
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_TRUE(rejected[0].isRejectedResource());
    EXPECT_EQ(rejected[0].pageURLString(), "https://r.test/");
    // A rejected pair has no icon row behind it, so the info carries the page but no UUID.
    EXPECT_FALSE(rejected[0].UUIDString());
    // The rejected icon for another page, another icon of the rejected page, the page standing
    // for its icon: each answers; a page and icon never rejected do not.
    EXPECT_EQ(rejectedFor("https://other.test/", "https://r.test/b.ico").size(), 1u);
    EXPECT_EQ(rejectedFor("https://r.test/", "https://r.test/c.ico").size(), 1u);
    EXPECT_EQ(rejectedFor("https://r.test/", "https://r.test/").size(), 1u);
    EXPECT_TRUE(rejectedFor("https://other.test/", "https://other.test/").empty());
}

TEST_F(FaviconDatabase, LinkingToAnExistingIcon) {
    // Holding the whole answer in an optional that is reset before each call means an answer left
    // from an earlier link can't satisfy a later check.
    std::optional<std::pair<bool, OptionalString>> out;
    auto linkExisting = [&](const std::string& page, const std::string& icon) {
        out.reset();
        store->linkPageURLString(page, icon, [&](bool ok, OptionalString orphan) { out.emplace(ok, orphan); });
        scheduler.runUntilIdle();
    };
    // This call links to an icon already in the table and does not create one. With no such icon
    // it answers false, and the page must not be inserted either, or it would point at nothing.
    linkExisting("https://e.test/", "https://e.test/none.ico");
    EXPECT_EQ(out, (std::pair<bool, OptionalString>{false, std::nullopt}));
    EXPECT_TRUE(column("SELECT url FROM page_url").empty());

    // The icon gets its row through another page first. The new page can then be linked to it,
    // even though that very pair has just been rejected.
    const auto icon = link("https://e.test/home", "https://e.test/icon.png").first;
    rejectPair("https://e.test/new", "https://e.test/icon.png");
    linkExisting("https://e.test/new", "https://e.test/icon.png");
    EXPECT_EQ(out, (std::pair<bool, OptionalString>{true, std::nullopt}));
    EXPECT_EQ(infoForPage("https://e.test/new")->UUIDString(), icon.UUIDString());
    EXPECT_EQ(column("SELECT COUNT(*) FROM rejected_resources"), std::vector<std::string>{"1"})
        << "a page without an icon keeps its rejections";

    // The solo page brings an icon of its own. Moving it to the shared one leaves solo.ico without
    // pages, so its UUID comes back as the unused icon.
    const auto other = link("https://e.test/solo", "https://e.test/solo.ico").first;
    linkExisting("https://e.test/solo", "https://e.test/icon.png");
    EXPECT_EQ(out, (std::pair<bool, OptionalString>{true, other.UUIDString()}));
}

TEST_F(FaviconDatabase, RemovingManyPagesBatchesAndReportsOnlyUnusedIcons) {
    std::set<std::string> pages;
    store->databaseQueue()->async([&] {
        // All the rows go in within one transaction, which spares a commit for each of the 1200
        // inserts. Returning true is what asks for the commit.
        store->database()->tryToPerformTransactionInBlock([&] {
            // Pages alternate between the two icons, 600 each. The extra keep.test page also uses
            // ODD and is not in the set to remove, so after the removal ODD has one page left and
            // EVEN has none.
            for (int i = 0; i < 1200; ++i) {
                const auto page = "https://m.test/" + std::to_string(i);
                pages.insert(page);
                _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr,
                                                        "INSERT INTO page_url (url, uuid) VALUES (?, ?)",
                                                        {page, i % 2 ? "ODD" : "EVEN"});
            }
            _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr,
                                                    "INSERT INTO page_url (url, uuid) VALUES ('https://keep.test/', 'ODD')");
            _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr,
                                                    "INSERT INTO icon_info (uuid, url) VALUES ('ODD', 'o'), ('EVEN', 'e')");
            return true;
        });
    });
    scheduler.runUntilIdle();
    std::set<std::string> orphans;
    store->removePageURLStrings(pages, [&](auto result) { orphans = result; });
    scheduler.runUntilIdle();
    // ODD loses 600 pages and must still not be reported. Whether an icon is unused has to be
    // judged by the pages that remain, not by those that were removed.
    EXPECT_EQ(orphans, std::set<std::string>{"EVEN"});
    EXPECT_EQ(column("SELECT url FROM page_url"), std::vector<std::string>{"https://keep.test/"});
    EXPECT_EQ(column("SELECT uuid FROM icon_info"), std::vector<std::string>{"ODD"});

    // Starts with a value so that the final check proves something: it passes only if the callback
    // ran and replaced "unset" with nothing.
    OptionalString single = "unset";
    store->removePageURLString("https://nowhere.test/", [&](OptionalString orphan) { single = orphan; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(single);
}

TEST_F(FaviconDatabase, PrefixesArePatternsNeverQueryText) {
    for (const char* page : {"https://Shop.test/a", "https://shop.test/b", "https://shopXtest/c", "https://s.test/\"x"})
        link(page, "https://shop.test/icon.ico");
    // Results are sorted before comparing, so the tests don't depend on the order in which rows
    // come back.
    std::vector<std::string> found;
    auto search = [&](std::vector<std::string> prefixes) {
        store->fetchPageURLStringsWithPrefixesIn(std::move(prefixes), [&](auto urls) { found = urls; });
        scheduler.runUntilIdle();
        std::sort(found.begin(), found.end());
        return found;
    };
    // Matching ignores ASCII case, so both Shop and shop are found. The shopXtest page stays out
    // because the dot in the prefix stands for itself.
    EXPECT_EQ(search({"https://shop.test/"}), (std::vector<std::string>{"https://Shop.test/a", "https://shop.test/b"}));
    // With the underscore in place of the dot, the two shop.test pages and shopXtest all fit,
    // which makes three.
    EXPECT_EQ(search({"https://shop_test/"}).size(), 3u) << "an underscore matches any one character";
    // A quotation mark in the prefix has to be matched as an ordinary character of the URL,
    // without ending any string in the query.
    EXPECT_EQ(search({"https://s.test/\""}), std::vector<std::string>{"https://s.test/\"x"});
    // If these were pasted into the query they could turn its condition true and return every
    // page. As patterns they match no stored URL, and an empty list likewise finds nothing.
    EXPECT_TRUE(search({"' OR 1=1 --", "\") OR (\"1\"=\"1"}).empty());
    EXPECT_TRUE(search({}).empty());
    EXPECT_EQ(column("SELECT COUNT(*) FROM page_url"), std::vector<std::string>{"4"});
}

TEST_F(FaviconDatabase, EmptyUUIDsAreSkippedAndLinksSurviveARestart) {
    const auto icon = link("https://k.test/", "https://k.test/i.ico").first;
    // The blank row is written by hand, since linking gives a page a real UUID. The list of UUIDs
    // must leave it out, or callers would receive an empty string as an icon's identity.
    store->databaseQueue()->async([&] {
        _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr,
                                                "INSERT INTO page_url (url, uuid) VALUES ('https://blank.test/', '')");
    });
    std::set<std::string> uuids;
    store->fetchAllIconUUIDsWithCompletionHandler([&](auto result) { uuids = result; });
    scheduler.runUntilIdle();
    EXPECT_EQ(uuids, std::set<std::string>{*icon.UUIDString()});

    reopen();
    auto info = infoForPage("https://k.test/");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->UUIDString(), icon.UUIDString());
    EXPECT_EQ(info->iconURLString(), "https://k.test/i.ico");
    OptionalString matchedPage, matchedUUID;
    // The first candidate has no row, so the answer has to come from the second, and the page
    // reported must be the one that matched.
    store->firstIconUUIDMatchingPageURLStringIn({"https://none.test/", "https://k.test/"},
                                                [&](OptionalString page, OptionalString uuid) {
                                                    matchedPage = page;
                                                    matchedUUID = uuid;
                                                });
    scheduler.runUntilIdle();
    EXPECT_EQ(matchedPage, "https://k.test/");
    EXPECT_EQ(matchedUUID, icon.UUIDString());
}

TEST_F(FaviconDatabase, LookupsFollowChangesAndHoldNoReadLockBetweenCalls) {
    link("https://l.test/", "https://l.test/a.ico");
    // One lookup finds a row and the next finds none, so both ways of finishing a kept statement
    // are covered before the other connection tries to write.
    ASSERT_TRUE(infoForPage("https://l.test/"));
    EXPECT_FALSE(infoForPage("https://none.test/"));
    // The lookup statements are kept prepared: a kept statement that was not reset would hold
    // its read transaction, and another connection could neither write nor checkpoint.
    KRTSQLiteDatabase::OpenOptions options;
    // The second connection must join the existing file. Without this, a wrong path could quietly
    // produce a new empty database.
    options.createIfNeeded = false;
    // With no waiting, a lock still held by the store shows up at once as a failed step instead of
    // a delay.
    options.busyTimeout = std::chrono::milliseconds(0);
    auto other = KRTSQLiteDatabase::open(file, options);
    ASSERT_TRUE(other);
    for (const char* step : {"BEGIN IMMEDIATE", "UPDATE icon_info SET width = 48", "COMMIT"})
        EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*other, nullptr, step), 101) << step;  // SQLITE_DONE
    // A truncating checkpoint can't complete while a reader still needs the log. The first column
    // of its row is the busy flag, and 0 means nothing was in the way.
    auto checkpoint = KRTSQLiteDatabaseFetch(*other, "PRAGMA wal_checkpoint(TRUNCATE)");
    auto busy = checkpoint.nextObject();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->intAtIndex(0), 0);
    // The statement is dropped before its connection is closed, because SQLite won't fully close a
    // connection that still has statements.
    checkpoint.statement()->invalidate();
    (*other)->close();
    // The same lookup must now see the other connection's change: width 48 from the update, height
    // 16 from the original link.
    auto info = infoForPage("https://l.test/");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), (outside::imaging::Size{48, 16}));
    EXPECT_EQ(info->pageURLString(), "https://l.test/");
    EXPECT_EQ(info->iconURLString(), "https://l.test/a.ico");
}

}  // namespace

// Writes that the database refuses are reported and answered as before: nothing counts as removed.
TEST_F(FaviconDatabase, RefusedDeletesKeepEveryRowAndReportNoUnusedIcon) {
    const std::string icon = link("https://r.test/a", "https://r.test/icon.ico").first.UUIDString().value_or("");
    link("https://r.test/b", "https://r.test/icon.ico");
    // Every delete fails inside a transaction that does start, as a full disk or a broken page would.
    store->databaseQueue()->async([&] {
        // SQLite fires such a trigger for each row about to be deleted, so beginning a transaction
        // and reading still work, and a delete that matches no row still succeeds. The failure
        // appears midway through a removal.
        for (const char* table : {"page_url", "icon_info", "rejected_resources"})
            _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr,
                                                    std::string("CREATE TRIGGER refuse_") + table + " BEFORE DELETE ON " +
                                                        table + " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                                    {});
    });
    scheduler.runUntilIdle();

    // Wraps four removals with different callbacks in one shape, so that a single loop can check
    // them all.
    struct RefusedCase {
        const char* name;
        std::function<void(std::function<void(std::set<std::string>)>)> remove;
    };
    const std::vector<RefusedCase> cases = {
        {"several pages",
         [&](auto answer) { store->removePageURLStrings({"https://r.test/a", "https://r.test/b"}, answer); }},
        {"one page",
         [&](auto answer) {
             // One optional UUID becomes a set of one or none, to be compared like the answer for
             // several pages.
             store->removePageURLString("https://r.test/a", [answer](OptionalString orphan) {
                 answer(orphan ? std::set<std::string>{*orphan} : std::set<std::string>{});
             });
         }},
        {"one icon", [&](auto answer) { store->removeAllDataForIconUUID(icon, [answer] { answer({}); }); }},
        {"everything", [&](auto answer) { store->removeAllPageURLStringsWithCompletionHandler([answer] { answer({}); }); }},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        // Optional, so that an empty set counts as an answer while silence does not. The removals
        // of one icon and of everything report no UUIDs, so for them this shows just that they
        // finished.
        std::optional<std::set<std::string>> answered;
        refused.remove([&](std::set<std::string> orphans) { answered = orphans; });
        scheduler.runUntilIdle();
        EXPECT_EQ(answered, std::set<std::string>{});
        // Both pages and the icon must survive each case. That also gives the next case the same
        // starting rows, so the order of the cases doesn't matter.
        EXPECT_EQ(column("SELECT url FROM page_url ORDER BY url"),
                  (std::vector<std::string>{"https://r.test/a", "https://r.test/b"}));
        EXPECT_EQ(column("SELECT uuid FROM icon_info"), std::vector<std::string>{icon});
    }
}
