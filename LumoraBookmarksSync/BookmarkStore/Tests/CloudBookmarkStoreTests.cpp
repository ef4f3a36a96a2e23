// The bookmark store's batch writes against an in-process record server whose batch limit is
// four records: batches the server finds too large are halved until they fit, conflicts and
// missing records go through the merge handlers, a merge handler can abandon a batch, and
// transient failures are retried before any of that.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/QSDeviceCircle.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"

using namespace outside::nimbra;
using outside::Error;
using Err = std::optional<Error>;
using Kind = CloudBookmarkStoreMergeKind;

namespace bookmark_store_tests {

// Common shape for the answer of a write that reports saved records, deleted IDs and an error. The
// helpers fill it by position as {s, x, e}, so reordering the fields would silently break or mix
// up those calls.
struct Saved {
    std::vector<QSRecord> records;
    std::vector<QSRecordID> deleted;
    Err error;
    // Collects the record names into a set, which drops order and duplicates. A test that also
    // cares how many records came back, or in which order, has to look at records itself.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& r : records) out.insert(r.recordID().recordName);
        return out;
    }
};

// Every test gets its own directory, database file, server and store, since gtest builds a new
// fixture object for each one. Members are destroyed in reverse order, so home, declared first,
// goes last, after the fixture's own handles to the server whose database file lies in it.
class CloudBookmarkStoreTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    std::shared_ptr<QSContainer> container;
    std::shared_ptr<CloudBookmarkStore> store;
    QSOperationGroup group;

    // Runs before each test body. An ASSERT that fails here makes gtest skip the body, so the
    // tests can use server, container and store without checking them again.
    void SetUp() override {
        group.name = "CloudBookmarks.test";
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        ServerLimits limits;
        // A limit this small lets a handful of records cross it. The expected splits in the tests
        // are worked out from four: ten records need two levels of halving, and six with an extra
        // record in each half just fit after one.
        limits.maximumRecordsPerBatch = 4;
        server = NimbraServer::make(*storage, limits);
        container = device("A");
        store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container);
        // The hook is asked here and not in a constructor, because a virtual call made from the
        // base constructor would not reach the override in the derived fixture.
        if (!startsWithoutZone()) {
            ASSERT_FALSE(prepare(*store));
        }
    }
    // Derived fixtures return true when a test has to see the zone being made. The store then
    // exists but nothing has been prepared, so no zone and no key are there at the start.
    virtual bool startsWithoutZone() const { return false; }

    // Registers one more device of the account "alice" and returns a container that speaks for it.
    // Calling it with another name gives a second device of the same user, which is how the tests
    // get a store whose copies and caches are separate from the first one's.
    std::shared_ptr<QSContainer> device(const std::string& name) {
        return deviceOn(makeInProcessTransport(server, *server->provisionDevice("alice", name)), name);
    }
    // Kept apart from device() so that a test can wrap the transport before the container is built
    // on it. The name goes into the cache directory, so two devices in one test do not share a
    // directory: "A" uses assets-A and "B" uses assets-B.
    std::shared_ptr<QSContainer> deviceOn(std::shared_ptr<NimbraTransport> transport, const std::string& name) {
        QSContainerOptions options;
        options.assetCacheDirectory = home / ("assets-" + name);
        return QSContainer::make("com.zantic.Lumora.Bookmarks", std::move(transport), options);
    }
    // Turns the asynchronous preparation into a blocking call that returns its error, or nullopt
    // on success. The lambda refers to a local promise, which is sound because get() does not
    // return before the completion has run. It relies on one completion per call: a promise can
    // take a value only once.
    static Err prepare(CloudBookmarkStore& s, bool createIfNeeded = true) {
        std::promise<Err> done;
        s.setUpBookmarksRecordZoneCreatingIfNeeded(createIfNeeded, std::nullopt, [&](Err e) { done.set_value(e); });
        return done.get_future().get();
    }

    // Builds a fresh record without a change tag. Saving it under a name the server already holds
    // is therefore a conflict, which the merge tests use on purpose. The type "Bookmark" is not
    // one the item configurations know, so fetches that filter by configuration leave these
    // records out; tests that need them passed on use "BookmarkLeaf".
    QSRecord bookmark(const std::string& name, const std::string& title = "t") {
        QSRecord r("Bookmark", QSRecordID(name, store->bookmarksRecordZoneID()));
        r.setObject("Title", QSRecordValue(title));
        return r;
    }
    // Names run from prefix0 to prefix(n-1), so bookmarks(3, "C") gives C0, C1 and C2. Different
    // prefixes keep the batches of one test from conflicting with each other.
    std::vector<QSRecord> bookmarks(int n, const std::string& prefix) {
        std::vector<QSRecord> out;
        for (int i = 0; i < n; ++i) out.push_back(bookmark(prefix + std::to_string(i)));
        return out;
    }

    // Blocking form of the record batch save, the write in which one failing record takes its
    // batchmates with it. It goes through the fixture's current store, so a test that replaces
    // store also redirects this helper. Without a merge handler nothing can resolve a conflict.
    Saved saveBatch(std::vector<QSRecord> records, CloudBookmarkStore::BatchMergeHandler merge = nullptr) {
        std::promise<Saved> done;
        store->saveBookmarksRecordBatch(std::move(records), group, std::nullopt, std::move(merge),
                                        [&](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) { done.set_value({s, x, e}); });
        return done.get_future().get();
    }
    // Blocking form of the modify request, which can save and delete in one call and is not
    // atomic: records that are fine are saved even when another one conflicts. It uses the current
    // container's private database, so a test that swaps the store for one on another device has
    // to swap container as well.
    Saved modify(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, CloudBookmarkStore::FullMergeHandler merge = nullptr) {
        std::promise<Saved> done;
        store->modifyRecords(std::move(records), std::move(deletions), container->privateCloudDatabase(), group, std::move(merge),
                             [&](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) { done.set_value({s, x, e}); });
        return done.get_future().get();
    }
};

TEST_F(CloudBookmarkStoreTest, BatchesTooLargeForTheServerAreHalvedUntilTheyFit) {
    // Ten records against a limit of four: 5 + 5, then 2 + 3 and 2 + 3.
    auto ten = saveBatch(bookmarks(10, "B"));
    ASSERT_FALSE(ten.error) << ten.error->debugDescription();
    // Both counts are needed. Ten records could include one twice and miss another after the
    // halves are put together; ten distinct names rule that out.
    EXPECT_EQ(ten.records.size(), 10u);
    EXPECT_EQ(ten.names().size(), 10u);

    // One refusal of three records: a round of one, then one of two, in order.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::LimitExceeded), std::nullopt, 1});
    // The injected fault names an operation, an error code, an optional retry delay and the number
    // of requests it hits. Three records would fit the limit of four, so here the split comes from
    // the fault alone and not from the batch size.
    auto three = saveBatch(bookmarks(3, "C"));
    ASSERT_FALSE(three.error) << three.error->debugDescription();
    // The size is asserted first because the next line indexes the vector. C0 in front shows that
    // the halves are sent in order and that their results are appended in that order.
    ASSERT_EQ(three.records.size(), 3u);
    EXPECT_EQ(three.records[0].recordID().recordName, "C0");

    // The smallest batch refused: the error, nothing saved, no endless halving.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::LimitExceeded), std::nullopt, 100});
    // One record cannot be halved any further. The fault is set for a hundred requests so that it
    // cannot run out during the call; with a count of one, a store that simply tried again would
    // succeed and hide the difference.
    auto one = saveBatch(bookmarks(1, "D"));
    // Most of the hundred refusals are still pending at this point. Left in place they would hit
    // the deletions below, which use the same "records/modify" operation.
    server->clearFaults();
    ASSERT_TRUE(one.error);
    EXPECT_TRUE(QSErrorIs(*one.error, QSErrorCode::LimitExceeded));
    EXPECT_TRUE(one.records.empty());

    // Ten deletions and no records: 5 + 5, and further down; all of them deleted.
    std::vector<QSRecordID> ids;
    for (const auto& r : ten.records) ids.push_back(r.recordID());
    auto deleted = modify({}, ids);
    ASSERT_FALSE(deleted.error) << deleted.error->debugDescription();
    // Compared as sets because this checks that nothing was lost between the halves, not the order
    // in which the deletions were reported.
    EXPECT_EQ(std::set<QSRecordID>(deleted.deleted.begin(), deleted.deleted.end()), std::set<QSRecordID>(ids.begin(), ids.end()));

    // A deletion of what is gone already counts as done.
    auto again = modify({}, {ids[0]});
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.deleted, std::vector<QSRecordID>{ids[0]});
}

TEST_F(CloudBookmarkStoreTest, ConflictsAreMergedAndTheBatchmatesOfAConflictAreKept) {
    // Puts a first copy of X on the server. Without it the save of "new" below would be an
    // ordinary first save and the handler would never be called.
    auto first = saveBatch({bookmark("X", "old")});
    ASSERT_FALSE(first.error);
    // A stale copy (no change tag) conflicts; the two new records fail only with it (22).
    int merges = 0;
    // Inside the handler, server is the record the server holds and hides the fixture's member of
    // the same name. The handler returns the record to send in the next round, or nullopt to leave
    // this record out of it.
    auto merge = [&](const QSRecord& mine, const std::optional<QSRecord>& server, Kind kind) -> std::optional<QSRecord> {
        ++merges;
        EXPECT_EQ(kind, Kind::CloudBookmarkStoreMergeKindServerRecordChanged);
        if (!server) return std::nullopt;
        // The merge starts from the server's record and takes over only the values of the local
        // one. That way the result carries the server's change tag and the next round is accepted.
        // Returning mine with its own missing tag would conflict again, as the test with the stale
        // handler shows.
        QSRecord merged = *server;
        merged.values() = mine.values();
        return merged;
    };
    auto second = saveBatch({bookmark("X", "new"), bookmark("Y"), bookmark("Z")}, merge);
    ASSERT_FALSE(second.error) << second.error->debugDescription();
    // Y and Z failed in the first round too, but only because the batch is all or nothing. A
    // single call shows that they were sent again as they were and were not handed to the handler
    // as conflicts.
    EXPECT_EQ(merges, 1);
    EXPECT_EQ(second.names(), (std::set<std::string>{"X", "Y", "Z"}));

    // A merge handler that has nothing to save still lets the rest of the batch through.
    auto third = saveBatch({bookmark("X", "stale again"), bookmark("W")},
                           [](const QSRecord&, const std::optional<QSRecord>&, Kind) { return std::optional<QSRecord>(); });
    ASSERT_FALSE(third.error) << third.error->debugDescription();
    // X is dropped because its handler returned nullopt, and W goes out alone in the next round.
    // The result names what was saved, so X is absent although the request as a whole succeeded.
    EXPECT_EQ(third.names(), std::set<std::string>{"W"});
}

TEST_F(CloudBookmarkStoreTest, AServerThatKeepsAnsweringChangedEndsTheRequestWithAFailure) {
    ASSERT_FALSE(saveBatch({bookmark("K", "server")}).error);
    // The handler answers the stale record again and again: every round conflicts once more.
    for (bool atomic : {true, false}) {
        int merges = 0;
        auto stale = bookmark("K", "mine");
        Saved saved;
        if (atomic) {
            saved = saveBatch({stale}, [&](const QSRecord& mine, const std::optional<QSRecord>&, Kind) {
                ++merges;
                // Handing back the same record without a change tag means the next round meets the
                // same conflict. Nothing but the store's own limit can end this.
                return std::optional<QSRecord>(mine);
            });
        } else {
            saved = modify({stale}, {}, [&](const QSRecord& mine, const std::optional<QSRecord>&, Kind, bool&) {
                ++merges;
                return std::optional<QSRecord>(mine);
            });
        }
        ASSERT_TRUE(saved.error) << "atomic " << atomic;
        // Either form is accepted: the error of the conflicting record itself, or a partial
        // failure that wraps it.
        EXPECT_TRUE(QSErrorIs(*saved.error, QSErrorCode::ServerRecordChanged) || QSErrorIs(*saved.error, QSErrorCode::PartialFailure))
            << saved.error->debugDescription();
        // The handler runs after the first attempt and again after each permitted repeat, hence
        // one call more than the number of rounds. If the constant were 3, the handler would be
        // called four times before the request gives up. A change to how rounds are counted shows
        // up here.
        EXPECT_EQ(merges, CloudBookmarkStore::kMaximumMergeRounds + 1) << "atomic " << atomic;
        EXPECT_TRUE(saved.records.empty());
    }
}

TEST_F(CloudBookmarkStoreTest, AModifyRequestMergesAndCanBeAbandoned) {
    ASSERT_FALSE(saveBatch({bookmark("P", "server")}).error);
    // One row per way the handler can steer the request. saved lists the names the completion must
    // report, and failed says whether an error must come with them.
    struct Case {
        const char* what;
        bool keepGoing;
        std::set<std::string> saved;
        bool failed;
    };
    const Case cases[] = {
        {"merged and sent again with the new record", true, {"P", "Q1"}, false},
        {"abandoned: the batch ends with what this round saved", false, {"Q2"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Kind> kinds;
        auto merge = [&](const QSRecord& mine, const std::optional<QSRecord>& server, Kind kind, bool& shouldContinue) -> std::optional<QSRecord> {
            kinds.push_back(kind);
            // The flag is an output of the handler. Setting it to false ends the request after the
            // current round, and the record returned below is then not sent, even though the merge
            // itself worked.
            shouldContinue = c.keepGoing;
            if (!server) return std::nullopt;
            QSRecord merged = *server;
            merged.values() = mine.values();
            return merged;
        };
        // Not atomic: the new record is saved in the first round whatever happens to P.
        const std::string fresh = c.keepGoing ? "Q1" : "Q2";
        auto result = modify({bookmark("P", "stale"), bookmark(fresh)}, {}, merge);
        // Exactly one conflict in either pass. When the merge is sent again it is accepted, so the
        // handler is not asked twice; when the request is abandoned there is no further round to
        // ask about.
        EXPECT_EQ(kinds, std::vector<Kind>{Kind::CloudBookmarkStoreMergeKindServerRecordChanged});
        // In the first pass Q1 is saved in round one and the merged P in round two, giving {P,
        // Q1}. In the second pass round one saves Q2 and the request stops there, so P is left out
        // and the error is set.
        EXPECT_EQ(result.names(), c.saved);
        EXPECT_EQ(result.error.has_value(), c.failed);
    }
}

TEST_F(CloudBookmarkStoreTest, TransientFailuresAreRetriedAndOwnMissingZoneEndsTheBatch) {
    // The third value is the delay the server asks for before a retry, in seconds. It is kept
    // short so that the test does not wait long, and the count of one lets the retry through.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.02, 1});
    auto busy = saveBatch(bookmarks(2, "R"));
    // The streamed text is evaluated only when the expectation fails, which is exactly when there
    // is an error to dereference. The same holds for the other assertions that print an error this
    // way.
    EXPECT_FALSE(busy.error) << busy.error->debugDescription();
    EXPECT_EQ(busy.records.size(), 2u);

    // The zone really exists; the fault only makes the server claim otherwise once. Were this
    // error retried like the one above, the second attempt would succeed, so an error in the
    // answer proves that the batch ended at once.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ZoneNotFound), std::nullopt, 1});
    auto gone = saveBatch(bookmarks(2, "S"));
    server->clearFaults();
    ASSERT_TRUE(gone.error);
    EXPECT_TRUE(store->_isUnrecoverableSkyledgerWriteError(*gone.error));
}

TEST_F(CloudBookmarkStoreTest, SingleRecordsAreReadWrittenAndDeleted) {
    auto database = container->privateCloudDatabase();
    // Save-or-load: the first save is kept; a second device's record of the same name is not
    // saved, the server's comes back instead.
    auto saveOrLoad = [&](QSRecord record) {
        std::promise<std::tuple<std::optional<QSRecord>, bool, Err>> done;
        store->saveOrLoadRecord(std::move(record), database, std::nullopt,
                                [&](std::optional<QSRecord> r, bool saved, Err e) { done.set_value({r, saved, e}); });
        return done.get_future().get();
    };
    auto [first, firstSaved, firstError] = saveOrLoad(bookmark("Only", "first"));
    ASSERT_FALSE(firstError);
    EXPECT_TRUE(firstSaved);
    auto [second, secondSaved, secondError] = saveOrLoad(bookmark("Only", "second"));
    ASSERT_FALSE(secondError);
    // Losing to an existing record is not an error. The caller tells the two outcomes apart by the
    // flag alone, and the record handed back then holds the server's values, which the title check
    // below confirms.
    EXPECT_FALSE(secondSaved);
    ASSERT_TRUE(second);
    // The fallback to an empty string makes a title of another type a failed comparison instead of
    // a null dereference.
    EXPECT_EQ(second->objectForKey("Title")->asString() ? *second->objectForKey("Title")->asString() : "", "first");

    // Reads: a missing record answers its own error, not the partial failure around it.
    std::promise<std::pair<std::optional<QSRecord>, Err>> missing;
    // Asks for a name that was never saved, in a zone that does exist, so the only thing that can
    // go wrong is the record itself.
    store->fetchRecordWithID(QSRecordID("Nowhere", store->bookmarksRecordZoneID()), database, std::nullopt,
                             [&](std::optional<QSRecord> r, std::optional<QSRecordID>, Err e) { missing.set_value({r, e}); });
    auto [none, noneError] = missing.get_future().get();
    EXPECT_FALSE(none);
    ASSERT_TRUE(noneError);
    EXPECT_TRUE(QSErrorIs(*noneError, QSErrorCode::UnknownItem)) << noneError->debugDescription();
    std::promise<std::map<std::string, QSRecord>> byName;
    store->fetchBookmarkRecordsWithNames({"Only", "Nowhere"}, [&](std::map<std::string, QSRecord> m, Err) { byName.set_value(m); });
    auto names = byName.get_future().get();
    // A name without a record is simply absent from the map. Callers have to look names up and
    // cannot expect one entry for each name they asked for.
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.count("Only"));

    // Deletes succeed exactly when the server reports what it deleted.
    auto remove = [&](QSRecordID id) {
        std::promise<std::pair<std::optional<QSRecordID>, Err>> done;
        store->deleteRecordWithID(std::move(id), database, std::nullopt, [&](std::optional<QSRecordID> d, Err e) { done.set_value({d, e}); });
        return done.get_future().get();
    };
    auto [deleted, deleteError] = remove(QSRecordID("Only", store->bookmarksRecordZoneID()));
    EXPECT_FALSE(deleteError);
    EXPECT_EQ(deleted, QSRecordID("Only", store->bookmarksRecordZoneID()));
    // One fault is enough because this error is not retried. If it were, the second request would
    // reach the server and the deletion would go through.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
    auto [refused, refusedError] = remove(QSRecordID("Other", store->bookmarksRecordZoneID()));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refusedError && QSErrorIs(*refusedError, QSErrorCode::NotAuthenticated));

    // Two new records for the batch deletion, since "Only" has already been deleted above.
    ASSERT_FALSE(saveBatch(bookmarks(2, "T")).error);
    std::promise<Saved> batch;
    store->deleteBookmarksRecordBatch({QSRecordID("T0", store->bookmarksRecordZoneID()), QSRecordID("T1", store->bookmarksRecordZoneID())},
                                      std::nullopt, outside::Data{1},
                                      [&](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) { batch.set_value({s, x, e}); });
    auto batchDeleted = batch.get_future().get();
    EXPECT_FALSE(batchDeleted.error);
    EXPECT_EQ(batchDeleted.deleted.size(), 2u);
}

TEST_F(CloudBookmarkStoreTest, ZoneChangesComeSinceATokenAndAnExpiredTokenIsTheCallersToHandle) {
    // Everything one change fetch reported. completions counts the calls of the final handler so
    // that a test can show it ran once even when the fetch failed.
    struct Fetched {
        std::vector<std::string> changed, deleted;
        std::optional<QSServerChangeToken> token;
        Err error;
        int completions = 0;
    };
    auto fetch = [&](std::optional<QSServerChangeToken> token) {
        // Held by a shared pointer that the handlers copy, so they share one result object with
        // the caller and it stays alive as long as any of them does.
        auto out = std::make_shared<Fetched>();
        std::promise<void> done;
        store->fetchBookmarksRecordChangesSinceServerChangeToken(
            token, group,
            [out](const QSRecord& r) { out->changed.push_back(r.recordID().recordName); },
            [out](const QSRecordID& id) { out->deleted.push_back(id.recordName); },
            [out, &done](std::optional<QSServerChangeToken> t, std::optional<outside::Data>, Err e) {
                out->token = t;
                out->error = e;
                // The promise is set on the first completion only. A second one would still be
                // counted, and would be caught by the check on completions instead of throwing
                // from set_value.
                if (++out->completions == 1) done.set_value();
            });
        done.get_future().wait();
        return out;
    };
    // Only what an item configuration parses is passed on: not a record of a type no
    // configuration knows, nor the zone's "EncryptionInfo".
    auto leaf = [&](const std::string& name) {
        QSRecord r("BookmarkLeaf", QSRecordID(name, store->bookmarksRecordZoneID()));
        r.setObject("Title", QSRecordValue(std::string("t")));
        return r;
    };
    ASSERT_FALSE(saveBatch({leaf("F0"), leaf("F1"), leaf("F2"), bookmark("Unknown")}).error);
    auto all = fetch(std::nullopt);
    ASSERT_FALSE(all->error);
    // Four records were saved and the zone also holds its key record, yet three names arrive. The
    // record of type "Bookmark" and "EncryptionInfo" are both filtered out.
    EXPECT_EQ(all->changed, (std::vector<std::string>{"F0", "F1", "F2"}));
    ASSERT_TRUE(all->token);

    // One new known record, one of the unknown type and one deletion, all after the token was
    // taken. The next fetch has to report F3 and F0 and stay silent about the other.
    ASSERT_FALSE(modify({leaf("F3"), bookmark("Unknown", "changed")}, {QSRecordID("F0", store->bookmarksRecordZoneID())}).error);
    auto since = fetch(all->token);
    ASSERT_FALSE(since->error);
    EXPECT_EQ(since->changed, std::vector<std::string>{"F3"});
    EXPECT_EQ(since->deleted, std::vector<std::string>{"F0"});

    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ChangeTokenExpired), std::nullopt, 1});
    auto expired = fetch(since->token);
    ASSERT_TRUE(expired->error);
    EXPECT_TRUE(QSErrorIs(*expired->error, QSErrorCode::ChangeTokenExpired));
    // There is no new token beside the error, and no record was delivered. The store does not
    // start over from the beginning by itself; that decision is left to the caller, as is dropping
    // the old token.
    EXPECT_FALSE(expired->token);
    EXPECT_TRUE(expired->changed.empty());
    EXPECT_EQ(expired->completions, 1);
}

TEST_F(CloudBookmarkStoreTest, WritesRunInTheOrderTheyWereQueued) {
    // A save and then a deletion of the same record, queued back to back: the deletion must
    // not overtake the save, or the record would survive.
    std::vector<std::future<Err>> finished;
    std::vector<std::shared_ptr<std::promise<Err>>> promises;
    // The loop does not wait between its calls, so up to twelve writes are outstanding together
    // and each deletion is queued while its save may not have been sent yet.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "O" + std::to_string(i);
        // The promises live on the heap and the completions own a share of them, because these
        // loop variables are gone long before the answers arrive.
        auto saved = std::make_shared<std::promise<Err>>();
        auto deleted = std::make_shared<std::promise<Err>>();
        finished.push_back(saved->get_future());
        finished.push_back(deleted->get_future());
        promises.push_back(saved);
        promises.push_back(deleted);
        store->modifyRecords({bookmark(name)}, {}, container->privateCloudDatabase(), group, nullptr,
                             [saved](auto, auto, Err e) { saved->set_value(e); });
        store->deleteRecordsWithIDs({QSRecordID(name, store->bookmarksRecordZoneID())}, container->privateCloudDatabase(), std::nullopt,
                                    [deleted](auto, Err e) { deleted->set_value(e); });
    }
    // This alone does not prove the order. Deleting a record that is not there counts as done, so
    // a deletion that overtook its save would report no error either. The read below is what would
    // show the surviving record.
    for (auto& f : finished) EXPECT_FALSE(f.get());
    std::promise<std::map<std::string, QSRecord>> left;
    store->fetchBookmarkRecordsWithNames({"O0", "O1", "O2", "O3", "O4", "O5"}, [&](std::map<std::string, QSRecord> m, Err) { left.set_value(m); });
    EXPECT_TRUE(left.get_future().get().empty());
}

TEST_F(CloudBookmarkStoreTest, DeletingRecordsLogsTheIdentifiersItDeletedOrFailedToDelete) {
    ASSERT_FALSE(saveBatch({bookmark("L0"), bookmark("L1")}).error);
    // Collected by the log sink and read by the test. The mutex is there because store work can
    // log from another thread than the one running the test.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    auto lines = std::make_shared<Lines>();
    // The filter text is a part shared by the success line and the failure line, so both are kept
    // in the order they were logged and everything else is ignored. The sink holds its own share
    // of the list.
    outside::log::setSinkForTesting([lines](const outside::log::Record& record) {
        if (record.message.find("delete records with IDs") == std::string::npos) return;
        std::lock_guard lock(lines->mutex);
        lines->messages.push_back(record.message);
    });
    // Removes the sink when the test ends, also when an ASSERT returns early. A sink left
    // installed would go on receiving the log lines of later tests.
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;
    const std::vector<QSRecordID> ids{QSRecordID("L0", store->bookmarksRecordZoneID()), QSRecordID("L1", store->bookmarksRecordZoneID())};
    auto remove = [&] {
        std::promise<std::pair<std::vector<QSRecordID>, Err>> done;
        store->deleteRecordsWithIDs(ids, container->privateCloudDatabase(), group,
                                    [&](std::vector<QSRecordID> deleted, Err e) { done.set_value({std::move(deleted), e}); });
        return done.get_future().get();
    };
    auto deleted = remove();
    ASSERT_FALSE(deleted.second);
    // The IDs come back in the order they were requested, and the log line below lists them in the
    // same order, joined by a comma and a space.
    EXPECT_EQ(deleted.first, ids);

    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
    auto refused = remove();
    ASSERT_TRUE(refused.second);
    EXPECT_TRUE(refused.first.empty());

    std::lock_guard lock(lines->mutex);
    const std::string both = ids[0].description() + ", " + ids[1].description();
    // Exactly one line per call. The size is asserted before the two lines are indexed.
    ASSERT_EQ(lines->messages.size(), 2u);
    EXPECT_EQ(lines->messages[0], "Did successfully delete records with IDs " + both);
    // rfind with position 0 can match only at the start, so this checks the prefix. The error text
    // after it is left open because its wording is not part of what is tested.
    EXPECT_EQ(lines->messages[1].rfind("Failed to delete records with IDs " + both + ", error: ", 0), 0u) << lines->messages[1];
}

// A write request holds its store weakly: a store released while the server's answer (here
// a transient failure and its retry-after) is still to come bails out, logging so, and answers
// with nothing saved, nothing deleted and no error. The same for each write that runs rounds.
TEST_F(CloudBookmarkStoreTest, AWriteWhoseStoreIsReleasedMeanwhileBailsOutWithNothing) {
    ASSERT_FALSE(saveBatch({bookmark("G0")}).error);
    const auto zone = store->bookmarksRecordZoneID();
    using Start = std::function<void(CloudBookmarkStore&, CloudBookmarkStore::SaveCompletion)>;
    // Each row starts one kind of write on the store it is given and passes on the completion. The
    // writes use that parameter and not the fixture's store, since the fixture's store stays alive
    // and would never bail out.
    const struct {
        const char* write;
        Start start;
    } cases[] = {
        {"record batch", [&](CloudBookmarkStore& s, auto done) { s.saveBookmarksRecordBatch({bookmark("G1")}, group, std::nullopt, nullptr, done); }},
        {"modify", [&](CloudBookmarkStore& s, auto done) { s.modifyRecords({bookmark("G2")}, {}, container->privateCloudDatabase(), group, nullptr, done); }},
        {"delete batch", [&](CloudBookmarkStore& s, auto done) { s.deleteBookmarksRecordBatch({QSRecordID("G0", zone)}, group, std::nullopt, done); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        struct Lines {
            std::mutex mutex;
            int bailedOut = 0;
        };
        auto lines = std::make_shared<Lines>();
        outside::log::setSinkForTesting([lines](const outside::log::Record& record) {
            // Compared as a whole message, so any change to the wording makes the count below
            // zero.
            if (record.message != "Bailing out from saving record batch due to deallocation") return;
            std::lock_guard lock(lines->mutex);
            ++lines->bailedOut;
        });
        struct Unset {
            ~Unset() { outside::log::setSinkForTesting(nullptr); }
        } unset;
        // The first request is refused with a delay of 0.3 seconds. That is the window in which
        // the store is released below: the answer then arrives, or the retry falls due, with no
        // store left to carry on.
        server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.3, 1});
        // A store of its own for each row, on the container that already has the zone. The
        // fixture's store has to survive for the next row and for the final read.
        auto released = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container);
        std::weak_ptr<CloudBookmarkStore> gone = released;
        std::promise<Saved> done;
        c.start(*released, [&](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) { done.set_value({s, x, e}); });
        // Drops the only strong reference the test holds. If the pending write kept one of its
        // own, the weak pointer would not have expired below and the write would run to its end.
        released.reset();
        auto answer = done.get_future().get();
        server->clearFaults();
        EXPECT_TRUE(gone.expired());
        EXPECT_TRUE(answer.records.empty());
        EXPECT_TRUE(answer.deleted.empty());
        // No error here does not mean success. A caller that needs to know whether its records
        // were written has to look at the saved and deleted lists, which are both empty.
        EXPECT_FALSE(answer.error);
        std::lock_guard lock(lines->mutex);
        // Exactly one line for each released store, so the write gives up once and does not report
        // it again for every step it skips.
        EXPECT_EQ(lines->bailedOut, 1);
    }
    // Nothing was written: the released stores never sent their requests again.
    std::promise<std::map<std::string, QSRecord>> left;
    store->fetchBookmarkRecordsWithNames({"G0", "G1", "G2"}, [&](std::map<std::string, QSRecord> m, Err) { left.set_value(m); });
    auto names = left.get_future().get();
    // G0 covers the deletion row and the two other names cover the saving rows. One entry means
    // that G0 was not deleted and that neither G1 nor G2 was written.
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.count("G0"));
}

// The errors the store's writes, its save-or-load and its migration state read hand back carry
// the shared library's privacy-preserving details (with the record they concern, where they
// concern one); a plain deletion hands the server's error back as it is.
TEST_F(CloudBookmarkStoreTest, HandedBackErrorsCarryTheirPrivacyPreservingDetails) {
    const auto zone = store->bookmarksRecordZoneID();
    const auto database = container->privateCloudDatabase();
    using Run = std::function<Err()>;
    // Builds a completion that keeps only the error and stores it in the given promise. It suits
    // the three writes that share the record list, ID list and error signature.
    auto saved = [](std::promise<Err>& p) { return [&p](std::vector<QSRecord>, std::vector<QSRecordID>, Err e) { p.set_value(e); }; };
    // One row per operation: what it is called, which server request must fail for it, how to run
    // it, and which details its error must carry.
    const struct {
        const char* operation;
        const char* fault;
        Run run;
        std::optional<std::string> item;  // none: no details at all
        bool detailed;
    } cases[] = {
        {"record batch", "records/modify", [&] {
             std::promise<Err> p;
             store->saveBookmarksRecordBatch({bookmark("V0")}, group, std::nullopt, nullptr, saved(p));
             return p.get_future().get();
         }, std::nullopt, true},
        {"modify", "records/modify", [&] {
             std::promise<Err> p;
             store->modifyRecords({bookmark("V1")}, {}, database, group, nullptr, saved(p));
             return p.get_future().get();
         }, std::nullopt, true},
        {"delete batch", "records/modify", [&] {
             std::promise<Err> p;
             store->deleteBookmarksRecordBatch({QSRecordID("V2", zone)}, group, std::nullopt, saved(p));
             return p.get_future().get();
         }, std::nullopt, true},
        {"save or load", "records/modify", [&] {
             std::promise<Err> p;
             store->saveOrLoadRecord(bookmark("V3"), database, std::nullopt, [&](std::optional<QSRecord>, bool, Err e) { p.set_value(e); });
             // A save-or-load concerns one record, so its error names that record. The expected
             // text is the full description of the ID, zone included, and not just the record
             // name.
             return p.get_future().get();
         }, QSRecordID("V3", zone).description(), true},
        {"migration state read", "records/fetch", [&] {
             std::promise<Err> p;
             store->fetchRemoteMigrationInfoInOperationGroup(group, [&](auto, Err e) { p.set_value(e); });
             return p.get_future().get();
         }, QSRecordID("MigrationState", zone).description(), true},
        {"plain delete", "records/modify", [&] {
             std::promise<Err> p;
             store->deleteRecordsWithIDs({QSRecordID("V4", zone)}, database, group, [&](auto, Err e) { p.set_value(e); });
             return p.get_future().get();
         }, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        server->injectFault({c.fault, static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
        auto error = c.run();
        server->clearFaults();
        ASSERT_TRUE(error);
        // The added details must not replace or hide the error itself; its code is still the one
        // the server answered with.
        EXPECT_TRUE(QSErrorIs(*error, QSErrorCode::NotAuthenticated)) << error->debugDescription();
        const auto& info = error->userInfo;
        auto description = info.find(KRTSkyledgerPrivacyPreservingDescriptionKey);
        auto item = info.find(KRTSkyledgerPrivacyPreservingItemIDKey);
        // Neither key may be present for the plain deletion. This pins down that it passes the
        // error on untouched, so adding details there would be a visible change for its callers.
        if (!c.detailed) {
            EXPECT_EQ(description, info.end());
            EXPECT_EQ(item, info.end());
            continue;
        }
        ASSERT_NE(description, info.end());
        ASSERT_TRUE(description->second.asString());
        // Computed again from the error that was handed back, so the test follows the library's
        // wording and does not fix a text of its own.
        EXPECT_EQ(*description->second.asString(), lumora_privacyPreservingDescription(*error));
        if (c.item) {
            ASSERT_NE(item, info.end());
            ASSERT_TRUE(item->second.asString());
            EXPECT_EQ(*item->second.asString(), *c.item);
        } else {
            // A batch may hold many records, so no single one is named, even though these batches
            // happen to contain one.
            EXPECT_EQ(item, info.end());
        }
    }
}

// The user's identity: the account's user record in the default zone, read once and then
// answered from the cache; a device the server does not know has none.
TEST_F(CloudBookmarkStoreTest, TheUserIdentityIsReadOnceAndThenCached) {
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto lines = std::make_shared<Lines>();
    outside::log::setSinkForTesting([lines](const outside::log::Record& record) {
        // Both spellings are needed to catch lines that start with "User" as well as those that
        // use the word later on. Any other line with the word would be caught too and would break
        // the exact list below.
        if (record.message.find("user") == std::string::npos && record.message.find("User") == std::string::npos) return;
        std::lock_guard lock(lines->mutex);
        lines->lines.push_back(record.message);
    });
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;
    // Takes the store as a parameter because the test asks three different ones: the fixture's,
    // another device's and one the server does not know.
    auto identity = [](CloudBookmarkStore& s) {
        std::promise<std::pair<std::optional<QSRecordID>, Err>> done;
        s.fetchUserIdentityInOperationGroup(std::nullopt, [&](std::optional<QSRecordID> id, Err e) { done.set_value({id, e}); });
        return done.get_future().get();
    };
    auto [first, firstError] = identity(*store);
    ASSERT_FALSE(firstError) << firstError->debugDescription();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->recordName.empty());
    EXPECT_EQ(first->zoneID, QSRecordZoneID(QSRecordZoneDefaultName));
    auto [second, secondError] = identity(*store);
    EXPECT_FALSE(secondError);
    EXPECT_EQ(second, first);
    {
        // The lock ends with this block. The requests further down log through the same sink,
        // which takes the same mutex, so holding it while waiting for them could block the test
        // for good.
        std::lock_guard lock(lines->mutex);
        // The first call logs three lines and the second only two. The absence of another
        // "Attempting" line is the proof that the second answer came without a request.
        EXPECT_EQ(lines->lines, (std::vector<std::string>{"Fetching user identity", "Attempting to fetch user record ID", "Successfully fetched user record ID",
                                                          "Fetching user identity", "Returning cached user identity"}));
    }

    // Another device of the same account is the same user.
    auto other = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, device("B"));
    EXPECT_EQ(identity(*other).first, first);

    // A device the server does not know: no identity, the zone's error.
    QSContainerOptions options;
    options.assetCacheDirectory = home / "assets-stranger";
    // Built directly and not through device(), which would register the device first. The token
    // given here was never issued by the server.
    auto stranger = CloudBookmarkStore::make(
        CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks,
        QSContainer::make("com.zantic.Lumora.Bookmarks", makeInProcessTransport(server, "not-a-device-token"), options));
    auto [none, noneError] = identity(*stranger);
    EXPECT_FALSE(none);
    EXPECT_TRUE(noneError);
}

// Same server and store as the base fixture, but with no zone prepared. Tests that need the zone
// call prepare() themselves, at the point where it matters to them.
class CloudBookmarkStoreZoneTest : public CloudBookmarkStoreTest {
protected:
    bool startsWithoutZone() const override { return true; }
    // What a database-level fetch answered.
    struct DatabaseChanges {
        std::optional<QSServerChangeToken> serverChangeToken;
        std::vector<QSRecordZoneID> changed, deleted, ignored;
        bool moreComing = false;
        Err error;
    };
    // Blocking form of the database-level fetch. The completion sorts zones into three lists, and
    // the aggregate is filled by position, so the order of the fields in DatabaseChanges has to
    // follow the order of the arguments here.
    DatabaseChanges databaseChanges(std::optional<QSServerChangeToken> token, bool fetchAllChanges = true) {
        std::promise<DatabaseChanges> done;
        store->fetchChangesSinceServerChangeToken(token, fetchAllChanges, container->privateCloudDatabase(), std::nullopt,
                                                  [&](std::optional<QSServerChangeToken> next, std::vector<QSRecordZoneID> changed,
                                                      std::vector<QSRecordZoneID> deleted, std::vector<QSRecordZoneID> ignored, bool moreComing,
                                                      Err error) {
                                                      done.set_value({std::move(next), std::move(changed), std::move(deleted), std::move(ignored),
                                                                      moreComing, std::move(error)});
                                                  });
        return done.get_future().get();
    }
};

// The own zone's fetch prepares the zone first: a zone never made is made, and the fetch of
// everything answers with a token and no error.
TEST_F(CloudBookmarkStoreZoneTest, TheOwnZonesFetchMakesAMissingZoneFirst) {
    // Has to exist before the fetch starts, since it can count only what is logged while it is
    // there.
    CapturedLogs logs;
    std::promise<std::pair<std::optional<QSServerChangeToken>, Err>> done;
    // The record handlers are left empty because a zone made a moment ago has no bookmarks to
    // report; the token and the log lines carry the whole result.
    store->fetchBookmarksRecordChangesSinceServerChangeToken(
        std::nullopt, group, [](QSRecord&&) {}, [](const QSRecordID&) {},
        [&](std::optional<QSServerChangeToken> token, std::optional<outside::Data>, Err error) { done.set_value({token, error}); });
    auto [token, error] = done.get_future().get();
    ASSERT_FALSE(error) << error->debugDescription();
    EXPECT_TRUE(token);
    // One line for making the zone and one for the fetch of everything. A second setup line would
    // mean the zone had been made twice for one request.
    EXPECT_EQ(logs.count("CloudBookmarks: Successfully set up new record zone"), 1u);
    EXPECT_EQ(logs.count("CloudBookmarks: Fetching all records."), 1u);
}

TEST_F(CloudBookmarkStoreZoneTest, PreparingMakesTheZoneAndOneKeyThatEveryDeviceShares) {
    // Without creating, a missing zone is the fetch's answer, and nothing is made.
    auto missing = prepare(*store, false);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(lumora_errors::isOrContainsSkyledgerMissingZoneError(*missing)) << missing->debugDescription();
    EXPECT_FALSE(store->bookmarkHashGenerator());

    // Two preparations asked back to back: both hear the failure, the earlier first. They share
    // one zone fetch (and, the zone not being read, one attempt to make it) when the second
    // arrives while the first is out; on a loaded machine the first can finish before the
    // second is asked, so the fault is there for a second round too, and what is left of it is
    // cleared afterwards.
    server->injectFault({"zones/fetch", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 2});
    // Both faults are needed. With only the fetch failing, the store would go on to make the zone
    // and the preparation would succeed, since a zone that cannot be read is made when that is
    // asked for.
    server->injectFault({"zones/modify", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 2});
    std::vector<std::pair<int, Err>> answers;
    std::mutex mutex;
    std::promise<void> both;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop moves on before the answer arrives. It
        // is what lets the test see which of the two requests was answered first.
        store->setUpBookmarksRecordZoneInOperationGroup(std::nullopt, [&, i](Err e) {
            std::lock_guard lock(mutex);
            answers.emplace_back(i, e);
            // Only the second answer sets the promise, so the wait below ends once both are in,
            // whichever thread they came on.
            if (answers.size() == 2) both.set_value();
        });
    }
    both.get_future().wait();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 0);
    for (const auto& [i, e] : answers) EXPECT_TRUE(e && QSErrorIs(*e, QSErrorCode::NotAuthenticated)) << i;
    server->clearFaults();

    // The failed attempts above must leave nothing behind that blocks a later one: with the faults
    // gone the same store prepares normally.
    ASSERT_FALSE(prepare(*store));
    auto key = store->bookmarkHashGenerator();
    ASSERT_TRUE(key);
    // Another device finds the zone and takes its key, not one of its own.
    auto other = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, device("B"));
    ASSERT_FALSE(prepare(*other));
    ASSERT_TRUE(other->bookmarkHashGenerator());
    EXPECT_EQ(other->bookmarkHashGenerator()->keyID(), key->keyID());
    // The ID and the key material are both compared. A second device that generated a key of its
    // own would compute hashes the first device could not match.
    EXPECT_EQ(other->bookmarkHashGenerator()->key(), key->key());

    std::promise<std::int32_t> devices;
    // Only a lower bound is checked, because the devices counted depend on how the server keeps
    // its list.
    other->fetchNumberOfDevicesInSyncCircleWithCompletionHandler([&](std::int32_t n, Err) { devices.set_value(n); });
    EXPECT_GE(devices.get_future().get(), 1);
}

// A zone that could not be read is made when the caller asks for it to be made (saving a zone
// that exists changes nothing); without that the read's error is the answer.
TEST_F(CloudBookmarkStoreZoneTest, AZoneThatCouldNotBeReadIsMadeWhenAskedFor) {
    // The order of the rows matters. The first one must find no zone and leave none behind; the
    // second one makes it.
    const struct {
        bool createIfNeeded;
        bool fails;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.createIfNeeded);
        server->injectFault({"zones/fetch", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
        // A new store for each row, so that no zone or key known from an earlier row can stand in
        // for the failed read.
        auto fresh = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container);
        auto error = prepare(*fresh, c.createIfNeeded);
        server->clearFaults();
        EXPECT_EQ(static_cast<bool>(error), c.fails);
        if (error) EXPECT_TRUE(QSErrorIs(*error, QSErrorCode::NotAuthenticated));
        // The key and the error exclude each other: a preparation that fails leaves no key behind,
        // and one that succeeds always ends with one.
        EXPECT_EQ(static_cast<bool>(fresh->bookmarkHashGenerator()), !c.fails);
    }
}

// The key read on demand: a store that never prepared the zone reads the key the zone holds;
// when the read fails the key known before is the answer, and without one there is none.
TEST_F(CloudBookmarkStoreZoneTest, TheKeyIsReadOnDemandAndFallsBackToTheKnownOne) {
    // Blocking form of the key read. The completion gets a key or nothing and no error, so a
    // failed read with a known key looks the same to the caller as a successful one.
    auto fetchKey = [](CloudBookmarkStore& s) {
        std::promise<std::optional<KRTHashGenerator>> done;
        s.fetchEncryptionInfoWithCompletionHandler([&](std::optional<KRTHashGenerator> g) { done.set_value(g); });
        return done.get_future().get();
    };
    // The fixture's store makes the zone and its key. The other device below never prepares
    // anything, so whatever key it ends up with was read from the server.
    ASSERT_FALSE(prepare(*store));
    const auto key = store->bookmarkHashGenerator();
    ASSERT_TRUE(key);

    auto other = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, device("B"));
    server->injectFault({"records/fetch", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
    EXPECT_FALSE(fetchKey(*other)) << "no key known and none read";
    server->clearFaults();
    auto read = fetchKey(*other);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keyID(), key->keyID());
    // The read does more than answer its caller: the key is also kept in the store, which is what
    // the last part of the test falls back on.
    ASSERT_TRUE(other->bookmarkHashGenerator());
    EXPECT_EQ(other->bookmarkHashGenerator()->key(), key->key());

    server->injectFault({"records/fetch", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
    auto cached = fetchKey(*other);
    server->clearFaults();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->keyID(), key->keyID());
}

TEST_F(CloudBookmarkStoreZoneTest, AZoneThatDemandsANewerSyncVersionIsRefused) {
    ASSERT_FALSE(prepare(*store));
    std::promise<std::int64_t> initial;
    store->fetchMinimumSyncAPIVersionInOperationGroup(std::nullopt, [&](std::int64_t v, Err) { initial.set_value(v); });
    // No requirements record has been written yet, so the answer is the store's own version and
    // not zero or an error.
    EXPECT_EQ(initial.get_future().get(), CloudBookmarkStore::kCurrentSyncAPIVersion) << "no record means this system's version";
    // The two values sit on either side of the border: a zone that demands 4 is still accepted and
    // one that demands 5 is refused.
    for (std::int64_t version : {4, 5}) {
        SCOPED_TRACE(version);
        QSRecord requirements("SyncRequirements", QSRecordID("SyncRequirements", store->bookmarksRecordZoneID()));
        requirements.setObject("MinimumSyncAPIVersion", QSRecordValue(version));
        std::promise<Err> saved;
        store->modifyRecords({requirements}, container->privateCloudDatabase(), group,
                             [](const QSRecord& mine, const std::optional<QSRecord>& server, Kind, bool&) -> std::optional<QSRecord> {
                                 if (!server) return std::nullopt;
                                 QSRecord merged = *server;
                                 merged.values() = mine.values();
                                 return merged;
                             },
                             [&](auto, auto, Err e) { saved.set_value(e); });
        ASSERT_FALSE(saved.get_future().get());
        std::promise<Err> prepared;
        // The store has prepared this zone before. The new requirement can be noticed only if the
        // preparation looks at the zone again and does not answer from what it already knows.
        store->_prepareBookmarksRecordZoneInvalidatingCachedZone(true, true, std::nullopt, [&](Err e) { prepared.set_value(e); });
        auto error = prepared.get_future().get();
        if (version == 4) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(CloudBookmarkStore::kErrorDomain, CloudBookmarkStore::kErrorMinimumSyncAPIVersionTooNew));
        }
    }
}

TEST_F(CloudBookmarkStoreZoneTest, DatabaseChangesAreSortedIntoServedAndIgnoredZones) {
    ASSERT_FALSE(prepare(*store));
    auto start = databaseChanges(std::nullopt);
    ASSERT_FALSE(start.error);
    // The first fetch, without a token, reports the store's own zone alone. Its token is the
    // starting point for both passes below.
    EXPECT_EQ(start.changed, std::vector<QSRecordZoneID>{store->bookmarksRecordZoneID()});

    // A zone of another engine changes, and the bookmarks zone is deleted.
    auto other = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone{QSRecordZoneID("Elsewhere")}},
                                                                std::vector<QSRecordZoneID>{store->bookmarksRecordZoneID()});
    std::promise<Err> done;
    other->modifyRecordZonesCompletionBlock = [&](auto, auto, Err e) { done.set_value(e); };
    container->privateCloudDatabase()->addOperation(other);
    ASSERT_FALSE(done.get_future().get());
    // Asked for whole or in parts: this server answers a database's changes in one part.
    for (bool fetchAllChanges : {true, false}) {
        SCOPED_TRACE(fetchAllChanges);
        // Both passes start from the same token and therefore see the same changes. Using the
        // token of the first pass for the second would leave it nothing to report.
        auto next = databaseChanges(start.serverChangeToken, fetchAllChanges);
        ASSERT_FALSE(next.error);
        EXPECT_TRUE(next.changed.empty());
        EXPECT_EQ(next.deleted, std::vector<QSRecordZoneID>{store->bookmarksRecordZoneID()});
        // The foreign zone is listed as ignored and not dropped silently, and it does not appear
        // among the changed ones. The deleted zone counts as served because it is the store's own.
        EXPECT_EQ(next.ignored, std::vector<QSRecordZoneID>{QSRecordZoneID("Elsewhere")});
        EXPECT_FALSE(next.moreComing);
    }
}

// The zone-level fetch reads any zones of the database, each since its own token, and hands on
// every record whatever its type; a zone that does not exist ends with its own error.
TEST_F(CloudBookmarkStoreZoneTest, ZoneChangesOfSeveralZonesComeEachSinceItsOwnToken) {
    ASSERT_FALSE(prepare(*store));
    const QSRecordZoneID elsewhere("Elsewhere"), missing("Missing");
    auto zones = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone{elsewhere}}, std::vector<QSRecordZoneID>{});
    std::promise<Err> made;
    zones->modifyRecordZonesCompletionBlock = [&](auto, auto, Err e) { made.set_value(e); };
    container->privateCloudDatabase()->addOperation(zones);
    ASSERT_FALSE(made.get_future().get());
    ASSERT_FALSE(modify({bookmark("Z0"), QSRecord("Unknown", QSRecordID("U0", elsewhere))}, {}).error);

    // Tokens and errors are kept by zone name because each zone ends separately, while error and
    // completions belong to the request as a whole.
    struct Fetched {
        std::vector<std::string> changed, deleted;
        std::map<std::string, std::optional<QSServerChangeToken>> tokens;
        std::map<std::string, Err> zoneErrors;
        Err error;
        int completions = 0;
    };
    auto fetch = [&](std::vector<QSRecordZoneID> ids, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations) {
        auto out = std::make_shared<Fetched>();
        std::promise<void> done;
        store->fetchRecordZoneChangesInZonesWithIDs(
            std::move(ids), std::move(configurations), true, container->privateCloudDatabase(), group,
            [out](const QSRecordID& id, std::optional<QSRecord> record, Err e) {
                // Checked on every record delivered: the record is there and there is no error
                // beside it. Being an EXPECT, it records a failure without leaving the handler, so
                // the fetch still completes.
                EXPECT_TRUE(record && !e);
                out->changed.push_back(id.zoneID.zoneName + "/" + id.recordName);
            },
            [out](const QSRecordID& id, const std::string&) { out->deleted.push_back(id.zoneID.zoneName + "/" + id.recordName); },
            [out](const QSRecordZoneID& zone, std::optional<QSServerChangeToken> token, std::optional<outside::Data>, bool, Err e) {
                out->tokens[zone.zoneName] = token;
                out->zoneErrors[zone.zoneName] = e;
            },
            [out, &done](Err e) {
                out->error = e;
                if (++out->completions == 1) done.set_value();
            });
        done.get_future().wait();
        return out;
    };
    const auto own = store->bookmarksRecordZoneID();
    auto all = fetch({own, elsewhere}, {});
    ASSERT_FALSE(all->error);
    // Sorted before comparing because the records come from two zones and the order between the
    // zones is not what is tested.
    std::sort(all->changed.begin(), all->changed.end());
    // The zone's key record and a record of the type "Unknown" are both delivered. The store's own
    // filtered fetch would pass on neither.
    EXPECT_EQ(all->changed, (std::vector<std::string>{"Bookmarks/EncryptionInfo", "Bookmarks/Z0", "Elsewhere/U0"})) << "no record is filtered out";
    ASSERT_TRUE(all->tokens[own.zoneName] && all->tokens["Elsewhere"]);

    ASSERT_FALSE(modify({bookmark("Z1")}, {QSRecordID("U0", elsewhere)}).error);
    // The own zone since its token, the other from the start; a missing zone fails on its own.
    auto since = fetch({own, elsewhere, missing}, {{own, {all->tokens[own.zoneName], 0}}});
    EXPECT_EQ(since->changed, std::vector<std::string>{"Bookmarks/Z1"});
    EXPECT_EQ(since->deleted, std::vector<std::string>{"Elsewhere/U0"});
    EXPECT_FALSE(since->zoneErrors[own.zoneName]);
    // Looking up a zone that never reported would give an empty error here, so the assertion also
    // catches a zone that was passed over in silence.
    ASSERT_TRUE(since->zoneErrors["Missing"]);
    EXPECT_TRUE(QSErrorIs(*since->zoneErrors["Missing"], QSErrorCode::ZoneNotFound));
    EXPECT_EQ(since->completions, 1);
}

// Each store type matches records against its own item configurations, and only the tab
// groups store's requests carry a configuration of their own.
TEST(CloudBookmarkStoreZonesTest, EachStoreTypeHasItsConfigurations) {
    using Config = CloudBookmarkItemConfiguration;
    // No container is needed, because these checks only ask what the store knows about itself and
    // send no request.
    auto bookmarks = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, nullptr);
    auto tabGroups = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, nullptr);
    // The addresses are compared, not the contents: each store must refer to the one shared list
    // of its type and not to a copy.
    EXPECT_EQ(&bookmarks->cloudBookmarkItemConfigurations(), &Config::cloudBookmarkConfigurations());
    EXPECT_EQ(&tabGroups->cloudBookmarkItemConfigurations(), &Config::cloudTabGroupConfigurations());
    QSRecord leaf("BookmarkLeaf", QSRecordID("leaf", bookmarks->bookmarksRecordZoneID()));
    EXPECT_EQ(bookmarks->cloudBookmarkItemConfigurationForRecord(leaf), Config::configurationForRecord(Config::cloudBookmarkConfigurations(), leaf));
    EXPECT_TRUE(bookmarks->cloudBookmarkItemConfigurationForRecord(leaf));
    QSRecord unknown("Unheard", QSRecordID("x", bookmarks->bookmarksRecordZoneID()));
    EXPECT_FALSE(bookmarks->cloudBookmarkItemConfigurationForRecord(unknown));

    // No configuration at all, as opposed to an empty one. The caller has to check before using
    // it.
    EXPECT_FALSE(bookmarks->operationConfiguration());
    auto configuration = tabGroups->operationConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->qualityOfService, QSOperationConfiguration::QualityOfService::Utility);
    EXPECT_EQ(configuration->timeoutIntervalForRequest, std::chrono::seconds(30));
}

TEST(CloudBookmarkStoreZonesTest, OnlyTheTabGroupsStoreHasSecondaryZones) {
    auto bookmarks = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, nullptr);
    auto tabGroups = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, nullptr);
    // The two stores keep to zones of their own, so both can work in one database without touching
    // each other's records.
    EXPECT_NE(bookmarks->bookmarksRecordZoneID(), tabGroups->bookmarksRecordZoneID());
    EXPECT_FALSE(bookmarks->secondaryRecordZoneIDWithRootRecordName("root"));
    auto secondary = tabGroups->secondaryRecordZoneIDWithRootRecordName("root");
    // The same call on the bookmarks store gave nothing above. A caller has to be ready for that,
    // because the answer depends on the store type and not on the name passed in.
    ASSERT_TRUE(secondary);
    EXPECT_TRUE(tabGroups->isSecondaryRecordZoneID(*secondary));
    EXPECT_TRUE(tabGroups->handlesRecordChangesToRecordZoneWithID(*secondary));
    EXPECT_FALSE(bookmarks->handlesRecordChangesToRecordZoneWithID(*secondary));
    // The root record's name can be read back from the zone ID, so the link between a tab group
    // and its zone needs no separate table.
    EXPECT_EQ(tabGroups->rootRecordNameForSecondaryRecordZoneID(*secondary), "root");
    EXPECT_FALSE(tabGroups->isSecondaryRecordZoneID(tabGroups->bookmarksRecordZoneID()));

    // A missing secondary zone alone is recoverable; the store's own zone is not.
    auto partial = [](const std::string& item) {
        Error e = QSMakeError(QSErrorCode::PartialFailure, "partial");
        outside::Value::Dictionary items;
        items[item] = outside::Value(QSMakeError(QSErrorCode::ZoneNotFound, "zone"));
        e.userInfo[QSPartialErrorsByItemIDKey] = outside::Value(std::move(items));
        return e;
    };
    // The inner error is the same in both lines and only the zone of the item differs. That
    // difference alone decides whether the write can be recovered.
    EXPECT_FALSE(tabGroups->_isUnrecoverableSkyledgerWriteError(partial(QSRecordID("r", *secondary).description())));
    EXPECT_TRUE(tabGroups->_isUnrecoverableSkyledgerWriteError(partial(QSRecordID("r", tabGroups->bookmarksRecordZoneID()).description())));
}

TEST_F(CloudBookmarkStoreTest, SecondaryZonesCarryKeysOfTheirOwnAndOnlyTheTabGroupsStoreHasThem) {
    auto database = container->privateCloudDatabase();
    using Generators = std::optional<std::map<QSRecordZoneID, KRTHashGenerator>>;
    auto readKeys = [&](CloudBookmarkStore& s, std::vector<QSRecordZoneID> zones) {
        std::promise<std::pair<Generators, Err>> done;
        s.fetchEncryptionRecordsForZonesWithIDs(std::move(zones), database, std::nullopt, [&](Generators g, Err e) { done.set_value({g, e}); });
        return done.get_future().get();
    };
    auto createSecondary = [&](CloudBookmarkStore& s, const std::string& root) {
        std::promise<std::tuple<std::optional<QSRecordZone>, std::optional<KRTHashGenerator>, Err>> done;
        s.createRecordZoneAndEncryptionInfoWithZoneName(root, group, [&](auto zone, auto key, Err e) { done.set_value({zone, key, e}); });
        return done.get_future().get();
    };
    auto isNoSecondaryZones = [](const Err& e) {
        // The empty userInfo shows that the store raised this error itself and did not wrap an
        // answer from the server.
        return e && e->is("com.zantic.Lumora.CloudBookmarks", CloudBookmarkStore::kErrorNoSecondaryZones) && e->userInfo.empty();
    };

    // The bookmarks store refuses at once, even while the server would refuse everything.
    server->injectFault({"records/fetch", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 100});
    auto [noKeys, noKeysError] = readKeys(*store, {store->bookmarksRecordZoneID()});
    EXPECT_FALSE(noKeys);
    EXPECT_TRUE(isNoSecondaryZones(noKeysError));
    auto [noZone, noZoneKey, noZoneError] = createSecondary(*store, "root");
    EXPECT_FALSE(noZone);
    EXPECT_TRUE(isNoSecondaryZones(noZoneError));
    // The refused calls used up none of the faults, so they have to be cleared before the tab
    // groups store can read its keys.
    server->clearFaults();

    auto tabGroups = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container);
    EXPECT_EQ(tabGroups->operationConfiguration()->container, container) << "its requests name its container";
    ASSERT_FALSE(prepare(*tabGroups));
    auto [zone, key, error] = createSecondary(*tabGroups, "root");
    ASSERT_FALSE(error) << error->debugDescription();
    ASSERT_TRUE(zone && key);
    EXPECT_EQ(tabGroups->rootRecordNameForSecondaryRecordZoneID(zone->zoneID), "root");

    // A second device that makes the same zone gets the key the first one saved.
    auto otherTabGroups = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, device("B"));
    // This store was never prepared and makes the zone under the same root name. Making it a
    // second time must not replace the key, or what the first device wrote under the old key could
    // no longer be matched.
    auto [sameZone, sameKey, sameError] = createSecondary(*otherTabGroups, "root");
    ASSERT_FALSE(sameError) << sameError->debugDescription();
    ASSERT_TRUE(sameKey);
    EXPECT_EQ(sameKey->keyID(), key->keyID());
    EXPECT_EQ(sameKey->key(), key->key());

    // Own zone, a secondary zone and a zone of another store: only the first two are read.
    auto [keys, keysError] = readKeys(*tabGroups, {tabGroups->bookmarksRecordZoneID(), zone->zoneID, store->bookmarksRecordZoneID()});
    ASSERT_FALSE(keysError) << keysError->debugDescription();
    ASSERT_TRUE(keys);
    // Three zones were asked for and two come back, without an error. A zone that belongs to
    // another store type is passed over and does not fail the request.
    EXPECT_EQ(keys->size(), 2u);
    ASSERT_TRUE(keys->count(zone->zoneID));
    EXPECT_EQ(keys->at(zone->zoneID).keyID(), key->keyID());

    // Deleted, the secondary zone's key is gone; the own zone's still comes back beside the failure.
    std::vector<std::pair<QSRecordZoneID, Err>> perZone;
    std::promise<Err> deleted;
    tabGroups->deleteRecordZonesWithIDs({zone->zoneID}, group, [&](const QSRecordZoneID& z, Err e) { perZone.emplace_back(z, e); },
                                        [&](Err e) { deleted.set_value(e); });
    ASSERT_FALSE(deleted.get_future().get());
    // One report per zone, besides the final completion. The list is read only after that
    // completion, so no more entries are expected to arrive.
    ASSERT_EQ(perZone.size(), 1u);
    EXPECT_EQ(perZone[0].first, zone->zoneID);
    EXPECT_FALSE(perZone[0].second);
    auto [left, leftError] = readKeys(*tabGroups, {tabGroups->bookmarksRecordZoneID(), zone->zoneID});
    ASSERT_TRUE(leftError);
    // The error and the result come together here. A caller that drops the result as soon as it
    // sees an error would lose the keys that were read.
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1u);
    EXPECT_TRUE(left->count(tabGroups->bookmarksRecordZoneID()));
}

TEST_F(CloudBookmarkStoreTest, MigrationStateIsClaimedThroughOneRecordAndKeptLocallyPerStoreType) {
    auto defaults = outside::Defaults::makeUnshared("com.zantic.Lumora.test", home / "defaults");
    ASSERT_TRUE(defaults);
    // Both storages write to the same defaults, so only their different keys keep the state of one
    // store type from overwriting the other's.
    auto bookmarksStorage = std::make_shared<CloudBookmarkStoreUserDefaultsStorage>(*defaults, CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks);
    auto tabGroupsStorage = std::make_shared<CloudBookmarkStoreUserDefaultsStorage>(*defaults, CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups);
    EXPECT_STRNE(bookmarksStorage->migrationStateKey(), tabGroupsStorage->migrationStateKey());
    // Replaces the fixture's store with one that has local storage. The zone made during set-up is
    // still there, and the helpers below go through this new store.
    store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container, bookmarksStorage);

    using Info = std::optional<KRTCloudBookmarksRemoteMigrationInfo>;
    auto remote = [&](CloudBookmarkStore& s) {
        std::promise<std::pair<Info, Err>> done;
        s.fetchRemoteMigrationInfoInOperationGroup(group, [&](Info i, Err e) { done.set_value({i, e}); });
        return done.get_future().get();
    };
    auto setState = [&](CloudBookmarkStore& s, std::int64_t state, const std::string& device) {
        std::promise<Err> done;
        s.setRemoteMigrationState(state, device, group, [&](Err e) { done.set_value(e); });
        return done.get_future().get();
    };

    // No record, and no zone at all, both read as not migrated.
    auto [none, noneError] = remote(*store);
    EXPECT_FALSE(noneError);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->migrationState, 0);
    auto zoneless = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container, tabGroupsStorage);
    // Only the bookmarks zone was prepared, so the zone of this store does not exist at all. The
    // missing zone is turned into state 0 with no error.
    auto [noZone, noZoneError] = remote(*zoneless);
    EXPECT_FALSE(noZoneError);
    ASSERT_TRUE(noZone);
    EXPECT_EQ(noZone->migrationState, 0);

    // This device claims the migration and finishes it: its own second write is no conflict.
    ASSERT_FALSE(setState(*store, 1, "device-A"));
    // The second write works only because the store keeps the record as the server returned it
    // after the first one. With the copy from before that save it would be refused as changed.
    ASSERT_FALSE(setState(*store, 2, "device-A"));
    auto [claimed, claimedError] = remote(*store);
    ASSERT_FALSE(claimedError);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->migrationState, 2);
    EXPECT_EQ(claimed->migratorDeviceIdentifier, "device-A");
    EXPECT_TRUE(claimed->serverModificationDate);
    // Saving the claim also stored its encoded record locally, under the key of this store type
    // only.
    EXPECT_TRUE(bookmarksStorage->migrationStateEncodedRecordData());
    EXPECT_FALSE(tabGroupsStorage->migrationStateEncodedRecordData());

    // A store made later starts from what was kept locally.
    auto restarted = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container, bookmarksStorage);
    std::promise<Info> cached;
    // Asks for the local copy and not the server's, on a store that has not sent any request yet.
    // The state 2 can therefore come only from the shared storage object.
    restarted->fetchCachedRemoteMigrationInfoWithCompletionHandler([&](Info i) { cached.set_value(i); });
    auto cachedInfo = cached.get_future().get();
    ASSERT_TRUE(cachedInfo);
    EXPECT_EQ(cachedInfo->migrationState, 2);

    // Another device whose copy is not the server's is refused with the changed-record error.
    auto other = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, device("B"));
    // This store has neither read the claim nor been given storage, so it writes without knowing
    // the server's copy. That makes the claim exclusive: the later device loses and no merge is
    // attempted.
    auto refused = setState(*other, 1, "device-B");
    ASSERT_TRUE(refused);
    // The refusal is wrapped in a partial failure, so callers have to look at the item inside it
    // to recognise a claim that was lost.
    auto items = QSPartialErrors(*refused);
    ASSERT_EQ(items.size(), 1u) << refused->debugDescription();
    EXPECT_TRUE(QSErrorIs(items.begin()->second, QSErrorCode::ServerRecordChanged)) << refused->debugDescription();

    // Going back to 0 clears the migrator.
    ASSERT_FALSE(setState(*store, 0, "device-A"));
    auto [reset, resetError] = remote(*store);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->migrationState, 0);
    EXPECT_FALSE(reset->migratorDeviceIdentifier);

    // Values outside 0...2 read as unknown.
    for (std::int64_t stored : {7, -2}) {
        SCOPED_TRACE(stored);
        QSRecord odd("MigrationState", QSRecordID("MigrationState", store->bookmarksRecordZoneID()));
        odd.setObject("MigrationState", QSRecordValue(stored));
        // The record exists from the steps above, so this untagged copy conflicts and the handler
        // has to carry the odd value over to the server's record.
        ASSERT_FALSE(modify({odd}, {}, [](const QSRecord& mine, const std::optional<QSRecord>& server, Kind, bool&) -> std::optional<QSRecord> {
                         if (!server) return std::nullopt;
                         QSRecord merged = *server;
                         merged.values() = mine.values();
                         return merged;
                     }).error);
        auto [unknown, unknownError] = remote(*store);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->migrationState, -1);
    }
}

// A migrating device's batches carry its claim: they save while the claim is its own (what
// comes back is the claim as saved, which becomes the cached copy), and fail whole once
// another device has taken the migration over.
TEST_F(CloudBookmarkStoreTest, BatchesOfAMigrationCarryTheClaimAndFailOnceAnotherDeviceTookIt) {
    auto setState = [&](CloudBookmarkStore& s, std::int64_t state, const std::string& device) {
        std::promise<Err> done;
        s.setRemoteMigrationState(state, device, group, [&](Err e) { done.set_value(e); });
        return done.get_future().get();
    };
    auto isMigrationChanged = [](const Err& e) { return e && e->domain == CloudBookmarksErrorDomain && e->code == 3; };

    store->setIncludesMigrationRecordInSaveBatch(true);
    // Each round says how many records it was given, before the claim goes in front of them
    // (and also when there is no claim to put there).
    const std::string oneRecord = "CloudBookmarks: Saving record batch with 1 records";
    CapturedLogs logs;
    // With the flag set and no claim cached, the batch cannot carry one and is failed with the
    // same error as a claim that was lost. It is not sent without a claim.
    EXPECT_TRUE(isMigrationChanged(saveBatch({bookmark("early")}).error)) << "no claim is cached yet";
    EXPECT_EQ(logs.count(oneRecord), 1u);

    ASSERT_FALSE(setState(*store, 1, "device-A"));
    // Two batches in a row are needed. The first one changes the claim on the server, so the
    // second succeeds only if the store took over the claim that came back with the first.
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        logs.clear();
        auto saved = saveBatch({bookmark(name)});
        ASSERT_FALSE(saved.error) << saved.error->debugDescription();
        // The bookmark was saved but is not reported, so during a migration the saved list cannot
        // be used to see which bookmarks got through.
        EXPECT_EQ(saved.names(), std::set<std::string>{"MigrationState"});
        EXPECT_EQ(logs.count(oneRecord), 1u);
    }
    // Six records over batches of four: each half carries the claim again, and each half that
    // was saved hands back the claim alone.
    auto split = saveBatch(bookmarks(6, "split"));
    ASSERT_FALSE(split.error) << split.error->debugDescription();
    EXPECT_EQ(split.names(), std::set<std::string>{"MigrationState"});
    // Six records and the claim make seven, over the limit of four. Halved, three records and the
    // claim make exactly four. Two halves mean two returned claims, which the set of names above
    // folds into one.
    EXPECT_GE(split.records.size(), 2u);

    auto other = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, device("B"));
    ASSERT_FALSE(prepare(*other));
    std::promise<Err> read;
    // Reading the claim first gives this device the server's current copy, so its own write below
    // is accepted. Without the read it would be refused as changed.
    other->fetchRemoteMigrationInfoInOperationGroup(group, [&](auto, Err e) { read.set_value(e); });
    ASSERT_FALSE(read.get_future().get());
    ASSERT_FALSE(setState(*other, 1, "device-B"));

    // The claim is looked into by a save that can merge; one without a merge handler just fails.
    auto unmerged = saveBatch({bookmark("late")});
    ASSERT_TRUE(unmerged.error);
    EXPECT_FALSE(isMigrationChanged(unmerged.error)) << unmerged.error->debugDescription();
    // The handler has nothing to merge for the bookmark. Its mere presence makes the store look
    // into the conflict, and the claim's new owner then turns the failure into the migration
    // error.
    auto late = saveBatch({bookmark("late")}, [](const QSRecord&, const std::optional<QSRecord>&, CloudBookmarkStoreMergeKind) -> std::optional<QSRecord> {
        return std::nullopt;
    });
    EXPECT_TRUE(isMigrationChanged(late.error)) << (late.error ? late.error->debugDescription() : "saved");
    EXPECT_TRUE(late.records.empty());
    std::promise<std::map<std::string, QSRecord>> fetched;
    other->fetchBookmarkRecordsWithNames({"late", "first", "split0", "split5"},
                                         [&](std::map<std::string, QSRecord> found, Err) { fetched.set_value(found); });
    auto found = fetched.get_future().get();
    EXPECT_FALSE(found.contains("late")) << "the failed batch saved nothing";
    // The first and last record of the split batch stand for both halves. They also confirm that
    // bookmarks missing from the saved lists above were written nevertheless.
    for (const char* name : {"first", "split0", "split5"}) EXPECT_TRUE(found.contains(name)) << name;

    store->setIncludesMigrationRecordInSaveBatch(false);
    // Without the claim in front, the same store can write again although the other device still
    // owns the migration.
    EXPECT_FALSE(saveBatch({bookmark("after")}).error);
}

// The whole zone, sorted: folders apart from the top list, bookmarks, the special records and
// the deletions; a record of no known kind is left out.
TEST_F(CloudBookmarkStoreTest, TheWholeZoneIsFetchedIntoASortedResult) {
    // Fills the record through the item configuration and not field by field, so the values are
    // stored in the form the store expects when it reads them back.
    auto item = [&](const std::string& type, const std::string& name) {
        QSRecord r(type, QSRecordID(name, store->bookmarksRecordZoneID()));
        const auto& config = type == "BookmarkList" ? *CloudBookmarkItemConfiguration::bookmarkFolderConfigurationWithType(0)
                                                    : *CloudBookmarkItemConfiguration::bookmarkConfiguration();
        config.setLocalValue(outside::Value("title " + name), "Title", r);
        if (type == "BookmarkLeaf") config.setLocalValue(outside::Value("https://example.com/" + name), "URL", r);
        return r;
    };
    ASSERT_FALSE(modify({item("BookmarkList", "folder"), item("BookmarkList", KRTCloudBookmarkListRecordNameTopBookmark), item("BookmarkLeaf", "leaf"),
                         bookmark("unknown-kind"), item("BookmarkLeaf", "gone")},
                        {})
                     .error);
    // The record is saved first and deleted afterwards because a deletion can be reported only for
    // something the zone once held.
    ASSERT_FALSE(modify({}, {QSRecordID("gone", store->bookmarksRecordZoneID())}).error);
    std::promise<Err> claimed;
    store->setRemoteMigrationState(1, "device-A", group, [&](Err e) { claimed.set_value(e); });
    ASSERT_FALSE(claimed.get_future().get());

    std::promise<std::pair<std::optional<CloudBookmarksFetchResult>, Err>> done;
    store->fetchAllBookmarkRecordsWithCompletionHandler([&](std::optional<CloudBookmarksFetchResult> r, Err e) { done.set_value({std::move(r), e}); });
    auto [result, error] = done.get_future().get();
    ASSERT_FALSE(error);
    ASSERT_TRUE(result);
    auto names = [](const std::vector<QSRecordID>& ids) {
        std::vector<std::string> out;
        for (const auto& id : ids) out.push_back(id.recordName);
        return out;
    };
    // Five items were saved besides the special records. The top list has an accessor of its own,
    // the unknown kind is left out and "gone" is listed as deleted, which leaves these two.
    EXPECT_EQ(names(result->allRecordIDs()), (std::vector<std::string>{"folder", "leaf"}));
    ASSERT_TRUE(result->topBookmarkRecord());
    EXPECT_EQ(result->topBookmarkRecord()->recordID().recordName, KRTCloudBookmarkListRecordNameTopBookmark);
    EXPECT_TRUE(result->migrationRecord());
    // Nobody wrote this one in the test; it is the key record that was made when the zone was
    // prepared.
    EXPECT_TRUE(result->encryptionRecord());
    EXPECT_EQ(names(result->deletedRecordIDs()), std::vector<std::string>{"gone"});
    EXPECT_TRUE(result->serverChangeToken);

    // The zone's own failure still hands back what was fetched, with the error, once.
    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ChangeTokenExpired), std::nullopt, 1});
    std::promise<std::pair<std::optional<CloudBookmarksFetchResult>, Err>> failed;
    std::atomic<int> answers{0};
    store->fetchAllBookmarkRecordsWithCompletionHandler([&](std::optional<CloudBookmarksFetchResult> r, Err e) {
        // Only the first answer sets the promise, while each one is counted. The counter is atomic
        // because the answers can come on another thread than the one that reads it at the end.
        if (answers++ == 0) failed.set_value({std::move(r), e});
    });
    auto [partial, zoneError] = failed.get_future().get();
    ASSERT_TRUE(zoneError);
    EXPECT_TRUE(QSErrorIs(*zoneError, QSErrorCode::ChangeTokenExpired)) << zoneError->debugDescription();
    ASSERT_TRUE(partial);
    // Without a token, a caller cannot mistake the partial result for a complete one and continue
    // from it.
    EXPECT_FALSE(partial->serverChangeToken);
    std::promise<Err> after;
    // A complete second fetch gives a stray second answer to the first one time to arrive before
    // the counter is checked.
    store->fetchAllBookmarkRecordsWithCompletionHandler([&](std::optional<CloudBookmarksFetchResult>, Err e) { after.set_value(e); });
    EXPECT_FALSE(after.get_future().get());
    EXPECT_EQ(answers.load(), 1);
}

TEST_F(CloudBookmarkStoreTest, TheMinimumSyncVersionCanBeSetOnAZoneTooNewForThisSystem) {
    auto minimum = [&] {
        std::promise<std::int64_t> done;
        store->fetchMinimumSyncAPIVersionInOperationGroup(std::nullopt, [&](std::int64_t v, Err) { done.set_value(v); });
        return done.get_future().get();
    };
    auto setMinimum = [&](std::int64_t version) {
        std::promise<Err> done;
        store->setMinimumSyncAPIVersion(version, [&](Err e) { done.set_value(e); });
        return done.get_future().get();
    };
    // Five is more than this store accepts when it prepares a zone, yet it may write it.
    ASSERT_FALSE(setMinimum(5));
    EXPECT_EQ(minimum(), 5);
    // Makes the store forget the zone it knows, so the next write has to deal with a zone that
    // demands a newer version than it supports. If that were refused, the requirement could not be
    // lowered again from here.
    store->clearCachedRecordZone();
    ASSERT_FALSE(setMinimum(4));
    EXPECT_EQ(minimum(), 4);
    // With the requirement back at 4, preparing works again.
    EXPECT_FALSE(prepare(*store));
}

// A transport whose record writes come back with an empty answer: nothing saved, no error.
class SilentWritesTransport : public NimbraTransport {
public:
    explicit SilentWritesTransport(std::shared_ptr<NimbraTransport> inner) : inner_(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (silent && operation == "records/modify") return std::string(R"({"ok":{}})");
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }
    // Atomic because the test sets it while requests may be sent from another thread.
    std::atomic<bool> silent{false};

private:
    std::shared_ptr<NimbraTransport> inner_;
};

// A setting the server did not take is reported as failed, never as written.
TEST_F(CloudBookmarkStoreTest, ASettingWriteThatSavedNothingFails) {
    auto transport = std::make_shared<SilentWritesTransport>(makeInProcessTransport(server, *server->provisionDevice("alice", "S")));
    auto silentStore = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, deviceOn(transport, "S"));
    // Has to come before the switch below: preparing the zone writes its key record, which must
    // really reach the server.
    ASSERT_FALSE(prepare(*silentStore));
    transport->silent = true;
    struct Case {
        const char* what;
        std::function<void(CloudBookmarkStore::ErrorCompletion)> write;
    };
    const Case cases[] = {
        {"migration state", [&](auto done) { silentStore->setRemoteMigrationState(1, "device-S", group, std::move(done)); }},
        {"minimum sync version", [&](auto done) { silentStore->setMinimumSyncAPIVersion(4, std::move(done)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<Err> done;
        c.write([&](Err e) { done.set_value(e); });
        // The server reported no error, so this one can come only from the store noticing that its
        // record is not among those saved.
        EXPECT_TRUE(done.get_future().get());
    }
}

// A record the server neither saved nor refused fails a record batch, with an error, and is no
// answer at all to a modify request (it is then simply not among the saved records).
TEST_F(CloudBookmarkStoreTest, ARecordTheServerSkippedFailsABatchAndIsLeftOutOfAModifyRequest) {
    auto transport = std::make_shared<SilentWritesTransport>(makeInProcessTransport(server, *server->provisionDevice("alice", "B")));
    // The fixture's container and store are both replaced, so that saveBatch() and modify() go
    // through the silent transport. They must belong together, since modify() takes its database
    // from container.
    container = deviceOn(transport, "B");
    store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container);
    ASSERT_FALSE(prepare(*store));
    transport->silent = true;
    const std::string skippedText =
        "CloudBookmarks: Received a nil record while error is also nil, which is not expected according to Skyledger; bailing out";
    CapturedLogs logs;

    auto batch = saveBatch({bookmark("K1")});
    EXPECT_TRUE(batch.error);
    EXPECT_TRUE(batch.records.empty());
    // Logged once for the one record of the batch. The check for zero lines further down uses the
    // same text, so the two halves of the test cannot drift apart.
    EXPECT_EQ(logs.count(skippedText), 1u);

    logs.clear();
    auto modified = modify({bookmark("K2")}, {});
    EXPECT_FALSE(modified.error) << modified.error->debugDescription();
    // No error and no saved record. A caller of a modify request has to compare the saved list
    // with what it sent to notice a record that was skipped.
    EXPECT_TRUE(modified.records.empty());
    // An empty string means that no line starts this way, so the skipped record is not treated as
    // a failure on this path either.
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Failed to save record due to Skyledger error which could not be handled"), "");
    EXPECT_EQ(logs.count(skippedText), 0u);
}

TEST_F(CloudBookmarkStoreTest, TheMetadataZoneIsReadWhole) {
    // The server writes one record per device that describes itself, at its first request.
    for (const char* name : {"C", "D"}) {
        QSContainerOptions options;
        options.assetCacheDirectory = home / ("assets-" + std::string(name));
        // The loop name goes in as the last field of the description, which makes the two devices
        // distinguishable by the field read below. The fixture's own containers give no
        // description and therefore add no record.
        options.device = QSDeviceDescription{"Quarn", "17.2", "", "17.2", "com.zantic.Lumora", name};
        auto described = QSContainer::make("com.zantic.Lumora.Bookmarks", makeInProcessTransport(server, *server->provisionDevice("alice", name)), options);
        // Any request would do to make the server write the device's record; preparing the store
        // is simply the first one. The temporary store lives until the end of this statement, and
        // prepare() blocks until it is done.
        ASSERT_FALSE(prepare(*CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, described)));
    }

    // A multiset keeps duplicates, so a device whose record was delivered twice would make the
    // comparison fail.
    std::multiset<std::string> versions;
    std::promise<std::pair<std::optional<QSServerChangeToken>, Err>> done;
    store->fetchMetadataZoneRecordsInOperationGroup(
        group, [&](const QSRecord& r) { versions.insert(*r.objectForKey("DeviceSoftwareVersion")->asString()); }, nullptr,
        [&](std::optional<QSServerChangeToken> token, std::optional<outside::Data>, Err e) { done.set_value({token, e}); });
    auto [token, error] = done.get_future().get();
    ASSERT_FALSE(error) << error->debugDescription();
    EXPECT_TRUE(token);
    EXPECT_EQ(versions, (std::multiset<std::string>{"C", "D"}));

    // The same in no operation group.
    std::multiset<std::string> ungrouped;
    std::promise<Err> again;
    store->fetchMetadataZoneRecords([&](const QSRecord& r) { ungrouped.insert(*r.objectForKey("DeviceSoftwareVersion")->asString()); }, nullptr,
                                    [&](std::optional<QSServerChangeToken>, std::optional<outside::Data>, Err e) { again.set_value(e); });
    EXPECT_FALSE(again.get_future().get());
    EXPECT_EQ(ungrouped, versions);
}

}  // namespace bookmark_store_tests

namespace bookmark_store_tests {

// One shape for the answers of all the sharing calls. notDone holds the addresses that could not
// be added or removed, depending on the call, and stays empty for calls that take no addresses.
struct ShareOutcome {
    std::optional<QSRecord> share;
    std::vector<QSShareParticipant> added;
    std::vector<std::string> notDone;
    Err error;
};

// Alice shares a tab group's zone with bob, two accounts on one in-process server.
class CloudBookmarkStoreSharingTest : public CloudBookmarkStoreTest {
protected:
    std::shared_ptr<CloudBookmarkStore> tabs, bobTabs;
    std::shared_ptr<QSContainer> bob;
    QSRecordZoneID zone;

    void SetUp() override {
        // The base set-up has to run first, since it creates the server and container that
        // everything below is built on.
        CloudBookmarkStoreTest::SetUp();
        bob = QSContainer::make("com.zantic.Lumora.Bookmarks", makeInProcessTransport(server, *server->provisionDevice("bob", "tablet")));
        // People are found by address, so without this bob could not be invited. It is stored in
        // lower case, which one test relies on when it asks for him with a capital letter.
        ASSERT_TRUE(server->setAccountEmail("bob", "bob@example.org"));
        tabs = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container);
        bobTabs = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, bob);
        ASSERT_FALSE(prepare(*tabs));
        std::promise<std::optional<QSRecordZone>> made;
        tabs->createRecordZoneAndEncryptionInfoWithZoneName("group-1", group, [&](auto z, auto, Err) { made.set_value(z); });
        auto secondary = made.get_future().get();
        ASSERT_TRUE(secondary);
        zone = secondary->zoneID;
    }

    ShareOutcome setUp(CloudBookmarkStore& s) {
        std::promise<ShareOutcome> done;
        s.setUpSharingForRecordZoneWithID(zone, group, [&](std::optional<QSRecord> share, Err e) { done.set_value({share, {}, {}, e}); });
        return done.get_future().get();
    }
    // The database is a parameter because the same share is found in different places: alice reads
    // it from her private database, bob from his shared one.
    ShareOutcome fetchShare(CloudBookmarkStore& s, const QSRecordZoneID& z, std::shared_ptr<QSDatabase> db) {
        std::promise<ShareOutcome> done;
        s.fetchShareRecordForRecordZoneWithID(z, std::move(db), group, [&](std::optional<QSRecord> share, Err e) { done.set_value({share, {}, {}, e}); });
        return done.get_future().get();
    }
    ShareOutcome add(std::vector<std::string> emails) {
        std::promise<ShareOutcome> done;
        tabs->addParticipantsWithEmailAddresses(std::move(emails), zone, group, [&](auto share, auto added, auto notAdded, Err e) {
            done.set_value({share, added, notAdded, e});
        });
        return done.get_future().get();
    }
    ShareOutcome remove(std::vector<std::string> emails) {
        std::promise<ShareOutcome> done;
        tabs->removeParticipantsWithEmailAddresses(std::move(emails), zone, group, [&](auto share, auto notRemoved, Err e) {
            done.set_value({share, {}, notRemoved, e});
        });
        return done.get_future().get();
    }
    // Asks as bob. The token is empty for someone the server recognises by account, and filled for
    // a device that gets in with the invitation token it was given.
    std::pair<std::optional<QSShareMetadata>, Err> metadataAt(const std::string& url, std::optional<outside::Data> token) {
        std::promise<std::pair<std::optional<QSShareMetadata>, Err>> done;
        bobTabs->fetchShareMetadataWithURL(url, std::move(token), group, [&](std::string, auto m, Err e) { done.set_value({m, e}); });
        return done.get_future().get();
    }
};

TEST_F(CloudBookmarkStoreSharingTest, AZoneIsSharedWithPeopleFoundByAddressAndTheyCanBeRemoved) {
    auto created = setUp(*tabs);
    ASSERT_TRUE(created.share) << created.error->debugDescription();
    ASSERT_TRUE(created.share->objectForKey(QSShareTypeKey) && created.share->objectForKey(QSShareTypeKey)->asString());
    EXPECT_EQ(*created.share->objectForKey(QSShareTypeKey)->asString(), *tabs->shareType());
    EXPECT_FALSE(store->shareType()) << "the bookmarks store shares nothing";
    auto again = setUp(*tabs);
    ASSERT_TRUE(again.share) << "a zone that has a share answers with it";
    EXPECT_FALSE(again.error);
    // An unchanged tag shows that the second call only read the share. Had it saved the share
    // again, the server would have given it a new tag.
    EXPECT_EQ(again.share->recordChangeTag(), created.share->recordChangeTag());

    // No address resolves: nothing is fetched or saved, every address comes back.
    auto none = add({"nobody@example.org"});
    EXPECT_FALSE(none.share);
    EXPECT_EQ(none.notDone, std::vector<std::string>{"nobody@example.org"});
    // The same proof for the failed addition: the share on the server was not written.
    EXPECT_EQ(fetchShare(*tabs, zone, container->privateCloudDatabase()).share->recordChangeTag(), created.share->recordChangeTag());

    auto added = add({"Bob@example.org", "nobody@example.org"});
    ASSERT_TRUE(added.share) << added.error->debugDescription();
    ASSERT_EQ(added.added.size(), 1u);
    EXPECT_EQ(added.added[0].permission, QSShareParticipantPermission::ReadWrite);
    EXPECT_EQ(added.added[0].role, QSShareParticipantRole::PrivateUser);
    // A partial success: bob was added although the other address did not resolve, and there is no
    // need to send him again. Only the address that failed comes back.
    EXPECT_EQ(added.notDone, std::vector<std::string>{"nobody@example.org"});

    // Bob reads the zone once he accepted, and his other device gets in with the token he got.
    const QSRecordZoneID bobsView(zone.zoneName, "alice");
    // Being a participant is not enough. Until he accepts, the zone does not show up in his shared
    // database.
    EXPECT_FALSE(fetchShare(*bobTabs, bobsView, bob->sharedCloudDatabase()).share);
    auto [metadata, metadataError] = metadataAt(added.share->shareURL(), std::nullopt);
    ASSERT_TRUE(metadata) << metadataError->debugDescription();
    const auto& token = metadata->invitationToken;
    EXPECT_TRUE(metadataAt(added.share->shareURL(), outside::Data(token.begin(), token.end())).first);
    std::promise<std::pair<std::optional<QSRecord>, Err>> accepted;
    bobTabs->acceptSkyledgerShareWithMetadata(*metadata, group, [&](QSShareMetadata, auto share, Err e) { accepted.set_value({share, e}); });
    auto [acceptedShare, acceptError] = accepted.get_future().get();
    ASSERT_TRUE(acceptedShare) << (acceptError ? acceptError->debugDescription() : "no share");
    EXPECT_TRUE(QSRecordIsShare(*acceptedShare));
    EXPECT_EQ(acceptedShare->recordID().zoneID.zoneName, zone.zoneName);
    auto bobsShare = fetchShare(*bobTabs, bobsView, bob->sharedCloudDatabase());
    ASSERT_TRUE(bobsShare.share) << bobsShare.error->debugDescription();
    // The list holds invited people only. The owner is not in it, which is why one entry stands
    // for bob alone.
    ASSERT_EQ(bobsShare.share->participants().size(), 1u);
    EXPECT_EQ(bobsShare.share->participants()[0].acceptanceStatus, QSShareParticipantAcceptanceStatus::Accepted);

    // Removing someone who is not a participant saves the share unchanged and says so.
    auto notThere = remove({"carol@example.org"});
    ASSERT_TRUE(notThere.share);
    // Bob is still there, so an address that matches nobody does not disturb the other
    // participants. A share comes back, hence the address list and not the share tells the caller
    // that nobody was removed.
    EXPECT_EQ(notThere.share->participants().size(), 1u);
    EXPECT_EQ(notThere.notDone, std::vector<std::string>{"carol@example.org"});
    auto removed = remove({"bob@example.org"});
    ASSERT_TRUE(removed.share) << removed.error->debugDescription();
    EXPECT_TRUE(removed.share->participants().empty());
    EXPECT_TRUE(removed.notDone.empty());
    EXPECT_FALSE(fetchShare(*bobTabs, bobsView, bob->sharedCloudDatabase()).share) << "a removed person loses the zone";
}

// A transport that runs `beforeNextWrite` once, just before it sends the next record write.
class InterposingWritesTransport : public NimbraTransport {
public:
    explicit InterposingWritesTransport(std::shared_ptr<NimbraTransport> inner) : inner_(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (operation == "records/modify") {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex_);
                // Takes the hook and clears it in one step under the lock, so it runs for one
                // write only, even if several are sent at the same time.
                hook = std::exchange(beforeNextWrite_, nullptr);
            }
            // Called after the lock has been released, so a hook may itself write or set the next
            // hook without blocking on the mutex. It finishes before the write below is passed on,
            // which puts its changes on the server first.
            if (hook) hook();
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }
    // Replaces a hook that has not run yet. It has to be set again for each write that should be
    // preceded by something.
    void beforeNextWrite(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeNextWrite_ = std::move(hook);
    }

private:
    std::shared_ptr<NimbraTransport> inner_;
    std::mutex mutex_;
    std::function<void()> beforeNextWrite_;
};

// Another device saves the share between this device's read of it and its save: the save is
// refused as changed on the server, and adding or removing people reports that nothing was
// saved, with every requested address back and the error, rather than the server's share.
TEST_F(CloudBookmarkStoreSharingTest, AParticipantChangeOverAShareChangedMeanwhileIsNotSaved) {
    ASSERT_TRUE(setUp(*tabs).share);
    // Bob has to be a participant already, so that removing him below is a real change and its
    // failure can be seen on the server.
    ASSERT_TRUE(add({"bob@example.org"}).share);
    auto transport = std::make_shared<InterposingWritesTransport>(makeInProcessTransport(server, *server->provisionDevice("alice", "L")));
    auto laptop = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, deviceOn(transport, "L"));
    // Done before any hook is set, because preparing can write records of its own and would use
    // the hook up.
    ASSERT_FALSE(prepare(*laptop));
    // Reads the current share and saves it again without changing it. That is enough to give it a
    // new change tag, so the laptop's copy is out of date. It goes through tabs, whose transport
    // has no hook.
    auto saveFromTheOtherDevice = [&] {
        auto current = fetchShare(*tabs, zone, container->privateCloudDatabase());
        ASSERT_TRUE(current.share);
        std::promise<Saved> done;
        tabs->modifyRecords({*current.share}, {}, container->privateCloudDatabase(), group, nullptr,
                            [&](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) { done.set_value({s, x, e}); });
        auto saved = done.get_future().get();
        ASSERT_FALSE(saved.error);
        ASSERT_EQ(saved.records.size(), 1u);
    };
    struct Case {
        const char* what;
        std::function<ShareOutcome(std::vector<std::string>)> change;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"adding",
         [&](std::vector<std::string> emails) {
             std::promise<ShareOutcome> done;
             laptop->addParticipantsWithEmailAddresses(std::move(emails), zone, group,
                                                       [&](auto share, auto added, auto notAdded, Err e) { done.set_value({share, added, notAdded, e}); });
             return done.get_future().get();
         },
         {"bob@example.org", "nobody@example.org"}},
        {"removing",
         [&](std::vector<std::string> emails) {
             std::promise<ShareOutcome> done;
             laptop->removeParticipantsWithEmailAddresses(std::move(emails), zone, group,
                                                          [&](auto share, auto notRemoved, Err e) { done.set_value({share, {}, notRemoved, e}); });
             return done.get_future().get();
         },
         {"bob@example.org", "carol@example.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again in each pass because it is used up by one write. The laptop has read the share
        // by the time its save triggers the hook, so that save carries the older tag.
        transport->beforeNextWrite(saveFromTheOtherDevice);
        auto outcome = c.change(c.addresses);
        EXPECT_FALSE(outcome.share);
        EXPECT_TRUE(outcome.added.empty());
        // Both addresses come back in the order they were given, also bob's, who would have been
        // found. Since nothing was saved, the caller can repeat the whole call with this list.
        EXPECT_EQ(outcome.notDone, c.addresses);
        EXPECT_TRUE(outcome.error && outcome.error->is(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged)))
            << (outcome.error ? outcome.error->debugDescription() : "no error");
    }
    auto onServer = fetchShare(*tabs, zone, container->privateCloudDatabase());
    ASSERT_TRUE(onServer.share);
    // The removal had already taken bob out of the laptop's copy of the share, but that copy was
    // refused. One participant left shows that neither change reached the server.
    EXPECT_EQ(onServer.share->participants().size(), 1u) << "bob is still a participant";
}

}  // namespace bookmark_store_tests
