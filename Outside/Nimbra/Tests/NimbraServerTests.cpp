// The record server through the client library and the in-process transport: the errors the
// sync engines branch on happen for real, change tokens page and expire, shares and pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Nimbra/_NimbraWire.h"
#include "Outside/Dispatch/TestScheduler.h"

using namespace outside;
using namespace outside::nimbra;
using namespace outside::nimbra::testing;

namespace {

// An absent error gives 0, so a comparison with an expected code also fails when the operation
// unexpectedly succeeds; a check needs no separate test that an error is there at all.
std::int64_t codeOf(const std::optional<Error>& e) { return e ? e->code : 0; }
// Error keeps its code as a plain 64-bit integer while QSErrorCode is an enumeration, so the two
// compare only after this cast. The JSON checks below use it too, as the server's answers carry
// the same numbers.
std::int64_t code(QSErrorCode c) { return static_cast<std::int64_t>(c); }

// Fixture of the tests that run once per storage engine; the parameter is the engine's name,
// "sqlite" or "postgresql". It gives a test two devices of the account alice and an existing zone
// CloudSettings in her private database. The tests address that zone by name without making it.
class NimbraServerTest : public ::testing::TestWithParam<std::string> {
protected:
    // Declared first because the members below are initialised from it and C++ initialises members
    // in the order of their declaration. The same order makes it go last, after the containers
    // that talk to its server.
    InProcessFixture fx{ServerLimits{}, GetParam()};
    std::shared_ptr<QSContainer> phone = fx.container("alice/phone");
    std::shared_ptr<QSContainer> laptop = fx.container("alice/laptop");
    // Most tests act as the phone through this database and use the laptop as the other device of
    // the same account, so a change the laptop sees has gone through the server.
    std::shared_ptr<QSDatabase> db = phone->privateCloudDatabase();

    // A skip here keeps the test body from running, so an engine that cannot start on this machine
    // is reported as skipped and not as failed. Operations in these tests hand back an optional
    // error, hence ASSERT_FALSE means success: the zone has to exist before the body starts.
    void SetUp() override {
        if (!fx.ok()) GTEST_SKIP() << GetParam() << " storage cannot run here: " << PostgresCluster::shared().unavailableReason();
        ASSERT_FALSE(createZone(*db, "CloudSettings"));
    }
};

// Writes a field of each kind on the phone and reads the record back on the laptop, so the values
// compared have been encoded, stored and decoded and are not the writer's own objects. The
// server's fields are checked on the answer to the save.
TEST_P(NimbraServerTest, SavedRecordComesBackWithServerFieldsAndTypedValues) {
    QSRecord r = makeRecord("a", "CloudSettings", "Home page");
    r.setObject("count", QSRecordValue(std::int64_t{42}));
    r.setObject("ratio", QSRecordValue(0.5));
    r.setObject("when", QSRecordValue(Date{1000}));
    r.setObject("blob", QSRecordValue(Data{0, 1, 255}));
    // No record named "p" is ever saved in this test. The save succeeds all the same, so a
    // reference may name a record the zone does not hold.
    r.setObject("parentRef", QSRecordValue(QSReference{QSRecordID("p", QSRecordZoneID("CloudSettings")), QSReferenceAction::DeleteSelf}));
    r.setObject("list", QSRecordValue(QSRecordValue::List{QSRecordValue("x"), QSRecordValue(std::int64_t{1})}));
    // Encrypted values live in a map of their own beside the plain ones. That is why they are
    // compared separately below: a record whose secret was lost or moved among the plain values
    // would still have a changeTag and a title.
    r.encryptedValues().emplace("secret", QSRecordValue("sealed"));
    auto out = save(*db, {r});
    ASSERT_FALSE(out.error) << out.error->debugDescription();
    ASSERT_EQ(out.saved.size(), 1u);
    EXPECT_TRUE(out.saved[0].recordChangeTag());
    EXPECT_EQ(out.saved[0].lastModifiedDevice(), "phone");
    EXPECT_EQ(out.saved[0].lastModifiedUserRecordName(), "alice");
    EXPECT_EQ(out.saved[0].creatorUserRecordName(), "alice");
    EXPECT_FALSE(out.saved[0].expirationDate()) << "saved without an expiry";

    auto changes = fetchChanges(*laptop->privateCloudDatabase(), QSRecordZoneID("CloudSettings"));
    ASSERT_FALSE(changes.error);
    ASSERT_EQ(changes.records.size(), 1u);
    const auto& got = changes.records[0];
    // The comparison is with the record as it was built, which has no server fields, so just the
    // two value maps are compared. The change tag is held against the one the save returned: both
    // devices must see the same version.
    EXPECT_EQ(got.values(), r.values());
    EXPECT_EQ(got.encryptedValues(), r.encryptedValues());
    EXPECT_EQ(got.recordChangeTag(), out.saved[0].recordChangeTag());
}

// Walks the conflict a sync engine has to resolve: two devices start from one version, the first
// to save wins, and the loser receives the winning record, merges into it and saves again.
TEST_P(NimbraServerTest, ConflictingSaveReturnsTheServerRecord) {
    auto first = save(*db, {makeRecord("a", "CloudSettings", "one")});
    ASSERT_FALSE(first.error);
    // The laptop saves its own change on top of the first version.
    QSRecord mine = first.saved[0];
    mine.setObject("title", QSRecordValue("laptop"));
    ASSERT_FALSE(save(*laptop->privateCloudDatabase(), {mine}).error);
    // The phone still holds the first version's tag.
    QSRecord stale = first.saved[0];
    stale.setObject("title", QSRecordValue("phone"));
    auto out = save(*db, {stale});
    // The request as a whole reports a partial failure, and the reason sits under the record's own
    // entry. Item errors are keyed by the text description() gives for the record ID, zone
    // included, and not by the bare record name.
    ASSERT_EQ(codeOf(out.error), code(QSErrorCode::PartialFailure));
    auto& item = out.itemErrors.at(stale.recordID().description());
    EXPECT_EQ(item.code, code(QSErrorCode::ServerRecordChanged));
    auto server = QSErrorServerRecord(item);
    ASSERT_TRUE(server);
    EXPECT_EQ(*server->objectForKey("title")->asString(), "laptop");
    // Saving on top of the server record succeeds.
    server->setObject("title", QSRecordValue("merged"));
    EXPECT_FALSE(save(*db, {*server}).error);
}

// A request that saves one record twice: the second save is decided on what the first wrote
// (a conflict, as its tag is the one the first replaced), while the other records of the
// request are looked up before any of them is written.
TEST_P(NimbraServerTest, ASecondSaveOfARecordInOneRequestMeetsTheFirst) {
    // Record "a" is the one saved twice below. Record "c" is there to be refused for its tag,
    // which shows that records around the repeated one are still checked one by one.
    auto first = save(*db, {makeRecord("a", "CloudSettings", "one"), makeRecord("c", "CloudSettings", "kept")});
    ASSERT_FALSE(first.error);
    // Both copies carry the tag of version "one". When "two" is written the tag changes, so
    // "three", identical in its starting point, is out of date by the time it is looked at.
    QSRecord two = first.saved[0], three = first.saved[0];
    two.setObject("title", QSRecordValue("two"));
    three.setObject("title", QSRecordValue("three"));
    QSRecord staleC = first.saved[1];
    // Replaces the tag the server gave with another one, so the save of "c" has to be refused
    // although nobody else has changed the record.
    staleC.setRecordChangeTag(std::string("t0"));
    // The order matters: "two" has to come before "three" for the second to meet the first. The
    // final false makes the request non-atomic, so "b" and "two" are kept although the other two
    // records are refused; in an atomic request one refusal would undo the rest.
    auto out = save(*db, {makeRecord("b", "CloudSettings", "new"), two, staleC, three}, {}, false);
    ASSERT_EQ(codeOf(out.error), code(QSErrorCode::PartialFailure));
    ASSERT_EQ(out.itemErrors.size(), 2u);
    for (const auto& refused : {three, staleC}) {
        const auto& item = out.itemErrors.at(refused.recordID().description());
        EXPECT_EQ(item.code, code(QSErrorCode::ServerRecordChanged));
        auto server = QSErrorServerRecord(item);
        ASSERT_TRUE(server);
        // What the conflict hands back shows when the lookup was made. For "a" it is "two", which
        // was written earlier in this very request; for "c" it is the stored "kept".
        EXPECT_EQ(*server->objectForKey("title")->asString(), refused.recordID().recordName == "a" ? "two" : "kept");
    }
    auto changes = fetchChanges(*db, QSRecordZoneID("CloudSettings"));
    ASSERT_FALSE(changes.error);
    std::map<std::string, std::string> titles;
    for (const auto& r : changes.records) titles[r.recordID().recordName] = *r.objectForKey("title")->asString();
    // Comparing the whole map also rules out extra records and shows that neither refused title,
    // "three" or the changed "c", got into the store.
    EXPECT_EQ(titles, (std::map<std::string, std::string>{{"a", "two"}, {"b", "new"}, {"c", "kept"}}));
}

// Devices that make the same new record at the same moment: exactly one save is kept, every
// other meets it as a conflict (none replaces it unseen), on both engines.
TEST_P(NimbraServerTest, ConcurrentCreationsOfOneRecordKeepOneAndConflictTheRest) {
    constexpr int kDevices = 6;
    std::vector<std::shared_ptr<QSDatabase>> databases;
    // The six savers are spread over alice's two devices, three on each: even numbers use the
    // phone and odd ones the laptop. Conflicts are thus met both between devices and between
    // requests of one device.
    for (int i = 0; i < kDevices; ++i) databases.push_back((i % 2 ? laptop : phone)->privateCloudDatabase());
    // Each round uses a record name that does not exist yet, since the race is about creating a
    // record. Reusing a name would make each save of the later rounds an ordinary conflict with a
    // stored record.
    for (const char* name : {"first", "second", "third"}) {
        std::vector<SaveOutcome> outcomes(kDevices);
        std::vector<std::thread> threads;
        // A start line for the threads: each adds itself and then yields until all six are
        // counted, so the saves begin close together. Without it the first thread could finish
        // before the last one exists and the requests would hardly overlap.
        std::atomic<int> ready{0};
        for (int i = 0; i < kDevices; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kDevices) std::this_thread::yield();
                // Each thread writes the slot of its own index in a vector that already has its
                // full size, so the slots need no lock. They are read after the joins below, which
                // make the writes visible.
                outcomes[i] = save(*databases[i], {makeRecord(name, "CloudSettings", "device " + std::to_string(i))});
            });
        }
        for (auto& t : threads) t.join();
        int kept = 0, conflicts = 0;
        for (const auto& o : outcomes) {
            if (!o.error) ++kept;
            // The comparison gives true or false and is added as 1 or 0. Both totals are needed:
            // with six devices one save is kept and five conflict, so a save that failed for some
            // other reason would leave the conflicts at four and fail the test.
            for (const auto& [item, e] : o.itemErrors) conflicts += e.code == code(QSErrorCode::ServerRecordChanged);
        }
        EXPECT_EQ(kept, 1) << name;
        EXPECT_EQ(conflicts, kDevices - 1) << name;
    }
}

// Puts one bad record, one good record and one deletion into a request and checks what becomes of
// the good two. In an atomic request nothing is done and they report BatchRequestFailed; in a
// non-atomic one they go through beside the refused record.
TEST_P(NimbraServerTest, PerItemErrorsOfOneBatch) {
    auto base = save(*db, {makeRecord("exists", "CloudSettings", "x")});
    ASSERT_FALSE(base.error);
    // Deleting the record leaves base.saved[0] with a tag of a version that has existed. A save
    // with such a tag is answered as an unknown item, while a record without a tag would be taken
    // as new.
    ASSERT_FALSE(save(*db, {}, {QSRecordID("exists", QSRecordZoneID("CloudSettings"))}).error);

    struct Case {
        const char* name;
        bool atomic;
        QSRecord bad;
        QSErrorCode badCode;
        bool goodSaved;
    };
    QSRecord deletedWithTag = base.saved[0];  // its tag names a record the server deleted
    QSRecord missingZone = makeRecord("z", "NoSuchZone", "x");
    QSRecord missingAsset = makeRecord("asset", "CloudSettings", "x");
    // An asset that has a signature but no file: it refers to content by its 64-character
    // signature, and no content with that signature has been uploaded in this test. The server
    // therefore has nothing to attach the record to.
    QSAsset never;
    never.signature = std::string(64, 'a');
    missingAsset.setObject("image", QSRecordValue(never));
    // The last value of a row says whether the good record is expected in the zone afterwards. In
    // these rows it is the opposite of the atomic flag.
    const Case cases[] = {
        {"unknown item, atomic", true, deletedWithTag, QSErrorCode::UnknownItem, false},
        {"unknown item, not atomic", false, deletedWithTag, QSErrorCode::UnknownItem, true},
        {"zone not found", true, missingZone, QSErrorCode::ZoneNotFound, false},
        {"asset never uploaded", false, missingAsset, QSErrorCode::AssetNotAvailable, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSRecord good = makeRecord("good" + std::to_string(n), "CloudSettings", "fine");
        // A deletion in the same request goes as the good record does, and says so.
        QSRecord doomed = makeRecord("doomed" + std::to_string(n++), "CloudSettings", "x");
        ASSERT_FALSE(save(*db, {doomed}).error);
        // The doomed record has to be in the zone beforehand, or the deletion would have nothing
        // to show. The refused record comes first in the list, so a good record that is saved has
        // been handled after a failure.
        auto out = save(*db, {c.bad, good}, {doomed.recordID()}, c.atomic);
        ASSERT_EQ(codeOf(out.error), code(QSErrorCode::PartialFailure));
        EXPECT_EQ(out.itemErrors.at(c.bad.recordID().description()).code, code(c.badCode));
        if (c.goodSaved) {
            // An absent entry is what success looks like for one item of a partly failed request,
            // for saves and for deletions alike.
            EXPECT_FALSE(out.itemErrors.count(good.recordID().description()));
            EXPECT_FALSE(out.deletionErrors.count(doomed.recordID().description()));
        } else {
            EXPECT_EQ(out.itemErrors.at(good.recordID().description()).code, code(QSErrorCode::BatchRequestFailed));
            ASSERT_TRUE(out.deletionErrors.count(doomed.recordID().description())) << "a deletion not made is no success";
            EXPECT_EQ(out.deletionErrors.at(doomed.recordID().description()).code, code(QSErrorCode::BatchRequestFailed));
        }
        // The answers alone could disagree with the store, so the zone is read from its start as
        // well. The good record and the doomed one are opposites: when the batch is undone the
        // first is missing and the second still there, otherwise it is the other way round.
        auto fetched = fetchChanges(*db, QSRecordZoneID("CloudSettings"));
        const auto presentInFetch = [&](const QSRecordID& id) {
            return std::any_of(fetched.records.begin(), fetched.records.end(), [&](const QSRecord& r) { return r.recordID() == id; });
        };
        EXPECT_EQ(presentInFetch(good.recordID()), c.goodSaved);
        EXPECT_EQ(presentInFetch(doomed.recordID()), !c.goodSaved);
    }
}

// Follows one zone through three fetches, each starting from the token of the one before: the full
// content in pages, then a deletion alone, then nothing.
TEST_P(NimbraServerTest, ZoneChangesPageAndCarryDeletions) {
    std::vector<QSRecord> records;
    for (int i = 0; i < 5; ++i) records.push_back(makeRecord("r" + std::to_string(i), "CloudSettings", "v"));
    ASSERT_FALSE(save(*db, records).error);
    // No token means from the beginning, and the last argument asks for at most two records a
    // page. The helper goes on to the end and counts the pages, so the five records arrive in one
    // result.
    auto all = fetchChanges(*db, QSRecordZoneID("CloudSettings"), std::nullopt, 2);
    ASSERT_FALSE(all.error);
    EXPECT_EQ(all.records.size(), 5u);
    EXPECT_EQ(all.pages, 3);  // 2 + 2 + 1

    ASSERT_FALSE(save(*db, {}, {QSRecordID("r1", QSRecordZoneID("CloudSettings"))}).error);
    // The token stands for the state after all five records, so none of them is sent again. A
    // deletion is reported by record ID in a list of its own and not as a record.
    auto since = fetchChanges(*db, QSRecordZoneID("CloudSettings"), all.token);
    ASSERT_FALSE(since.error);
    EXPECT_TRUE(since.records.empty());
    ASSERT_EQ(since.deleted.size(), 1u);
    EXPECT_EQ(since.deleted[0].recordName, "r1");

    auto nothing = fetchChanges(*db, QSRecordZoneID("CloudSettings"), since.token);
    EXPECT_TRUE(nothing.records.empty() && nothing.deleted.empty());
    // With no change in between the token stays equal, so a client may compare tokens to see that
    // it is up to date.
    EXPECT_EQ(nothing.token, since.token);
}

// Takes a token, invalidates it in one of three ways and fetches with it. Two of the ways mean
// "start again without a token"; in the third the zone is gone and a new start would not help,
// which is why it has another code.
TEST_P(NimbraServerTest, ChangeTokensExpire) {
    ASSERT_FALSE(save(*db, {makeRecord("a", "CloudSettings", "v")}).error);
    struct Case {
        const char* name;
        // Run between taking the token and using it. An ASSERT inside such a lambda leaves just
        // the lambda, so after a failed step the test still goes on to the checks in the loop.
        std::function<void()> invalidate;
        QSErrorCode expected;
    };
    const Case cases[] = {
        {"zone deleted and created again", [&] {
             // The new zone has the same name, yet the old token must not work in it: it describes
             // positions in a history that was deleted, and a device that went on from there would
             // miss what the old zone lost.
             ASSERT_FALSE(deleteZone(*db, "CloudSettings"));
             ASSERT_FALSE(createZone(*db, "CloudSettings"));
         }, QSErrorCode::ChangeTokenExpired},
        {"tombstones purged", [&] {
             // The record is made and deleted after the token was taken, so its tombstone is the
             // sole trace of a change the token's holder has not seen. Once it is purged the
             // server can no longer report that deletion and has to refuse the token.
             ASSERT_FALSE(save(*db, {makeRecord("b", "CloudSettings", "v")}).error);
             ASSERT_FALSE(save(*db, {}, {QSRecordID("b", QSRecordZoneID("CloudSettings"))}).error);
             ASSERT_TRUE(fx.server->purgeTombstones("com.zantic.settings", "alice", "CloudSettings"));
         }, QSErrorCode::ChangeTokenExpired},
        {"zone deleted", [&] { ASSERT_FALSE(deleteZone(*db, "CloudSettings")); }, QSErrorCode::ZoneNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The zone may exist already, and making it again is then no error. In the first case, for
        // instance, it is the zone from SetUp.
        ASSERT_FALSE(createZone(*db, "CloudSettings"));
        auto before = fetchChanges(*db, QSRecordZoneID("CloudSettings"));
        ASSERT_FALSE(before.error);
        c.invalidate();
        auto after = fetchChanges(*db, QSRecordZoneID("CloudSettings"), before.token);
        EXPECT_EQ(codeOf(after.error), code(c.expected));
        // The missing zone is left out here, as a fetch without a token would fail for it too.
        if (c.expected == QSErrorCode::ChangeTokenExpired) {
            EXPECT_FALSE(fetchChanges(*db, QSRecordZoneID("CloudSettings")).error) << "a fetch from the start recovers";
        }
    }
}

// The database's own change list names zones and not records: a zone appears as changed when it
// was made or when something in it was saved, and as deleted once it is gone.
TEST_P(NimbraServerTest, DatabaseChangesNameChangedAndDeletedZones) {
    auto start = fetchDatabaseChanges(*db);
    ASSERT_FALSE(start.error);
    EXPECT_EQ(start.changed, std::vector<QSRecordZoneID>{QSRecordZoneID("CloudSettings")});
    ASSERT_FALSE(createZone(*db, "Bookmarks"));
    ASSERT_FALSE(save(*db, {makeRecord("a", "CloudSettings", "v")}).error);
    auto next = fetchDatabaseChanges(*db, start.token);
    ASSERT_FALSE(next.error);
    // Bookmarks counts because it is new, CloudSettings because a record was saved in it. The
    // earlier token already covered the making of CloudSettings, so the save alone brings it back.
    EXPECT_EQ(next.changed.size(), 2u);
    ASSERT_FALSE(deleteZone(*db, "Bookmarks"));
    auto last = fetchDatabaseChanges(*db, next.token);
    // Bookmarks was in the previous answer as changed. Deleted since, it shows up as a deletion
    // and not as a change as well, and CloudSettings stays out because nothing touched it.
    EXPECT_TRUE(last.changed.empty());
    EXPECT_EQ(last.deleted, std::vector<QSRecordZoneID>{QSRecordZoneID("Bookmarks")});
}

// A record saved with an expiry is deleted once its time has come, as a device deletes one:
// gone from reads, a deletion in the zone's changes and a change of the database; saved again
// without one before then, it stays. The clock is the test's, so 30 days pass at once.
TEST_P(NimbraServerTest, RecordsSavedWithAnExpiryAreDeletedWhenItComes) {
    auto start = fetchDatabaseChanges(*db);
    ASSERT_FALSE(start.error);
    // The scheduler starts at the present time and then moves on when advance() is called, so
    // dates can be compared exactly below: no time passes between a save and the reading of
    // wallNow().
    dispatch::TestScheduler clock(Date::now());
    auto transport = makeInProcessTransport(fx.server, fx.tokens["alice/phone"]);
    // Sends an operation the way a device would but returns the raw JSON, since this test looks at
    // members the client's record type does not show. The container is added here; a transport
    // failure is reported and gives a null value, on which the lookups below find nothing.
    auto call = [&](std::string_view operation, nlohmann::json body) {
        body["container"] = "com.zantic.settings";
        auto answer = transport->send(operation, body.dump(), 0);
        EXPECT_TRUE(answer);
        return answer ? nlohmann::json::parse(*answer) : nlohmann::json();
    };
    // Builds the wire form of a record. The tag defaults to JSON null, which is not a string, so a
    // record without one is sent as new; with a tag it is a save on top of that version.
    auto record = [](const std::string& name, std::optional<std::int64_t> expiresAfter, const nlohmann::json& tag = nullptr) {
        QSRecord r = makeRecord(name, "CloudSettings", name);
        r.setExpirationAfterTimeInterval(expiresAfter);
        if (tag.is_string()) r.setRecordChangeTag(tag.get<std::string>());
        return wire::encodeRecord(r);
    };
    // A list of records to save (never a braced single value: that would be the value itself).
    auto modify = [&](std::vector<nlohmann::json> saves) {
        return call("records/modify", {{"save", nlohmann::json(saves)}, {"delete", nlohmann::json::array()}});
    };
    // Asks for one record by name. An answer that is an error has no "ok" member, and looking into
    // it yields null, which counts as empty: the lambda then says the record is absent.
    auto present = [&](const std::string& name) {
        auto ids = nlohmann::json::array();
        ids.push_back(wire::encodeRecordID(QSRecordID(name, QSRecordZoneID("CloudSettings"))));
        auto answer = call("records/fetch", {{"recordIDs", ids}});
        return !answer["ok"]["records"].empty();
    };
    // 30 days of 86400 seconds each, as the expiry is given in seconds after the save.
    const std::int64_t month = 2592000;

    // "kept" is the control that has no expiry, "gone" is left alone until its time comes, and
    // "again" starts out the same as "gone" but is saved anew before then.
    auto saved = modify({record("kept", std::nullopt), record("gone", month), record("again", month)});
    ASSERT_FALSE(saved.contains("error")) << saved.dump();
    for (const auto& r : saved["ok"]["saved"]) {
        EXPECT_FALSE(r.contains("expiresAfter")) << "the record handed out carries no request";
        // It carries the date the request set instead.
        auto handedOut = wire::decodeRecord(r);
        ASSERT_TRUE(handedOut);
        const bool expires = handedOut->recordID().recordName != "kept";
        ASSERT_EQ(handedOut->expirationDate().has_value(), expires) << r.dump();
        if (expires) {
            // The server turns the requested interval into a date: the time of the save plus
            // 2592000 seconds. The clock has not moved since, so wallNow() still is the time of
            // the save.
            EXPECT_DOUBLE_EQ(handedOut->expirationDate()->secondsSinceReferenceDate,
                             dispatch::wallNow().secondsSinceReferenceDate + static_cast<double>(month));
            EXPECT_FALSE(handedOut->isExpired(dispatch::wallNow()));
            // The moment itself already counts as expired; the record does not live on until just
            // after it.
            EXPECT_TRUE(handedOut->isExpired(*handedOut->expirationDate()));
        }
    }
    // This token is taken while all three records are present, so the fetch at the end reports
    // what the passing of time and the second save have changed.
    auto before = call("changes/zone", {{"zoneID", wire::encodeZoneID(QSRecordZoneID("CloudSettings"))}});
    const auto token = before["ok"]["token"];

    // One day before the expiry of "gone" and "again". The next step has to happen in this window,
    // as "again" could not be saved on top of its old version once it had expired.
    clock.advance(std::chrono::hours(24 * 29));
    EXPECT_TRUE(present("gone")) << "not yet";
    std::string againTag;
    for (const auto& r : saved["ok"]["saved"]) {
        // The tag is needed because the record exists: sent without one, the save would look like
        // the creation of a record that is already there.
        if (r["recordID"]["name"] == "again") againTag = r["changeTag"];
    }
    auto resaved = modify({record("again", std::nullopt, againTag)});
    ASSERT_FALSE(resaved.contains("error")) << resaved.dump() << " tag " << againTag;

    // 29 and 2 days make 31, past the 30 days both records were given. Without the second save
    // "again" would be gone as well.
    clock.advance(std::chrono::hours(24 * 2));
    EXPECT_FALSE(present("gone"));
    EXPECT_TRUE(present("again")) << "saved again without an expiry";
    EXPECT_TRUE(present("kept"));
    auto after = call("changes/zone", {{"zoneID", wire::encodeZoneID(QSRecordZoneID("CloudSettings"))}, {"token", token}});
    // "gone" is the single deletion and "again" the single record, since it was saved after the
    // token was taken. "kept" appears in neither list because nothing has happened to it.
    ASSERT_EQ(after["ok"]["deleted"].size(), 1u) << after.dump();
    EXPECT_EQ(after["ok"]["deleted"][0]["recordID"]["name"], "gone");
    EXPECT_EQ(after["ok"]["records"].size(), 1u) << "the record saved again";

    // The database's changes name the zone, as for any deletion.
    auto databaseChanges = call("changes/database", {{"token", start.token->opaque}});
    EXPECT_EQ(databaseChanges["ok"]["changed"].size(), 1u) << databaseChanges.dump();

    // A save of the expired record with its old change tag finds no record.
    std::string goneTag;
    for (const auto& r : saved["ok"]["saved"]) {
        if (r["recordID"]["name"] == "gone") goneTag = r["changeTag"];
    }
    auto stale = modify({record("gone", std::nullopt, goneTag)});
    // The outer code is that of a partly failed request. A record that has expired is treated like
    // one a device deleted: the old tag no longer leads to a record.
    EXPECT_EQ(stale["error"]["code"], code(QSErrorCode::PartialFailure)) << stale.dump();

    // An expiry must be a positive number of seconds.
    auto malformed = record("bad", std::nullopt);
    // The member is written straight into the encoded JSON, so the refusal tested is the one the
    // server makes, whatever the client library would let through.
    malformed["expiresAfter"] = -1;
    EXPECT_EQ(modify({malformed})["error"]["code"], code(QSErrorCode::InvalidArguments));
}

// Containers given a device description keep one record per device in the account's
// "metadata_zone", written on first use and again only when the description changed.
TEST_P(NimbraServerTest, DevicesKeepOneRecordEachInTheirAccountsCircle) {
    const QSRecordZoneID circle(QSDeviceMetadataZoneName);
    // Makes a container for one of the fixture's device tokens with the given description. Calling
    // it twice for one device stands for the app being started again, since the new container has
    // no memory of the first.
    auto withDevice = [&](const std::string& device, QSDeviceDescription description) {
        QSContainerOptions options;
        options.device = std::move(description);
        return fx.container(device, options);
    };
    auto described = withDevice("alice/phone", {"Quarn", "17.2", "21C62", "17.2", "com.zantic.Lumora", "617.1.1"});
    // An ordinary fetch is enough to have the device registered; nothing in the test asks for it
    // by name. The same pattern is used for each container below, with the fetch's own result
    // checked just for errors.
    ASSERT_FALSE(fetchChanges(*described->privateCloudDatabase(), QSRecordZoneID("CloudSettings")).error);
    ASSERT_FALSE(fetchChanges(*withDevice("alice/laptop", {"Belmar", "14.1", "", "14.1", "com.zantic.Lumora", "616.1.2"})->privateCloudDatabase(),
                              QSRecordZoneID("CloudSettings"))
                     .error);
    // Read through the fixture's phone container, which was made without a description. It has no
    // part in the two records found here.
    auto first = fetchChanges(*db, circle);
    ASSERT_FALSE(first.error) << first.error->debugDescription();
    ASSERT_EQ(first.records.size(), 2u);
    std::map<std::string, std::string> versionsByOS;
    for (const auto& record : first.records) {
        EXPECT_EQ(record.recordType(), QSDeviceRecordType);
        EXPECT_TRUE(record.recordID().recordName.starts_with(QSDeviceRecordNamePrefix));
        const std::string os = *record.objectForKey("DeviceOSType")->asString();
        versionsByOS[os] = *record.objectForKey("DeviceSoftwareVersion")->asString();
        // Both sides are true or false, so the line checks two things at once: the laptop's empty
        // build leaves no field, and the phone's build is there. An empty text is not stored as an
        // empty field.
        EXPECT_EQ(record.objectForKey("DeviceOSBuild") == nullptr, os == "Belmar") << "empty fields are left out";
    }
    EXPECT_EQ(versionsByOS, (std::map<std::string, std::string>{{"Belmar", "616.1.2"}, {"Quarn", "617.1.1"}}));

    // The same description again (a new process) writes nothing; a changed one replaces the record.
    ASSERT_FALSE(fetchChanges(*withDevice("alice/phone", {"Quarn", "17.2", "21C62", "17.2", "com.zantic.Lumora", "617.1.1"})->privateCloudDatabase(),
                              QSRecordZoneID("CloudSettings"))
                     .error);
    // Reading on from the first token shows writes and not just content: a record rewritten with
    // the same values would appear here.
    EXPECT_TRUE(fetchChanges(*db, circle, first.token).records.empty());
    ASSERT_FALSE(fetchChanges(*withDevice("alice/phone", {"Quarn", "18.0", "22A1", "18.0", "com.zantic.Lumora", "618.1"})->privateCloudDatabase(),
                              QSRecordZoneID("CloudSettings"))
                     .error);
    auto changed = fetchChanges(*db, circle, first.token);
    // One changed record since the first token, and still two in the zone: the phone's second
    // description went over its first record instead of adding a third.
    ASSERT_EQ(changed.records.size(), 1u);
    EXPECT_EQ(*changed.records[0].objectForKey("DeviceOSVersionNumber")->asString(), "18.0");
    EXPECT_EQ(fetchChanges(*db, circle).records.size(), 2u) << "still one record per device";

    // Another account's circle is its own; a description that is not text is refused.
    auto bob = withDevice("bob/tablet", {"Quarn", "15.7", "", "15.7", "com.zantic.Lumora", "615.1"});
    ASSERT_FALSE(createZone(*bob->privateCloudDatabase(), "CloudSettings"));
    // Bob's container was described too, so his zone holds his own device and nothing of alice's
    // two.
    EXPECT_EQ(fetchChanges(*bob->privateCloudDatabase(), circle).records.size(), 1u);
    // Sent to the server directly with a number where a text belongs, which the typed description
    // of the client library could not express.
    auto answer = fx.server->handle("devices/register", R"({"container":"com.zantic.settings","device":{"osName":7}})", {fx.tokens["alice/phone"], 0});
    EXPECT_NE(answer.body.find("\"code\":12"), std::string::npos) << answer.body;
}

// The circle is the server's: a device reads it, but every write of its own into it (a new
// record, its own device record, a deletion, the zone itself) is refused per item as a
// permission failure, the rest of a batch that is not atomic is saved, and the server still
// writes the device records.
TEST_P(NimbraServerTest, OnlyTheServerWritesTheMetadataZone) {
    const QSRecordZoneID circle(QSDeviceMetadataZoneName);
    QSContainerOptions options;
    options.device = QSDeviceDescription{"Quarn", "17.2", "21C62", "17.2", "com.zantic.Lumora", "617.1.1"};
    auto described = fx.container("alice/phone", options);
    auto circleDB = described->privateCloudDatabase();
    ASSERT_FALSE(fetchChanges(*circleDB, QSRecordZoneID("CloudSettings")).error);
    auto before = fetchChanges(*circleDB, circle);
    ASSERT_FALSE(before.error);
    ASSERT_EQ(before.records.size(), 1u);
    // The copy has the current change tag, so a refusal of the saves below comes from who is
    // writing and cannot be an ordinary conflict.
    QSRecord own = before.records[0];
    own.setObject("DeviceSoftwareVersion", QSRecordValue(std::string("999")));

    // Gives one code for whatever form a failure takes: the item's own code if the error lists
    // that item, otherwise the code of the error itself, and 0 for success. With a partial failure
    // that does not name the item the result is the partial failure's code, which the check then
    // rejects.
    auto itemCode = [](const std::optional<Error>& error, const std::string& item) -> std::int64_t {
        if (!error) return 0;
        auto items = QSPartialErrors(*error);
        auto it = items.find(item);
        return it == items.end() ? error->code : it->second.code;
    };
    struct Case {
        const char* name;
        std::function<std::int64_t()> run;
    };
    const Case cases[] = {
        {"a new record, beside one saved elsewhere",
         [&] {
             QSRecord forged(QSDeviceRecordType, QSRecordID("Device_forged", circle));
             forged.setObject("DeviceOSType", QSRecordValue(std::string("Quarn")));
             auto out = save(*circleDB, {forged, makeRecord("beside", "CloudSettings", "v")}, {}, false);
             // Checked inside the case, as the loop below sees just the code of the forged record.
             // EXPECT is used because this lambda returns a number, and ASSERT would need one that
             // returns nothing.
             EXPECT_FALSE(out.itemErrors.count(QSRecordID("beside", QSRecordZoneID("CloudSettings")).description()));
             return itemCode(out.error, forged.recordID().description());
         }},
        {"its own device record changed",
         [&] { return itemCode(save(*circleDB, {own}).error, own.recordID().description()); }},
        {"its own device record changed, whatever the server has",
         [&] { return itemCode(save(*circleDB, {own}, {}, true, QSRecordSavePolicy::AllKeys).error, own.recordID().description()); }},
        {"its own device record deleted",
         [&] { return itemCode(save(*circleDB, {}, {own.recordID()}).error, own.recordID().description()); }},
        {"the zone deleted", [&] { return itemCode(deleteZone(*circleDB, QSDeviceMetadataZoneName), circle.description()); }},
        {"the zone made", [&] { return itemCode(createZone(*circleDB, QSDeviceMetadataZoneName), circle.description()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), code(QSErrorCode::PermissionFailure));
    }
    auto after = fetchChanges(*circleDB, circle);
    ASSERT_FALSE(after.error);
    ASSERT_EQ(after.records.size(), 1u);
    // An equal tag shows that none of the six attempts wrote the record, including one that would
    // have put back the same values.
    EXPECT_EQ(after.records[0].recordChangeTag(), before.records[0].recordChangeTag()) << "the server's record is untouched";

    // The server still writes the circle: a changed description replaces the device's record.
    options.device->softwareVersion = "618.1";
    // A new container with the changed options stands for the app after an update; its first fetch
    // registers it. The zone is then read from the token taken after the refused writes, so the
    // one record found is the server's own.
    ASSERT_FALSE(fetchChanges(*fx.container("alice/phone", options)->privateCloudDatabase(), QSRecordZoneID("CloudSettings")).error);
    auto changed = fetchChanges(*circleDB, circle, after.token);
    ASSERT_EQ(changed.records.size(), 1u);
    EXPECT_EQ(*changed.records[0].objectForKey("DeviceSoftwareVersion")->asString(), "618.1");
}

TEST_P(NimbraServerTest, WholeRequestErrors) {
    // The fixture has handed out no such device token, so this container's requests come from a
    // device the server does not know.
    auto stranger = fx.container("nobody/unknown-token");
    std::vector<QSRecord> tooMany;
    // 401 records are more than one request may carry under the default limits. They are built
    // once and used again at the end of the test.
    for (int i = 0; i < 401; ++i) tooMany.push_back(makeRecord("m" + std::to_string(i), "CloudSettings", "v"));
    struct Case {
        const char* name;
        std::function<std::optional<Error>()> run;
        QSErrorCode expected;
    };
    const Case cases[] = {
        {"unknown device token", [&] { return save(*stranger->privateCloudDatabase(), {makeRecord("a", "CloudSettings", "v")}).error; },
         QSErrorCode::NotAuthenticated},
        {"too many records", [&] { return save(*db, tooMany).error; }, QSErrorCode::LimitExceeded},
        {"fetch of a missing zone", [&] { return fetchChanges(*db, QSRecordZoneID("Missing")).error; }, QSErrorCode::ZoneNotFound},
        {"another owner's zone in the private database", [&] {
             return fetchChanges(*db, QSRecordZoneID("CloudSettings", "bob")).error;
         }, QSErrorCode::PermissionFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(c.run()), code(c.expected));
    }
    // The records of a request refused as a whole say only that it failed; the request says why
    // (a record refused as too large on its own would end a save at once).
    const auto refused = save(*db, tooMany);
    // Each of the 401 records has an entry of its own although the server looked at none of them
    // separately, so a caller that goes through its records finds an outcome for each.
    ASSERT_EQ(refused.itemErrors.size(), tooMany.size());
    for (const auto& [name, error] : refused.itemErrors) EXPECT_EQ(error.code, code(QSErrorCode::BatchRequestFailed)) << name;
}

// Anyone signed in may add a new record to the public database's default zone, and nothing else:
// it cannot be replaced, deleted or read back, even by its writer. What is kept of the record does
// not say who wrote it.
TEST_P(NimbraServerTest, ThePublicDatabaseTakesNewAnonymousRecordsOnly) {
    auto& publicDB = *phone->publicCloudDatabase();
    auto report = makeRecord("report-1", QSRecordZoneDefaultName, "slow page");
    auto out = save(publicDB, {report});
    ASSERT_FALSE(out.error) << out.error->debugDescription();
    ASSERT_EQ(out.saved.size(), 1u);
    EXPECT_EQ(out.saved[0].lastModifiedDevice(), "") << "the writer's device is not kept";
    EXPECT_EQ(out.saved[0].lastModifiedUserRecordName(), "") << "nor the writer";
    EXPECT_EQ(out.saved[0].creatorUserRecordName(), "") << "nor the creator";
    // Keeps the returned record with its change tag for the second case below. A valid tag would
    // make the save of a private record succeed, and here it must change nothing.
    auto stored = out.saved[0];

    // Another account's device adds its own report in the same container.
    auto other = fx.container("bob/tablet");
    EXPECT_FALSE(save(*other->publicCloudDatabase(), {makeRecord("report-2", QSRecordZoneDefaultName, "x")}).error);

    struct Case {
        const char* name;
        std::function<std::optional<Error>()> run;
    };
    // The rows share one expected code. Replacing a report is refused as a permission failure and
    // not as a conflict, so the answer carries no server record that would show the stored report.
    const Case refused[] = {
        {"replacing a report, even one's own", [&] { return save(publicDB, {makeRecord("report-1", QSRecordZoneDefaultName, "y")}).error; }},
        {"replacing with the change tag", [&] { return save(publicDB, {stored}).error; }},
        {"another account's report", [&] { return save(publicDB, {makeRecord("report-2", QSRecordZoneDefaultName, "y")}).error; }},
        {"deleting", [&] { return save(publicDB, {}, {QSRecordID("report-2")}).error; }},
        {"another zone", [&] { return save(publicDB, {makeRecord("r", "CloudSettings", "y")}).error; }},
        {"reading back", [&] { return fetchChanges(publicDB, QSRecordZoneID(QSRecordZoneDefaultName)).error; }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(c.run()), code(QSErrorCode::PermissionFailure));
    }
    // Nothing of it shows in the writers' own databases.
    auto own = fetchChanges(*laptop->privateCloudDatabase(), QSRecordZoneID(QSRecordZoneDefaultName));
    EXPECT_TRUE(own.records.empty());
    // The public records belong to an owner that is an account name like any other to this call,
    // so the name has to be refused: a device provisioned for it would have that account as its
    // own.
    EXPECT_FALSE(fx.server->provisionDevice("__publicDatabase__", "x")) << "no device signs in as the public owner";
}

// After a rotation the account's devices are refused until they take on the new identities. The
// test covers both databases, a second container on the same device, and the one update that
// serves both containers.
TEST_P(NimbraServerTest, IdentityRotationBlocksUntilTheDeviceUpdates) {
    ASSERT_TRUE(fx.server->rotateIdentities("alice"));
    EXPECT_EQ(codeOf(save(*db, {makeRecord("a", "CloudSettings", "v")}).error), code(QSErrorCode::IdentitiesNeedUpdate));
    // The shared database has a code of its own for the same state, so a client can tell which of
    // its databases refused.
    EXPECT_EQ(codeOf(fetchDatabaseChanges(*phone->sharedCloudDatabase()).error), code(QSErrorCode::SharedIdentitiesNeedUpdate));
    // The phone's second container of the same account refuses the same way; one update takes
    // them on in both and tells of it once, for the account (no sender), when both hold them.
    auto tabs = QSContainer::make("com.zantic.tabs", makeInProcessTransport(fx.server, fx.tokens["alice/phone"]));
    auto tabsDatabase = tabs->privateCloudDatabase();
    EXPECT_EQ(codeOf(save(*tabsDatabase, {makeRecord("t", "CloudTab", "v")}).error), code(QSErrorCode::IdentitiesNeedUpdate));
    // Atomic because the observer may be called on a thread other than the test's. Both are read
    // after the update has completed.
    std::atomic<int> notices{0};
    std::atomic<bool> anySender{false};
    // The returned observation is kept in a variable so that the observer stays registered until
    // the end of the test, longer than the update it is meant to hear of.
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        QSIdentitiesDidUpdateNotification, nullptr, nullptr, [&](const outside::Notification& notice) {
            ++notices;
            if (notice.object) anySender = true;
        });
    std::promise<std::optional<Error>> updated;
    // One call for both containers, and one completion. Waiting for it matters, as the notice and
    // the generations below are checked right after.
    QSContainer::updateIdentitiesOfContainers({phone, tabs}, [&](std::optional<Error> e) { updated.set_value(e); });
    ASSERT_FALSE(updated.get_future().get());
    EXPECT_EQ(notices.load(), 1);
    EXPECT_FALSE(anySender.load());
    EXPECT_FALSE(save(*db, {makeRecord("a", "CloudSettings", "v")}).error);
    EXPECT_NE(tabs->identityGeneration(), 0);
    // Equal and not zero: both containers hold the generation the rotation led to, and not merely
    // the same starting value.
    EXPECT_EQ(tabs->identityGeneration(), phone->identityGeneration());
}

// Uses a fixture of its own with a limit of one request a second and the default storage, so it
// runs once and not per engine. The two requests follow each other at once, so the second finds
// the budget used up.
TEST(NimbraServerRateTest, ExceedingTheRateGivesRetryAfter) {
    ServerLimits limits;
    limits.maximumRequestsPerSecond = 1;
    InProcessFixture fx(limits);
    RequestContext ctx{fx.tokens["alice/phone"], 0};
    const std::string body = R"({"container":"c"})";
    EXPECT_EQ(fx.server->handle("account/status", body, ctx).httpStatus, 200);
    auto limited = fx.server->handle("account/status", body, ctx);
    EXPECT_EQ(limited.httpStatus, 429);
    auto j = nlohmann::json::parse(limited.body);
    EXPECT_EQ(j["error"]["code"], code(QSErrorCode::RequestRateLimited));
    // With one request a second and no real time between the calls, the wait that is left is close
    // to a full second; anything above half of it is accepted to allow for a slow run.
    EXPECT_GT(j["error"]["retryAfter"].get<double>(), 0.5);
    // Other devices have budgets of their own.
    EXPECT_EQ(fx.server->handle("account/status", body, RequestContext{fx.tokens["alice/laptop"], 0}).httpStatus, 200);
}

// Makes the server fail the next save with a chosen code and checks what the client's operation
// reports, including the retry delay and the split into item errors.
TEST_P(NimbraServerTest, InjectedFaultsHappenOnceWithTheirDetails) {
    struct Case {
        const char* operation;
        QSErrorCode injected;
        std::optional<double> retryAfter;
        // It differs from the injected code in one row: a changed server record concerns a single
        // item, so the operation reports a partial failure and the injected code is found below
        // it.
        QSErrorCode seen;  // what the operation reports
    };
    const Case cases[] = {
        {"records/modify", QSErrorCode::ServiceUnavailable, 2.5, QSErrorCode::ServiceUnavailable},
        {"records/modify", QSErrorCode::RequestRateLimited, 1.0, QSErrorCode::RequestRateLimited},
        {"records/modify", QSErrorCode::ServerRecordChanged, std::nullopt, QSErrorCode::PartialFailure},
        {"records/modify", QSErrorCode::LimitExceeded, std::nullopt, QSErrorCode::LimitExceeded},
        {"records/modify", QSErrorCode::ZoneNotFound, std::nullopt, QSErrorCode::ZoneNotFound},
        {"records/modify", QSErrorCode::IdentitiesNeedUpdate, std::nullopt, QSErrorCode::IdentitiesNeedUpdate},
        {"records/modify", QSErrorCode::NotAuthenticated, std::nullopt, QSErrorCode::NotAuthenticated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.injected));
        // The last number is how often the fault is to happen. One save follows, so the fault is
        // used up before the next case injects its own.
        fx.server->injectFault({c.operation, static_cast<std::int64_t>(c.injected), c.retryAfter, 1});
        auto out = save(*db, {makeRecord("f", "CloudSettings", "v"), makeRecord("g", "CloudSettings", "v")});
        ASSERT_EQ(codeOf(out.error), code(c.seen));
        if (c.retryAfter) {
            // The delay travels in seconds and is read in milliseconds: 2.5 becomes 2500 and 1.0
            // becomes 1000.
            EXPECT_EQ(QSErrorRetryAfter(*out.error), std::chrono::milliseconds(static_cast<int>(*c.retryAfter * 1000)));
        }
        if (c.injected == QSErrorCode::ServerRecordChanged) {
            // The fault falls on the first record of the request and the second one fails with the
            // batch. The error even carries a server record, although each save of "f" in this
            // test is made to fail.
            auto first = out.itemErrors.at(QSRecordID("f", QSRecordZoneID("CloudSettings")).description());
            EXPECT_EQ(first.code, code(QSErrorCode::ServerRecordChanged));
            EXPECT_TRUE(QSErrorServerRecord(first));
            EXPECT_EQ(out.itemErrors.at(QSRecordID("g", QSRecordZoneID("CloudSettings")).description()).code,
                      code(QSErrorCode::BatchRequestFailed));
        }
        // The next request is not affected.
        auto again = fetchChanges(*db, QSRecordZoneID("CloudSettings"));
        EXPECT_FALSE(again.error);
    }
}

// Calls the server directly, as the client library would not write such requests. Each must be
// answered with a JSON document holding an error; an answer that is no JSON would make the parse
// throw and fail the test.
TEST_P(NimbraServerTest, MalformedRequestsAreRefusedNotCrashed) {
    RequestContext ctx{fx.tokens["alice/phone"], 0};
    const std::pair<const char*, const char*> cases[] = {
        {"records/modify", "not json"},
        {"records/modify", "[]"},
        {"records/modify", R"({"container":"com.zantic.settings","save":[{"type":"T"}]})"},
        {"records/modify", R"({"container":"com.zantic.settings","save":[{"type":"T","recordID":{"name":"a","zoneID":{"zone":"CloudSettings","owner":"__defaultOwner__"}},"fields":{"x":{"t":"bytes","v":"%%%"}}}]})"},
        {"records/modify", R"({"container":"com.zantic.settings","save":"x"})"},
        {"changes/zone", R"({"container":"com.zantic.settings","zoneID":{"zone":"CloudSettings","owner":"__defaultOwner__"},"token":"z1.x.y"})"},
        {"changes/database", R"({"container":"com.zantic.settings","token":"d1.1:"})"},
        {"no/such/operation", R"({"container":"com.zantic.settings"})"},
        {"records/modify", R"({"save":[]})"},
    };
    for (const auto& [op, body] : cases) {
        SCOPED_TRACE(body);
        auto answer = fx.server->handle(op, body, ctx);
        auto j = nlohmann::json::parse(answer.body);
        ASSERT_TRUE(j.contains("error"));
        auto c = j["error"]["code"].get<std::int64_t>();
        // Two codes are accepted because the list mixes two kinds of mistakes: a request that
        // names no container and requests whose content is malformed.
        EXPECT_TRUE(c == code(QSErrorCode::InvalidArguments) || c == code(QSErrorCode::BadContainer)) << c;
    }
    // Lists nested past the limit are refused too.
    std::string deep = R"({"t":"string","v":"x"})";
    // Each turn wraps the value in one more list, so the text ends up as 20 lists around a string.
    // The text is built by hand, from the inside out, to get exactly this depth.
    for (int i = 0; i < 20; ++i) deep = R"({"t":"list","v":[)" + deep + "]}";
    // The literal stops where the value of the field "x" begins. The closing part then ends the
    // fields, the record, the list of saves and the request, in this order.
    auto body = std::string(R"({"container":"com.zantic.settings","save":[{"type":"T","recordID":{"name":"a","zoneID":{"zone":"CloudSettings","owner":"__defaultOwner__"}},"fields":{"x":)") +
                deep + "}}]}";
    auto j = nlohmann::json::parse(fx.server->handle("records/modify", body, ctx).body);
    // The code is that of a malformed request, so the depth is noticed while the request is read
    // and given back as an ordinary answer.
    EXPECT_EQ(j["error"]["code"], code(QSErrorCode::InvalidArguments));
}

// What a save stores and what the saves and the zone's changes answer are the texts the
// documents they hold dump to, whatever form the request wrote its records in: a stored row is
// the writer's text of the record sent with the server's members set, and each record in the
// answers is that row, named the way the asking request names the zone.
TEST_P(NimbraServerTest, StoredRowsAndAnswersAreTheDumpsOfTheirRecords) {
    RequestContext ctx{fx.tokens["alice/phone"], 0};
    ASSERT_FALSE(createZone(*db, "Other"));
    // A record with the values that are easiest to lose in a text form: quotes, a backslash, a
    // control character and characters beyond ASCII, an empty list, fractions, and an integer of
    // -(2^53 + 1), which a double cannot hold and would round to a neighbour.
    auto rich = [](const std::string& name, const std::string& zone, const std::string& owner) {
        QSRecord r("Bookmark", QSRecordID(name, QSRecordZoneID(zone, owner)));
        r.setParent(QSReference{QSRecordID("folder", QSRecordZoneID(zone, owner)), QSReferenceAction::DeleteSelf});
        r.setExpirationAfterTimeInterval(86400);
        r.values() = {{"title", QSRecordValue("A \"title\" \\ \x01 \xC3\xA9\xF0\x9F\x98\x80")},
                      {"count", QSRecordValue(std::int64_t{-9007199254740993})},
                      {"ratio", QSRecordValue(0.1)},
                      {"big", QSRecordValue(1e300)},
                      {"when", QSRecordValue(Date{788918400.25})},
                      {"blob", QSRecordValue(Data{0, 0xFB, 0xFF})},
                      {"ref", QSRecordValue(QSReference{QSRecordID("other", QSRecordZoneID(zone, owner)), QSReferenceAction::None})},
                      {"list", QSRecordValue(QSRecordValue::List{QSRecordValue(std::int64_t{1}), QSRecordValue(QSRecordValue::List{})})}};
        r.encryptedValues() = {{"secret", QSRecordValue(Data{1, 2, 3})}};
        return r;
    };
    // Names the owner by account and not by the default owner's placeholder. The same zone can be
    // written both ways, and the test needs records stored under each.
    const std::string zoneID = R"({"owner":"alice","zone":"CloudSettings"})";
    const struct {
        std::string zone;
        std::vector<std::string> texts;
    } saves[] = {
        // As the writers write them, the zone named by its owner's account; spaced out and out
        // of order; escapes the writers never write.
        {"CloudSettings",
         {wire::encodeRecordText(rich("a", "CloudSettings", "alice")), wire::encodeRecord(rich("b", "CloudSettings", "alice")).dump(2),
          R"({ "type" : "Setting", "fields" : {"z":{"v":"\u00e9\/","t":"string"},"a":{"t":"int","v":7}}, "recordID" : {"zoneID":)" + zoneID +
              R"(,"name":"c"} })",
          R"({"recordID":{"name":"gone","zoneID":)" + zoneID + R"(},"type":"Setting"})"}},
        // A field name the writers escape.
        {"Other", {wire::encodeRecordText(rich("d", "Other", "__defaultOwner__")), wire::encodeRecordText([] {
             QSRecord r("Setting", QSRecordID("e", QSRecordZoneID("Other")));
             r.setObject("say \"hi\"\n", QSRecordValue("x"));
             return r;
         }())}},
    };
    // Parsing and dumping gives the compact form with sorted keys. A text equal to its own
    // canonical form is therefore already written that way, which is how the answers are checked
    // without spelling them out.
    auto canonical = [](const std::string& text) { return nlohmann::json::parse(text).dump(); };
    // Opens a transaction on the storage beneath the server, so rows are read as they are stored
    // and not as the server presents them. The callers just read and never commit.
    auto txn = [&] {
        auto t = fx.storage->begin();
        EXPECT_TRUE(t);
        return std::move(*t);
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.zone);
        std::string body = R"({"container":"com.zantic.settings","save":[)";
        // The texts are joined as they are, with a comma before each but the first. Building the
        // request through a JSON library would tidy the spacing, key order and escapes that the
        // test wants the server to meet.
        for (std::size_t i = 0; i < s.texts.size(); ++i) body += (i ? "," : "") + s.texts[i];
        body += R"(]})";
        auto saved = fx.server->handle("records/modify", body, ctx);
        ASSERT_EQ(saved.body, canonical(saved.body));
        auto answer = nlohmann::json::parse(saved.body);
        ASSERT_FALSE(answer.contains("error")) << saved.body;
        ASSERT_EQ(answer["ok"]["saved"].size(), s.texts.size());
        auto read = txn();
        auto alice = read->accountByName("alice");
        ASSERT_TRUE(alice && *alice);
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
            // The record as the client's decoder understands the text that was sent. The expected
            // row is built from it, so the stored text is compared with the writer's form and not
            // with the spelling of the request.
            auto sent = wire::decodeRecord(nlohmann::json::parse(s.texts[i]));
            ASSERT_TRUE(sent);
            auto row = read->record("com.zantic.settings", (*alice)->id, s.zone, sent->recordID().recordName);
            ASSERT_TRUE(row && *row);
            const auto stored = nlohmann::json::parse((*row)->body);
            // Turns the record sent into the one that should be stored: the request for an expiry
            // is taken out and the members the server sets are put in.
            QSRecord expected = *sent;
            expected.setExpirationAfterTimeInterval(std::nullopt);
            expected.setRecordChangeTag((*row)->changeTag);
            // These times and the tag cannot be known beforehand, so they are taken from the row
            // itself. The comparison then covers how they are written and not their values.
            expected.setServerDates(Date{stored["created"].get<double>()}, Date{stored["modified"].get<double>()});
            expected.setLastModifiedDevice("phone");
            expected.setLastModifiedUserRecordName("alice");
            expected.setCreatorUserRecordName("alice");
            // A requested interval becomes a date counted from the time of the save: for the
            // records asking for 86400 seconds, one day after "modified". Records that asked for
            // none get no date.
            if (auto after = sent->expirationAfterTimeInterval()) {
                expected.setExpirationDate(Date{stored["modified"].get<double>() + static_cast<double>(*after)});
            }
            // Compared as text, so key order, number format and escapes count. The next check
            // compares documents, which is enough there because the whole answer was already found
            // to be in canonical form.
            EXPECT_EQ((*row)->body, wire::encodeRecord(expected).dump()) << s.texts[i];
            EXPECT_EQ(answer["ok"]["saved"][i], stored);
        }
    }
    // Leaves a deleted row behind in CloudSettings, so the loop below also covers a zone whose
    // changes hold a deletion.
    ASSERT_FALSE(save(*db, {}, {QSRecordID("gone", QSRecordZoneID("CloudSettings"))}).error);

    for (const auto& s : saves) {
        SCOPED_TRACE(s.zone);
        // Asks for both zones through the default owner's placeholder, although the records of
        // CloudSettings were saved with the owner's account name. The answers have to follow this
        // request.
        const std::string request = R"({"container":"com.zantic.settings","zoneID":{"owner":"__defaultOwner__","zone":")" + s.zone + R"("}})";
        auto changes = fx.server->handle("changes/zone", request, ctx);
        ASSERT_EQ(changes.body, canonical(changes.body));
        auto answer = nlohmann::json::parse(changes.body);
        ASSERT_FALSE(answer.contains("error")) << changes.body;
        auto read = txn();
        auto alice = read->accountByName("alice");
        ASSERT_TRUE(alice && *alice);
        // From sequence 0 and with room for 100 rows, which is more than either zone has, so the
        // expected list is complete and in the order the storage gives.
        auto rows = read->recordsChangedSince("com.zantic.settings", (*alice)->id, s.zone, 0, 100);
        ASSERT_TRUE(rows);
        auto expected = nlohmann::json::array();
        for (const auto& row : *rows) {
            // A deletion is still a row in the storage but belongs in the answer's other list,
            // counted below.
            if (row.deleted) continue;
            auto j = nlohmann::json::parse(row.body);
            // Replaces the stored record ID by one that names the zone without an owner's account,
            // as the request did. The rest of the row has to appear in the answer unchanged.
            j["recordID"] = wire::encodeRecordID(QSRecordID(row.recordName, QSRecordZoneID(s.zone)));
            expected.push_back(std::move(j));
        }
        EXPECT_EQ(answer["ok"]["records"], expected);
        EXPECT_EQ(answer["ok"]["deleted"].size(), s.zone == "CloudSettings" ? 1u : 0u);
    }
}

// A file saved in a record on one device arrives as a file on another. The fetch also asks for a
// record that does not exist, to show that the found one is delivered beside the error.
TEST_P(NimbraServerTest, AssetsTravelByContent) {
    auto file = fx.home / "image.png";
    // The stream is a temporary and is closed at the end of this statement, so the bytes are in
    // the file before the save reads it.
    std::ofstream(file, std::ofstream::binary) << "picture bytes";
    QSRecord r = makeRecord("bg", "CloudSettings", "bg");
    r.setObject("image", QSRecordValue(QSAsset(file)));
    ASSERT_FALSE(save(*db, {r}).error);

    auto op = std::make_shared<QSFetchRecordsOperation>(std::vector<QSRecordID>{r.recordID(), QSRecordID("nope", QSRecordZoneID("CloudSettings"))});
    std::promise<void> done;
    std::map<QSRecordID, QSRecord> got;
    std::optional<Error> error;
    // The results are stored before the promise is fulfilled: the test reads them as soon as the
    // wait returns, and the promise is what orders the two threads.
    op->fetchRecordsCompletionBlock = [&](std::map<QSRecordID, QSRecord> records, std::optional<Error> e) {
        got = std::move(records);
        error = e;
        done.set_value();
    };
    laptop->privateCloudDatabase()->addOperation(op);
    done.get_future().wait();
    ASSERT_EQ(got.size(), 1u);
    // The missing record is reported as an item of a partial failure, while the map holds just the
    // record that was found.
    EXPECT_EQ(QSPartialErrors(*error).at(QSRecordID("nope", QSRecordZoneID("CloudSettings")).description()).code,
              code(QSErrorCode::UnknownItem));
    const auto* asset = got.at(r.recordID()).objectForKey("image")->asAsset();
    ASSERT_TRUE(asset && asset->fileURL);
    // The laptop gets a file of its own. The same path would mean that it was looking at the
    // phone's original and that no content had travelled.
    EXPECT_NE(*asset->fileURL, file);
    std::ifstream in(*asset->fileURL);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "picture bytes");

    QSRecord unreadable = makeRecord("bad", "CloudSettings", "x");
    unreadable.setObject("image", QSRecordValue(QSAsset(fx.home / "missing.png")));
    // The code is the error's own and not wrapped in a partial failure, unlike the refusals of
    // single records by the server: the file could not be read on the device.
    EXPECT_EQ(codeOf(save(*db, {unreadable}).error), code(QSErrorCode::AssetFileNotFound));
}

// Shares a zone by invitation token and follows the invited account from seeing nothing to reading
// the records. Before accepting, the zone does not exist as far as bob is concerned.
TEST_P(NimbraServerTest, SharedZoneReachesTheParticipantOnly) {
    auto bob = fx.container("bob/tablet");
    ASSERT_FALSE(save(*db, {makeRecord("s", "CloudSettings", "shared")}).error);
    std::promise<std::string> invitation;
    phone->createShareForRecordZoneID(QSRecordZoneID("CloudSettings"), "share-1",
                                      [&](std::string, std::string token, std::optional<Error> e) { invitation.set_value(e ? "" : token); });
    auto token = invitation.get_future().get();
    ASSERT_FALSE(token.empty());

    // The same zone has two names: alice uses it without an owner, while others have to say that
    // it is hers.
    const QSRecordZoneID aliceZone("CloudSettings", "alice");
    EXPECT_EQ(codeOf(fetchChanges(*bob->sharedCloudDatabase(), aliceZone).error), code(QSErrorCode::ZoneNotFound));
    std::promise<std::optional<QSShareMetadata>> accepted;
    // The token is the only part filled in; the zone is learned from the answer, which is why it
    // is checked below.
    bob->acceptShareMetadata(QSShareMetadata{{}, "", "", token}, [&](std::optional<QSShareMetadata> m, std::optional<Error>) {
        accepted.set_value(m);
    });
    auto metadata = accepted.get_future().get();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->zoneID, aliceZone);

    auto zones = fetchDatabaseChanges(*bob->sharedCloudDatabase());
    EXPECT_EQ(zones.changed, std::vector<QSRecordZoneID>{aliceZone});
    auto records = fetchChanges(*bob->sharedCloudDatabase(), aliceZone);
    ASSERT_FALSE(records.error);
    ASSERT_EQ(records.records.size(), 1u);
    EXPECT_EQ(records.records[0].recordID().zoneID, aliceZone);
    // A wrong invitation token gives nothing away.
    std::promise<std::optional<Error>> wrong;
    bob->fetchShareMetadataWithInvitationToken("guess", [&](std::optional<QSShareMetadata>, std::optional<Error> e) { wrong.set_value(e); });
    // The code says the item is unknown, as for something that does not exist, so the answer does
    // not tell whether such a share is there.
    EXPECT_EQ(codeOf(wrong.get_future().get()), code(QSErrorCode::UnknownItem));
}

// Fetches one record and waits for its outcome. With a single ID the per-record block gives the
// whole answer, so it fulfils the promise directly; a second ID would fulfil it twice, which a
// promise does not allow. The block refers to locals, which the wait at the end keeps alive until
// it has run.
std::pair<std::optional<QSRecord>, std::optional<Error>> shareFetchOne(QSDatabase& database, const QSRecordID& id) {
    auto op = std::make_shared<QSFetchRecordsOperation>(std::vector<QSRecordID>{id});
    std::promise<std::pair<std::optional<QSRecord>, std::optional<Error>>> done;
    op->perRecordCompletionBlock = [&](const QSRecordID&, std::optional<QSRecord> record, std::optional<Error> e) {
        done.set_value({std::move(record), std::move(e)});
    };
    database.addOperation(op);
    return done.get_future().get();
}

// Waits for the asynchronous call and returns both of its results, as the tests need the metadata
// in some places and the error in others. Without a token the caller is identified by its account
// alone.
std::pair<std::optional<QSShareMetadata>, std::optional<Error>> shareMetadataAt(QSContainer& c, const std::string& url,
                                                                                std::optional<std::string> token) {
    std::promise<std::pair<std::optional<QSShareMetadata>, std::optional<Error>>> done;
    c.fetchShareMetadataWithURL(url, std::move(token), [&](std::optional<QSShareMetadata> m, std::optional<Error> e) { done.set_value({m, e}); });
    return done.get_future().get();
}

// Accepts a share and waits for the answer. The metadata may come from a link or be filled in by
// hand with just an invitation token.
std::pair<std::optional<QSShareMetadata>, std::optional<Error>> shareAccept(QSContainer& c, QSShareMetadata metadata) {
    std::promise<std::pair<std::optional<QSShareMetadata>, std::optional<Error>>> done;
    c.acceptShareMetadata(std::move(metadata), [&](std::optional<QSShareMetadata> m, std::optional<Error> e) { done.set_value({m, e}); });
    return done.get_future().get();
}

// Follows one share of a whole zone from looking people up to its end: invitation, reading through
// the link, acceptance, narrower permission, removal, and a zone made anew. Carol is the third
// person, who has an account but is not on the share.
TEST_P(NimbraServerTest, ZoneWideShareInvitesByEmailAndOnlyAcceptedParticipantsRead) {
    // Saved with spaces and capitals on purpose. The next call tries the plain lower-case form for
    // another account and is refused, so addresses are compared without regard to either.
    ASSERT_TRUE(fx.server->setAccountEmail("bob", " Bob@Example.org "));
    auto taken = fx.server->setAccountEmail("alice", "bob@example.org");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, code(QSErrorCode::InvalidArguments)) << "addresses are unique";
    auto carolToken = fx.server->provisionDevice("carol", "desk");
    ASSERT_TRUE(carolToken);
    ASSERT_TRUE(fx.server->setAccountEmail("carol", "carol@example.org"));
    auto bob = fx.container("bob/tablet");
    auto carol = QSContainer::make("com.zantic.settings", makeInProcessTransport(fx.server, *carolToken));
    ASSERT_FALSE(save(*db, {makeRecord("s", "CloudSettings", "shared")}).error);

    // Looking people up says only whether an address belongs to someone.
    std::vector<std::pair<std::string, std::optional<QSShareParticipant>>> found;
    std::promise<std::optional<Error>> lookedUp;
    phone->fetchShareParticipantsWithEmailAddresses(
        {"bob@example.org", "nobody@example.org"},
        [&](const std::string& email, std::optional<QSShareParticipant> p, std::optional<Error>) { found.emplace_back(email, p); },
        [&](std::optional<Error> e) { lookedUp.set_value(e); });
    ASSERT_FALSE(lookedUp.get_future().get());
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found[0].second);
    // The lookup tells that the address has an account but leaves out the account's name. The name
    // appears on the share after the person has accepted.
    EXPECT_TRUE(found[0].second->userIdentity.userRecordName.empty());
    EXPECT_TRUE(found[0].second->userIdentity.hasNimbraAccount);
    EXPECT_FALSE(found[1].second);

    const QSRecordZoneID zone("CloudSettings");
    QSRecord share = QSMakeZoneWideShare(zone);
    share.setObject(QSShareTypeKey, QSRecordValue("com.zantic.tabgroup"));
    share.setObject(QSShareTitleKey, QSRecordValue("Trip planning"));
    // Built from the lookup's result and kept for later: the same object is used to remove the
    // person from the share and to add them again.
    QSShareParticipant invited = *found[0].second;
    invited.role = QSShareParticipantRole::PrivateUser;
    invited.permission = QSShareParticipantPermission::ReadWrite;
    invited.wantsNewInvitationToken = true;
    QSShareAddParticipant(share, invited);
    auto saved = save(*db, {share});
    ASSERT_FALSE(saved.error) << saved.error->debugDescription();
    ASSERT_EQ(saved.saved.size(), 1u);
    const QSRecord stored = saved.saved[0];
    ASSERT_EQ(stored.participants().size(), 1u);
    EXPECT_EQ(stored.participants()[0].acceptanceStatus, QSShareParticipantAcceptanceStatus::Pending);
    // Added when the share was made, with an account even before accepting.
    ASSERT_TRUE(stored.creationDate());
    // The participant came with the share itself, so the two dates are the same. This date is
    // compared again after a later save.
    EXPECT_EQ(stored.participants()[0].dateAddedToShare, stored.creationDate());
    EXPECT_TRUE(stored.participants()[0].userIdentity.hasNimbraAccount);
    EXPECT_FALSE(stored.shareURL().empty());
    // The server names the owner and the asker's own entry; a title and the public permission
    // are kept, and a share open to anyone with its link is refused.
    ASSERT_TRUE(stored.owner());
    EXPECT_EQ(stored.owner()->role, QSShareParticipantRole::Owner);
    EXPECT_EQ(stored.owner()->userIdentity.userRecordName, "alice");
    EXPECT_EQ(stored.owner()->acceptanceStatus, QSShareParticipantAcceptanceStatus::Accepted);
    EXPECT_EQ(stored.owner()->dateAddedToShare, stored.creationDate());
    EXPECT_TRUE(stored.owner()->userIdentity.hasNimbraAccount);
    ASSERT_TRUE(stored.currentUserParticipant());
    EXPECT_TRUE(QSShareParticipantsAreSame(*stored.currentUserParticipant(), *stored.owner()));
    // The owner and bob. The list of participants has just bob in it, so the owner is counted here
    // and not there.
    EXPECT_EQ(QSShareAllParticipants(stored).size(), 2u);
    EXPECT_EQ(stored.publicPermission(), QSShareParticipantPermission::None);
    QSRecord open = stored;
    // Changes the stored share, tag included, so the refusal is about the public permission and
    // not about an outdated version.
    open.setPublicPermission(QSShareParticipantPermission::ReadOnly);
    auto refusedOpen = save(*db, {open});
    ASSERT_EQ(refusedOpen.itemErrors.size(), 1u);
    EXPECT_EQ(refusedOpen.itemErrors.begin()->second.code, code(QSErrorCode::InvalidArguments));

    // A second new share of the zone meets the first.
    auto again = save(*db, {QSMakeZoneWideShare(zone)});
    ASSERT_EQ(again.itemErrors.size(), 1u);
    const auto& conflict = again.itemErrors.begin()->second;
    EXPECT_EQ(conflict.code, code(QSErrorCode::ServerRecordChanged));
    auto serverShare = QSErrorServerRecord(conflict);
    ASSERT_TRUE(serverShare);
    EXPECT_TRUE(QSRecordIsShare(*serverShare));

    // Someone the share does not list learns nothing from its link; the invited person reads
    // nothing before accepting.
    EXPECT_EQ(codeOf(shareMetadataAt(*carol, stored.shareURL(), std::nullopt).second), code(QSErrorCode::UnknownItem));
    const QSRecordZoneID aliceZone("CloudSettings", "alice");
    EXPECT_EQ(codeOf(fetchChanges(*bob->sharedCloudDatabase(), aliceZone).error), code(QSErrorCode::ZoneNotFound));
    auto [metadata, metadataError] = shareMetadataAt(*bob, stored.shareURL(), std::nullopt);
    // The error's text is evaluated just when the assertion fails, and that is the case in which
    // there is an error to read.
    ASSERT_TRUE(metadata) << metadataError->debugDescription();
    EXPECT_EQ(metadata->zoneID, aliceZone);
    // Bob gave no token; being listed on the share, he is given one with the metadata. The accept
    // calls below use it.
    ASSERT_FALSE(metadata->invitationToken.empty());
    // The metadata carries the share, the owner named, the people it lists not yet.
    ASSERT_TRUE(metadata->share);
    EXPECT_EQ(metadata->share->recordID(), QSRecordID(QSRecordNameZoneWideShare, aliceZone));
    EXPECT_EQ(metadata->share->shareURL(), stored.shareURL());
    ASSERT_TRUE(metadata->share->owner());
    EXPECT_EQ(metadata->share->owner()->userIdentity.userRecordName, "alice");
    EXPECT_TRUE(metadata->share->participants().empty());
    EXPECT_FALSE(metadata->share->currentUserParticipant());
    // A wrong token is a permission failure and not an unknown item: bob is on the share and may
    // know of it, unlike carol.
    EXPECT_EQ(codeOf(shareMetadataAt(*bob, stored.shareURL(), "not-the-token").second), code(QSErrorCode::PermissionFailure));
    EXPECT_TRUE(shareMetadataAt(*bob, stored.shareURL(), metadata->invitationToken).first) << "another device of the same person";
    EXPECT_EQ(codeOf(shareAccept(*carol, *metadata).second), code(QSErrorCode::PermissionFailure)) << "the token is bob's";

    auto [acceptedMetadata, acceptError] = shareAccept(*bob, *metadata);
    ASSERT_FALSE(acceptError);
    // The accepted metadata carries the share as a participant sees it.
    ASSERT_TRUE(acceptedMetadata && acceptedMetadata->share);
    ASSERT_TRUE(acceptedMetadata->share->currentUserParticipant());
    EXPECT_EQ(acceptedMetadata->share->currentUserParticipant()->userIdentity.userRecordName, "bob");
    EXPECT_EQ(acceptedMetadata->share->currentUserParticipant()->acceptanceStatus, QSShareParticipantAcceptanceStatus::Accepted);
    auto records = fetchChanges(*bob->sharedCloudDatabase(), aliceZone);
    ASSERT_FALSE(records.error);
    EXPECT_FALSE(records.records.empty());
    // The share is delivered among the zone's ordinary records, so it has to be picked out by its
    // kind.
    auto bobsView = std::find_if(records.records.begin(), records.records.end(), [](const QSRecord& r) { return QSRecordIsShare(r); });
    ASSERT_NE(bobsView, records.records.end());
    ASSERT_TRUE(bobsView->currentUserParticipant() && bobsView->owner());
    EXPECT_EQ(bobsView->currentUserParticipant()->userIdentity.userRecordName, "bob") << "bob's own entry, accepted";
    EXPECT_EQ(bobsView->currentUserParticipant()->role, QSShareParticipantRole::PrivateUser);
    EXPECT_EQ(bobsView->owner()->userIdentity.userRecordName, "alice");
    const QSRecordValue* title = bobsView->objectForKey(QSShareTitleKey);
    ASSERT_TRUE(title && title->asString());
    EXPECT_EQ(*title->asString(), "Trip planning");
    // The owner reads the share again, since bob's acceptance changed what it says about him: his
    // status and his account name, which was empty in the lookup.
    auto [current, fetchError] = shareFetchOne(*db, QSRecordID(QSRecordNameZoneWideShare, zone));
    ASSERT_TRUE(current) << fetchError->debugDescription();
    ASSERT_EQ(current->participants().size(), 1u);
    EXPECT_EQ(current->participants()[0].acceptanceStatus, QSShareParticipantAcceptanceStatus::Accepted);
    EXPECT_EQ(current->participants()[0].userIdentity.userRecordName, "bob");
    EXPECT_EQ(current->participants()[0].permission, QSShareParticipantPermission::ReadWrite);
    QSRecord bobsEdit(QSRecordTypeShare, QSRecordID(QSRecordNameZoneWideShare, aliceZone));
    // With the current tag the version is right, so what remains to refuse the save is that bob is
    // not the owner.
    bobsEdit.setRecordChangeTag(current->recordChangeTag());
    auto refused = save(*bob->sharedCloudDatabase(), {bobsEdit});
    ASSERT_EQ(refused.itemErrors.size(), 1u);
    EXPECT_EQ(refused.itemErrors.begin()->second.code, code(QSErrorCode::PermissionFailure)) << "only the owner changes the share";

    // Read and write permission lets bob change the zone; read-only does not.
    auto inAliceZone = [&](const std::string& name) {
        QSRecord r("Setting", QSRecordID(name, aliceZone));
        r.setObject("title", QSRecordValue("by bob"));
        return r;
    };
    auto bobWrote = save(*bob->sharedCloudDatabase(), {inAliceZone("by-bob")});
    ASSERT_FALSE(bobWrote.error) << bobWrote.error->debugDescription();
    QSRecord readOnly = *current;
    readOnly.participants()[0].permission = QSShareParticipantPermission::ReadOnly;
    auto narrowed = save(*db, {readOnly});
    ASSERT_FALSE(narrowed.error);
    // Goes on from the answer of this save. Its tag is the valid one from here on, for the record
    // below and for the removal of the participant.
    current = narrowed.saved[0];
    EXPECT_EQ(current->participants()[0].acceptanceStatus, QSShareParticipantAcceptanceStatus::Accepted);
    EXPECT_EQ(current->participants()[0].dateAddedToShare, stored.creationDate()) << "a later save keeps the date";
    // The save uses a new name and the deletion names the record bob wrote while he was allowed
    // to. Having made a record does not let him delete it once he may just read.
    auto readOnlyWrite = save(*bob->sharedCloudDatabase(), {inAliceZone("by-bob-2")}, {QSRecordID("by-bob", aliceZone)}, false);
    ASSERT_TRUE(readOnlyWrite.error);
    const auto perItem = QSPartialErrors(*readOnlyWrite.error);
    ASSERT_EQ(perItem.size(), 2u) << "the save and the deletion";
    for (const auto& [item, e] : perItem) EXPECT_EQ(e.code, code(QSErrorCode::PermissionFailure)) << item;

    // An ordinary record type under the name reserved for the share. It is refused as an invalid
    // argument, before the question of bob's permission, and so cannot take the share's place.
    QSRecord impostor("Note", QSRecordID(QSRecordNameZoneWideShare, aliceZone));
    impostor.setRecordChangeTag(current->recordChangeTag());
    auto squatted = save(*bob->sharedCloudDatabase(), {impostor});
    ASSERT_EQ(squatted.itemErrors.size(), 1u);
    EXPECT_EQ(squatted.itemErrors.begin()->second.code, code(QSErrorCode::InvalidArguments)) << "the share's name is kept for it";

    // Removed, the person loses the zone and the old invitation.
    QSShareRemoveParticipant(*current, invited);
    auto afterRemoval = save(*db, {*current});
    ASSERT_FALSE(afterRemoval.error);
    EXPECT_EQ(codeOf(fetchChanges(*bob->sharedCloudDatabase(), aliceZone).error), code(QSErrorCode::ZoneNotFound));
    // This is the metadata bob accepted earlier. Its token is no longer known, so he cannot use it
    // to come back.
    EXPECT_EQ(codeOf(shareAccept(*bob, *metadata).second), code(QSErrorCode::UnknownItem));

    // A zone deleted and made again starts unshared, also for someone who had accepted.
    QSRecord shareAgain = afterRemoval.saved[0];
    QSShareAddParticipant(shareAgain, invited);
    auto readded = save(*db, {shareAgain});
    ASSERT_FALSE(readded.error);
    auto [second, secondError] = shareMetadataAt(*bob, readded.saved[0].shareURL(), std::nullopt);
    ASSERT_TRUE(second);
    ASSERT_FALSE(shareAccept(*bob, *second).second);
    // Bob has accepted at this point, so a share that outlived its zone would let him into the new
    // one with the same name. Both his access and his latest token have to end with the old zone.
    ASSERT_FALSE(deleteZone(*db, "CloudSettings"));
    ASSERT_FALSE(createZone(*db, "CloudSettings"));
    EXPECT_EQ(codeOf(fetchChanges(*bob->sharedCloudDatabase(), aliceZone).error), code(QSErrorCode::ZoneNotFound));
    EXPECT_EQ(codeOf(shareAccept(*bob, *second).second), code(QSErrorCode::UnknownItem));
}

// In a shared zone a record name of the form kind.person belongs to that person: other
// participants may not save or delete it, even with write permission. The zone's owner may write
// any of them.
TEST_P(NimbraServerTest, AParticipantWritesOnlyTheRecordsNamedAfterItselfAndTheOwnerAll) {
    auto carolToken = fx.server->provisionDevice("carol", "desk");
    ASSERT_TRUE(carolToken);
    std::map<std::string, std::shared_ptr<QSContainer>> people{
        {"bob", fx.container("bob/tablet")},
        {"carol", QSContainer::make("com.zantic.settings", makeInProcessTransport(fx.server, *carolToken))}};
    // Both people join the same zone, each through a share with its own name and token. They need
    // to be participants for the refusals below to be about the record names and not about access.
    for (const auto& [name, container] : people) {
        std::promise<std::string> invitation;
        phone->createShareForRecordZoneID(QSRecordZoneID("CloudSettings"), "share-" + name,
                                          [&](std::string, std::string token, std::optional<Error> e) { invitation.set_value(e ? "" : token); });
        auto token = invitation.get_future().get();
        ASSERT_FALSE(token.empty());
        auto accepted = shareAccept(*container, QSShareMetadata{{}, "", "", token});
        ASSERT_FALSE(accepted.second) << name << ": " << accepted.second->debugDescription();
    }
    const QSRecordZoneID aliceZone("CloudSettings", "alice");
    auto item = [](const std::string& name, const QSRecordZoneID& zone) {
        QSRecord r("LumoraGroupItem", QSRecordID(name, zone));
        r.setObject("publicKey", QSRecordValue("key"));
        return r;
    };
    auto& bob = *people["bob"]->sharedCloudDatabase();
    auto& carol = *people["carol"]->sharedCloudDatabase();
    ASSERT_FALSE(save(carol, {item("member.carol", aliceZone)}).error);

    // Bob's own records, and the zone's other records, are his to write.
    auto own = save(bob, {item("member.bob", aliceZone), item("departure.bob", aliceZone), item("account.1", aliceZone)});
    EXPECT_FALSE(own.error) << own.error->debugDescription();
    // Records named after another person are not, whether saved over, made or deleted.
    auto others = save(bob, {item("member.carol", aliceZone), item("departure.carol", aliceZone), item("groupkey.alice", aliceZone),
                             item("groupkey.alice.previous", aliceZone)},
                       {}, /*atomic=*/false);
    auto deletion = save(bob, {}, {QSRecordID("member.carol", aliceZone)});
    // The two outcomes are checked alike: four refused saves in the first request and one refused
    // deletion in the second, each with its own permission error.
    for (const auto* outcome : {&others, &deletion}) {
        ASSERT_TRUE(outcome->error);
        const auto refused = QSPartialErrors(*outcome->error);
        EXPECT_EQ(refused.size(), outcome == &others ? 4u : 1u);
        for (const auto& [record, e] : refused) EXPECT_EQ(e.code, code(QSErrorCode::PermissionFailure)) << record;
    }
    // A name that only begins like a person's is no one's.
    EXPECT_FALSE(save(bob, {item("member.carolyn", aliceZone)}).error);
    auto [carols, carolsError] = shareFetchOne(bob, QSRecordID("member.carol", aliceZone));
    ASSERT_TRUE(carols) << carolsError->debugDescription();
    // Reads the record back to see that bob's save and deletion both left it alone: it is still
    // there and carol is still the last to have changed it.
    EXPECT_EQ(carols->lastModifiedUserRecordName(), "carol");

    // The owner writes every record of the group: the members' keys, and a removed member's
    // records away.
    const QSRecordZoneID mine("CloudSettings");
    // Through her own name for the zone alice writes records named after bob and after herself,
    // and deletes carol's, which bob could not.
    auto owner = save(*db, {item("groupkey.bob", mine), item("groupkey.alice.previous", mine)}, {QSRecordID("member.carol", mine)});
    EXPECT_FALSE(owner.error) << owner.error->debugDescription();

    // Saved over by the owner, a record bob made stays his: the creator is kept, the last
    // modifying user is the owner.
    auto bobs = std::find_if(own.saved.begin(), own.saved.end(), [](const QSRecord& r) { return r.recordID().recordName == "account.1"; });
    ASSERT_NE(bobs, own.saved.end());
    EXPECT_EQ(bobs->creatorUserRecordName(), "bob");
    // A newly built record that says nothing of a creator and has just bob's tag to be saved on
    // top of. The creator in the answer therefore comes from the stored record.
    QSRecord over = item("account.1", mine);
    over.setRecordChangeTag(bobs->recordChangeTag());
    auto overwritten = save(*db, {over});
    ASSERT_FALSE(overwritten.error) << overwritten.error->debugDescription();
    ASSERT_EQ(overwritten.saved.size(), 1u);
    EXPECT_EQ(overwritten.saved[0].creatorUserRecordName(), "bob");
    EXPECT_EQ(overwritten.saved[0].lastModifiedUserRecordName(), "alice");
}

std::vector<QSContainer::PendingShare> pendingShares(QSContainer& c) {
    // The promise is shared with the handler, so it exists for as long as either of them needs it,
    // even if the answer comes after the wait below has reported a failure.
    auto done = std::make_shared<std::promise<std::vector<QSContainer::PendingShare>>>();
    auto answer = done->get_future();
    c.fetchPendingSharesWithCompletionHandler([done](std::vector<QSContainer::PendingShare> shares, std::optional<Error> e) {
        EXPECT_FALSE(e) << e->debugDescription();
        done->set_value(std::move(shares));
    });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return answer.get();
}

TEST_P(NimbraServerTest, AnInvitedPersonFindsTheSharesThatListThemUntilAccepted) {
    ASSERT_TRUE(fx.server->setAccountEmail("bob", "bob@example.org"));
    auto bob = fx.container("bob/tablet");
    // Having an account and an address is not enough to be offered anything; the list starts
    // empty, so what appears later comes from the share.
    EXPECT_TRUE(pendingShares(*bob).empty());

    QSRecord share = QSMakeZoneWideShare(QSRecordZoneID("CloudSettings"));
    share.setObject(QSShareTitleKey, QSRecordValue("Family"));
    // Filled in by hand with just an address, without a lookup first. The server finds the account
    // from it when the share is saved.
    QSShareParticipant invited;
    invited.userIdentity.lookupInfo.emailAddress = "bob@example.org";
    invited.permission = QSShareParticipantPermission::ReadWrite;
    QSShareAddParticipant(share, invited);
    auto saved = save(*db, {share});
    ASSERT_FALSE(saved.error) << saved.error->debugDescription();
    EXPECT_TRUE(pendingShares(*phone).empty()) << "the owner is not invited to its own zone";

    auto pending = pendingShares(*bob);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].metadata.zoneID, QSRecordZoneID("CloudSettings", "alice"));
    // The link is the same one the owner received, and it is all bob needs: the step below accepts
    // the share through it.
    EXPECT_EQ(pending[0].metadata.url, saved.saved[0].shareURL());
    const QSRecordValue* title = pending[0].share.objectForKey(QSShareTitleKey);
    ASSERT_TRUE(title && title->asString());
    EXPECT_EQ(*title->asString(), "Family");
    EXPECT_TRUE(pending[0].share.participants().empty()) << "the people are shown once accepted";

    auto [metadata, metadataError] = shareMetadataAt(*bob, pending[0].metadata.url, std::nullopt);
    ASSERT_TRUE(metadata) << metadataError->debugDescription();
    ASSERT_FALSE(shareAccept(*bob, *metadata).second);
    // An accepted share is no longer pending, so a device does not offer the same invitation
    // twice.
    EXPECT_TRUE(pendingShares(*bob).empty()) << "accepted";

    // Dropped from the share before accepting, the invitation goes too.
    ASSERT_TRUE(fx.server->setAccountEmail("alice", "alice@example.org"));
    auto carolToken = fx.server->provisionDevice("carol", "desk");
    ASSERT_TRUE(carolToken);
    ASSERT_TRUE(fx.server->setAccountEmail("carol", "carol@example.org"));
    auto carol = QSContainer::make("com.zantic.settings", makeInProcessTransport(fx.server, *carolToken));
    // This copy of the share dates from before bob accepted, yet the save on top of it succeeds:
    // his acceptance does not make the owner's change tag out of date.
    QSRecord widened = saved.saved[0];
    QSShareParticipant carolInvited = invited;
    carolInvited.userIdentity.lookupInfo.emailAddress = "carol@example.org";
    QSShareAddParticipant(widened, carolInvited);
    auto withCarol = save(*db, {widened});
    ASSERT_FALSE(withCarol.error);
    // Carol sees the share as soon as it lists her, and without a link or token being sent to her.
    EXPECT_EQ(pendingShares(*carol).size(), 1u);
    // Taken from the latest answer, as the previous save has changed the tag.
    QSRecord narrowed = withCarol.saved[0];
    QSShareRemoveParticipant(narrowed, carolInvited);
    ASSERT_FALSE(save(*db, {narrowed}).error);
    EXPECT_TRUE(pendingShares(*carol).empty());
}

// A change saved on the phone is announced to the account's other device, which has subscribed.
// The phone itself and the other account's change serve as controls: neither may lead to a hint in
// the wrong place.
TEST_P(NimbraServerTest, PushesAreHintsForTheOtherDevicesOfSubscribedAccounts) {
    ASSERT_FALSE(subscribe(*laptop->privateCloudDatabase(), "private-changes"));
    // Late hints may still arrive on the server's thread after the test: they find this, never
    // the test's stack.
    struct Heard {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> laptopTopics, phoneTopics;
    };
    // Each handler holds its own reference, so what they write to exists for as long as a
    // registration can still call them.
    auto heard = std::make_shared<Heard>();
    auto laptopPushes = laptop->startReceivingPushes([heard](const std::string& topic, const std::string&) {
        std::lock_guard lock(heard->m);
        heard->laptopTopics.push_back(topic);
        heard->cv.notify_all();
    });
    auto phonePushes = phone->startReceivingPushes([heard](const std::string& topic, const std::string&) {
        std::lock_guard lock(heard->m);
        heard->phoneTopics.push_back(topic);
    });
    auto bob = fx.container("bob/tablet");
    // Made before alice's save, so a hint wrongly sent for it would have the chance to arrive
    // first.
    ASSERT_FALSE(createZone(*bob->privateCloudDatabase(), "Other"));  // another account: no hint for alice
    ASSERT_FALSE(save(*db, {makeRecord("a", "CloudSettings", "v")}).error);
    // Held from here to the end, since the handlers may still add to the lists while they are
    // read; the wait gives it up while it sleeps. Being declared after both registrations, it is
    // released before they end. Ending one waits for a running handler, and that handler may
    // itself be waiting for this mutex.
    std::unique_lock lock(heard->m);
    ASSERT_TRUE(heard->cv.wait_for(lock, std::chrono::seconds(10), [&] { return !heard->laptopTopics.empty(); }));
    const auto& laptopTopics = heard->laptopTopics;
    // The zone the fixture made may still be hinted, late, on PostgreSQL, whose hints travel on
    // their own connection: every hint names the container, none reaches the saving device.
    EXPECT_EQ(laptopTopics.front(), "com.zantic.nimbra-container.com.zantic.settings");
    // Counts how many topics equal the first: the result is the size of the list exactly when they
    // are all the same, however many hints have arrived.
    EXPECT_EQ(std::count(laptopTopics.begin(), laptopTopics.end(), laptopTopics.front()), static_cast<long>(laptopTopics.size()));
    EXPECT_TRUE(heard->phoneTopics.empty()) << "the saving device gets no hint of its own change";
}

// A registration that goes away while its hint is being delivered waits for the delivery: what
// the handler writes into may go once the registration has.
TEST_P(NimbraServerTest, EndingAPushRegistrationWaitsForTheHintBeingDelivered) {
    ASSERT_FALSE(subscribe(*laptop->privateCloudDatabase(), "private-changes"));
    // Declared before the registration and captured by reference, so they outlive it. The handler
    // still sets the second one after its pause, which is correct because ending the registration
    // waits for it.
    std::atomic<bool> entered{false}, finished{false};
    auto laptopPushes = laptop->startReceivingPushes([&](const std::string&, const std::string&) {
        // exchange() returns the old value, so the first hint goes on to the slow part and later
        // ones return at once. More than one may arrive, and each slow run would lengthen the
        // test.
        if (entered.exchange(true)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
    });
    ASSERT_FALSE(save(*db, {makeRecord("a", "CloudSettings", "v")}).error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered) << "no hint reached the laptop";
    // Happens while the first handler is in its pause of 150 ms, as the loop above looks every
    // millisecond. If reset() returned at once, the flag below would still be false.
    laptopPushes.reset();
    EXPECT_TRUE(finished) << "the registration ended while its handler was still running";
}

// A store the first schema wrote: accounts without e-mail addresses, invitations without
// invitees, records without expiry.
constexpr const char* kStoreSchemaVersion1 = R"sql(
CREATE TABLE records(container TEXT NOT NULL, owner_id BIGINT NOT NULL, zone_name TEXT NOT NULL, record_name TEXT NOT NULL,
  record_type TEXT NOT NULL, change_tag TEXT NOT NULL, sequence BIGINT NOT NULL, deleted BOOLEAN NOT NULL, body TEXT NOT NULL,
  PRIMARY KEY(container, owner_id, zone_name, record_name));
INSERT INTO records VALUES('c', 1, 'Z', 'old', 'T', 't1', 1, FALSE, '{}');
CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, identity_generation BIGINT NOT NULL DEFAULT 0,
  sequence BIGINT NOT NULL DEFAULT 0);
CREATE TABLE shares(token_hash TEXT PRIMARY KEY, container TEXT NOT NULL, owner_id BIGINT NOT NULL, zone_name TEXT NOT NULL,
  share_record_name TEXT NOT NULL);
INSERT INTO accounts(id, name) VALUES(1, 'dana');
INSERT INTO shares VALUES('h1', 'c', 1, 'Z', 'share-1');
)sql";

// Has no fixture members, as these tests need a store that the current code has not opened yet.
// The parameter is the engine, as for the server tests.
class NimbraStoreMigrationTest : public ::testing::TestWithParam<std::string> {};

// Writes a store in the first form with the database libraries themselves, opens it through the
// storage layer and checks that the old rows are there and the newer functions work on them. A
// second opening shows that the upgrade is lasting and is not done twice.
TEST_P(NimbraStoreMigrationTest, FirstSchemaStoreGainsEmailAddressesAndKeepsItsData) {
    outside::testing::TemporaryDirectory dir;
    auto description = freshStorage(GetParam(), dir.path());
    if (!description) GTEST_SKIP() << GetParam() << " storage cannot run here";
    // The description is the engine's name and a colon followed by what that engine's library
    // takes, a file path or a connection string; the prefix is cut off to connect directly. Both
    // connections are closed at the end of their branch, before the storage is opened.
    if (GetParam() == "sqlite") {
        const auto file = description->substr(std::string("sqlite:").size());
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        // Takes over the raw pointer, so the database is closed when the branch ends, also when
        // one of the assertions below leaves the test early.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(raw, sqlite3_close);
        ASSERT_EQ(sqlite3_exec(raw, kStoreSchemaVersion1, nullptr, nullptr, nullptr), SQLITE_OK);
        // SQLite keeps the schema's version in the database's own user_version, while PostgreSQL
        // has no such number and uses a table for it. Without this mark the store would not say
        // that it has the first form.
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=1", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(description->substr(std::string("postgresql:").size()).c_str()), PQfinish);
        ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
        // The schema and its version go in one string. PQexec runs several statements of one call
        // as a single transaction and returns the result of the last, so a failure in any of them
        // shows in the one status checked.
        const std::string script = std::string(kStoreSchemaVersion1) + "CREATE TABLE nimbra_meta(version BIGINT NOT NULL); INSERT INTO nimbra_meta VALUES(1);";
        std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(conn.get(), script.c_str()), PQclear);
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
    }
    for (int opening = 0; opening < 2; ++opening) {  // the second opening finds the store current
        auto storage = openStorage(*description);
        ASSERT_TRUE(storage) << storage.error().debugDescription();
        auto txn = (*storage)->begin();
        ASSERT_TRUE(txn);
        auto dana = (*txn)->accountByName("dana");
        ASSERT_TRUE(dana && *dana);
        if (opening == 0) {
            // Set during the first opening alone. The lookup that follows runs both times, so in
            // the second it finds an address that was written before the store was closed.
            ASSERT_TRUE((*txn)->setAccountEmail((*dana)->id, "dana@example.org"));
        }
        auto byEmail = (*txn)->accountByEmail("dana@example.org");
        ASSERT_TRUE(byEmail && *byEmail);
        EXPECT_EQ((*byEmail)->name, "dana");
        auto invitation = (*txn)->shareByTokenHash("h1");
        ASSERT_TRUE(invitation && *invitation);
        EXPECT_EQ((*invitation)->inviteeID, 0) << "an old invitation is for whoever holds its token";
        auto old = (*txn)->record("c", 1, "Z", "old");
        ASSERT_TRUE(old && *old);
        EXPECT_EQ((*old)->body, "{}");
        if (opening == 0) {
            EXPECT_FALSE((*old)->expiresAt) << "nothing of before expires";
            // Writes the old row back with an expiry, a column the first schema did not have.
            // Copying the row keeps its other values as they were.
            RecordRow expiring = **old;
            expiring.expiresAt = 100.5;
            ASSERT_TRUE((*txn)->putRecord(expiring));
        }
        // The row was read before it was written back, so in the first opening it still shows no
        // expiry. The second opening reads the 100.5 that was stored then.
        EXPECT_EQ((*old)->expiresAt, opening == 0 ? std::nullopt : std::optional(100.5));
        // A record is due at exactly its time: the one that expires at 100.5 is listed for 100.5
        // and, below, not for 100.0. In the first opening the row is not committed yet, and the
        // transaction sees its own write.
        auto due = (*txn)->recordsExpiredBy("c", 1, 100.5);
        ASSERT_TRUE(due);
        ASSERT_EQ(due->size(), 1u);
        EXPECT_EQ(due->front().recordName, "old");
        EXPECT_TRUE((*txn)->recordsExpiredBy("c", 1, 100.0)->empty());
        // Needed for the second opening, which looks for the address and the expiry written in the
        // first.
        ASSERT_TRUE((*txn)->commit());
    }
}

// Runs the migration test once per engine. The function uses the engine's name as the end of the
// test's name in place of a number, so a run shows names that end in /sqlite or /postgresql; this
// works because both are made of letters alone.
INSTANTIATE_TEST_SUITE_P(Engines, NimbraStoreMigrationTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Each TEST_P of the server fixture runs on both engines and has to give the same results there.
// An engine that cannot run is skipped in SetUp, so the names are listed in either case.
INSTANTIATE_TEST_SUITE_P(Engines, NimbraServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
