// The settings zone's store on two devices of one account, through the record server's HTTP
// front on 127.0.0.1: a setting and a per-site setting reach the other device through a push
// hint and a change fetch; conflicts go through the merge handler; the server's errors end as
// the store promises.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"

using namespace outside::nimbra;
using outside::Error;

namespace {

using Err = std::optional<Error>;

// The container stays beside the store because tests also subscribe and listen for pushes on it,
// and because it remains alive when a test resets `store`.
struct Device {
    std::shared_ptr<QSContainer> container;
    std::shared_ptr<CloudSettingStore> store;
};

// Gives each test its own server on a SQLite file in a temporary directory. `home` is declared
// first and therefore destroyed last, after the HTTP front and the fixture's reference to the
// server.
class CloudSettingStoreTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    std::unique_ptr<NimbraHTTPServer> http;
    std::uint16_t port = 0;
    QSOperationGroup group = CloudSettingStore::createOperationGroupWithKind(400, false);

    void SetUp() override {
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
        http = std::make_unique<NimbraHTTPServer>(server);
        // Port 0 asks the system for a free port, so test runs side by side do not collide; the
        // port really bound is kept for the device URLs.
        auto bound = http->start(0);
        ASSERT_TRUE(bound);
        port = *bound;
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when `http` may still be null.
        if (http) http->stop();
    }

    // Every device is provisioned for the same user, so two names act as two devices of one
    // account that see the same zone. Only the access token and the asset cache directory differ
    // between them.
    Device device(const std::string& name) {
        auto token = server->provisionDevice("alice", name);
        auto transport = makeHTTPTransport({"http://127.0.0.1:" + std::to_string(port), *token});
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        auto container = QSContainer::make("com.zantic.Lumora.Settings", *transport, options);
        return {container, CloudSettingStore::make(container)};
    }

    // Turns the asynchronous save into a blocking call. The completion refers to the local
    // promise, which stays valid because get() waits for it; this relies on exactly one completion
    // per save. `create` lets the store create a missing zone first.
    std::pair<std::vector<QSRecord>, Err> save(CloudSettingStore& store, std::vector<QSRecord> records, bool create = true,
                                               CloudSettingStore::MergeHandler merge = nullptr) {
        std::promise<std::pair<std::vector<QSRecord>, Err>> done;
        store.saveCloudSettingsRecords(std::move(records), create, group, std::nullopt, std::move(merge),
                                       [&](std::vector<QSRecord> saved, std::vector<QSRecordID>, Err e) { done.set_value({saved, e}); });
        return done.get_future().get();
    }

    struct Fetched {
        std::vector<QSRecord> records;
        std::vector<QSRecordID> deleted;
        std::optional<QSServerChangeToken> token;
        Err error;
    };
    // Collects a whole change fetch into one value. Without a token the fetch starts from the
    // beginning of the zone; with one, it brings only what changed since. The callbacks share
    // ownership of the result, so it lives as long as any of them.
    Fetched fetch(CloudSettingStore& store, std::optional<QSServerChangeToken> token) {
        auto out = std::make_shared<Fetched>();
        std::promise<void> done;
        store.fetchCloudSettingsRecordChangesSinceServerChangeToken(
            token, group, [out](const QSRecord& r) { out->records.push_back(r); }, [out](const QSRecordID& id) { out->deleted.push_back(id); },
            [&, out](std::optional<QSServerChangeToken> t, std::optional<outside::Data>, Err e) {
                out->token = t;
                out->error = e;
                // Must come last: it releases the waiting thread, which then reads the fields
                // written above.
                done.set_value();
            });
        done.get_future().wait();
        return *out;
    }

    // Yields nothing on failure and drops the error, so callers must check the result before they
    // use it as a record name.
    std::optional<std::string> hash(CloudSettingStore& store, std::vector<std::string> parts) {
        std::promise<std::optional<std::string>> done;
        store.generateEncryptedHashStringWithComponents(std::move(parts), group, [&](std::optional<std::string> h, Err) { done.set_value(h); });
        return done.get_future().get();
    }

    // The record is built fresh and carries no change tag from the server. Saving it over an
    // existing name is therefore a conflict, which the batch test uses on purpose with "S1".
    static QSRecord setting(const std::string& name, const std::string& value) {
        QSRecord r("Setting", QSRecordID(name, CloudSettingStore::cloudSettingsRecordZoneID()));
        r.encryptedValues().insert_or_assign("Value", QSRecordValue(value));
        return r;
    }
    // Only the value is encrypted; the generation and its device identifier are plain fields. A
    // merge that takes over a per-site setting must therefore copy both maps, or value and
    // generation no longer belong together.
    static QSRecord perSite(const std::string& name, const std::string& value, const KRTCRDTGeneration& g) {
        QSRecord r("PerSiteSetting", QSRecordID(name, CloudSettingStore::cloudSettingsRecordZoneID()));
        r.encryptedValues().insert_or_assign("Value", QSRecordValue(value));
        r.setObject("Value_generation", QSRecordValue(static_cast<std::int64_t>(g.generation())));
        r.setObject("Value_deviceIdentifier", QSRecordValue(g.deviceIdentifier()));
        return r;
    }
    static KRTCRDTGeneration generationOf(const QSRecord& r) {
        auto* g = r.objectForKey("Value_generation");
        auto* d = r.objectForKey("Value_deviceIdentifier");
        // A missing field or one of another type gives a default generation instead of a failure.
        if (!g || !d || !g->asInt64() || !d->asString()) return {};
        return KRTCRDTGeneration(*d->asString(), static_cast<std::uint64_t>(*g->asInt64()));
    }
    // Gives an empty string when there is no string value, so an absent value and an empty one
    // look alike.
    static std::string valueOf(const QSRecord& r) {
        auto it = r.encryptedValues().find("Value");
        return it != r.encryptedValues().end() && it->second.asString() ? *it->second.asString() : std::string();
    }
};

TEST_F(CloudSettingStoreTest, SettingsReachTheOtherDeviceThroughAPushAndAFetch) {
    auto a = device("A");
    auto b = device("B");
    // B learns the zone's key from the server rather than minting its own.
    auto keyFromA = hash(*a.store, {"PageZoom", "example.com"});
    // Runs after A's hash has finished, when the key already exists on the server. Equal hashes of
    // equal components then show that both devices use the same key.
    auto keyFromB = hash(*b.store, {"PageZoom", "example.com"});
    ASSERT_TRUE(keyFromA && keyFromB);
    EXPECT_EQ(*keyFromA, *keyFromB);
    EXPECT_EQ(a.store->hashGenerator()->keyID(), b.store->hashGenerator()->keyID());

    // Taken before A saves anything, so the fetch at the end, which continues from this token,
    // must bring A's records as changes.
    auto start = fetch(*b.store, std::nullopt);
    ASSERT_FALSE(start.error);
    auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"settings", QSSubscription::Kind::Database, {}}});
    std::promise<Err> subscribed;
    subscribe->modifySubscriptionsCompletionBlock = [&](auto, auto, Err e) { subscribed.set_value(e); };
    b.container->privateCloudDatabase()->addOperation(subscribe);
    ASSERT_FALSE(subscribed.get_future().get());

    std::mutex m;
    std::condition_variable cv;
    bool hinted = false;
    // The handler uses `m`, `cv` and `hinted`, which are declared before `pushes` and so outlive
    // it.
    auto pushes = b.container->startReceivingPushes([&](const std::string& topic, const std::string&) {
        EXPECT_EQ(topic, "com.zantic.nimbra-container.com.zantic.Lumora.Settings");
        std::lock_guard lock(m);
        hinted = true;
        cv.notify_all();
    });
    // Saves keep coming until B's first poll is registered and a hint reaches it.
    for (int attempt = 0; attempt < 50 && !hinted; ++attempt) {
        auto homepage = setting("HomePage", "https://start.example/" + std::to_string(attempt));
        // The generation rises with each attempt: attempt 0 saves generation 1, attempt 1 saves
        // generation 2. From the second attempt on, both names already exist, so the save goes
        // through the merge handler below.
        auto zoom = perSite(*keyFromA, "1.25", KRTCRDTGeneration("A", static_cast<std::uint64_t>(attempt + 1)));
        auto [saved, error] = save(*a.store, {homepage, zoom}, true, [](const QSRecord& mine, const std::optional<QSRecord>& server, const Error&) {
            // A is the only writer here: its newer value goes on top of its older one.
            if (!server) return std::optional<QSRecord>();
            // Starts from the server's record to take over its change tag, without which the
            // second try would conflict again.
            QSRecord merged = *server;
            merged.encryptedValues() = mine.encryptedValues();
            merged.values() = mine.values();
            return std::optional<QSRecord>(merged);
        });
        // The streamed text is evaluated only when the assertion fails, so `error` is dereferenced
        // only when it holds a value.
        ASSERT_FALSE(error) << error->debugDescription();
        std::unique_lock lock(m);
        // The predicate also catches a hint that came before the wait began. At 200 ms per
        // attempt, fifty attempts without a hint give up after about ten seconds of waiting.
        cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return hinted; });
    }
    ASSERT_TRUE(hinted);
    auto changes = fetch(*b.store, start.token);
    ASSERT_FALSE(changes.error);
    std::map<std::string, QSRecord> byName;
    for (const auto& r : changes.records) byName.insert_or_assign(r.recordID().recordName, r);
    ASSERT_TRUE(byName.count("HomePage"));
    ASSERT_TRUE(byName.count(*keyFromA));
    // Every attempt saves the same zoom value, so this holds whichever attempt led to the hint.
    EXPECT_EQ(valueOf(byName.at(*keyFromA)), "1.25");
}

TEST_F(CloudSettingStoreTest, ConflictingPerSiteSettingsMergeByGeneration) {
    auto a = device("A");
    auto b = device("B");
    auto name = hash(*a.store, {"PageZoom", "example.org"});
    ASSERT_TRUE(name);
    auto [first, firstError] = save(*a.store, {perSite(*name, "1.0", {"A", 1})});
    ASSERT_FALSE(firstError);
    // This copy carries the change tag of A's first save, which both edits below build on. at()
    // throws if the fetch brought fewer than two records.
    const QSRecord base = fetch(*b.store, std::nullopt).records.at(1);  // after "EncryptionInfo"
    ASSERT_EQ(base.recordID().recordName, *name);

    // Both devices change the value on top of the same version: A raises its generation
    // twice (two changes), B once.
    QSRecord fromA = base;
    fromA.encryptedValues().insert_or_assign("Value", QSRecordValue("1.5"));
    fromA.setObject("Value_generation", QSRecordValue(std::int64_t{3}));
    fromA.setObject("Value_deviceIdentifier", QSRecordValue("A"));
    // Goes through without a merge handler because the tag in `base` is still current. Afterwards
    // that tag is out of date, which makes B's save conflict.
    ASSERT_FALSE(save(*a.store, {fromA}).second);

    QSRecord fromB = base;
    fromB.encryptedValues().insert_or_assign("Value", QSRecordValue("0.9"));
    fromB.setObject("Value_generation", QSRecordValue(std::int64_t{2}));
    fromB.setObject("Value_deviceIdentifier", QSRecordValue("B"));
    int merges = 0;
    // Here `mine` is B's generation 2 and `server` is A's generation 3. Comparing 2 with 3 is not
    // Descending, so the handler returns nothing: the server's record stays and B's save still
    // ends without an error.
    auto merge = [&](const QSRecord& mine, const std::optional<QSRecord>& server, const Error& e) -> std::optional<QSRecord> {
        ++merges;
        EXPECT_EQ(e.code, static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged));
        if (!server) return std::nullopt;
        // The higher generation wins; the merged record keeps the server's change tag.
        if (generationOf(mine).compare(generationOf(*server)) != KRTComparisonResult::Descending) return std::nullopt;
        QSRecord merged = *server;
        merged.encryptedValues() = mine.encryptedValues();
        merged.values() = mine.values();
        return merged;
    };
    auto [saved, error] = save(*b.store, {fromB}, true, merge);
    EXPECT_FALSE(error);
    // One conflict asks the handler once; a higher count would mean that the save was tried again
    // although the server's record had been accepted.
    EXPECT_EQ(merges, 1);
    auto final = fetch(*b.store, std::nullopt);
    // Stays empty if the record is gone, so a lost record fails the comparison too.
    std::string value;
    for (const auto& r : final.records) {
        if (r.recordID().recordName == *name) value = valueOf(r);
    }
    EXPECT_EQ(value, "1.5") << "A's higher generation stays";
}

TEST_F(CloudSettingStoreTest, ServerErrorsEndAsPromised) {
    auto a = device("A");
    ASSERT_FALSE(save(*a.store, {setting("Seed", "1")}).second);
    // A token the server really issued: the expiry below comes from the injected fault, not from
    // the token's age.
    auto tokenBefore = fetch(*a.store, std::nullopt).token;

    struct Case {
        const char* name;
        InjectedFault fault;
        std::function<void()> check;
    };
    // What reaches the caller carries the privacy-preserving description.
    auto described = [](const Error& e) { return e.userInfo.count(KRTSkyledgerPrivacyPreservingDescriptionKey) == 1; };
    // A fault names the request, the error code, an optional retry-after and how many times it
    // strikes. Each strikes once here, so a hidden retry would succeed; an error that reaches the
    // caller shows that the store did not retry.
    const Case cases[] = {
        {"busy server: retried after its retry-after", {"records/modify", 6, 0.05, 1},
         [&] { EXPECT_FALSE(save(*a.store, {setting("Busy", "1")}).second); }},
        {"expired token: handed to the caller, a fetch from the start works", {"changes/zone", 21, std::nullopt, 1},
         [&] {
             auto out = fetch(*a.store, tokenBefore);
             ASSERT_TRUE(out.error);
             EXPECT_EQ(out.error->code, 21);
             EXPECT_TRUE(described(*out.error));
             // The single strike was used up by the fetch above, so this one meets a working
             // server.
             EXPECT_FALSE(fetch(*a.store, std::nullopt).error);
         }},
        {"too large: not split, handed to the caller", {"records/modify", 27, std::nullopt, 1},
         [&] {
             auto [saved, error] = save(*a.store, {setting("Big", "1")});
             ASSERT_TRUE(error);
             EXPECT_EQ(error->code, 27);
             EXPECT_TRUE(described(*error));
         }},
        {"not signed in: not retried", {"records/modify", 9, std::nullopt, 1},
         [&] {
             auto [saved, error] = save(*a.store, {setting("NoAuth", "1")});
             ASSERT_TRUE(error);
             EXPECT_EQ(error->code, 9);
             EXPECT_TRUE(described(*error));
         }},
        {"identities to update", {"changes/zone", 111, std::nullopt, 1},
         [&] {
             auto out = fetch(*a.store, std::nullopt);
             ASSERT_TRUE(out.error);
             EXPECT_EQ(out.error->code, 111);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->injectFault(c.fault);
        // A failed ASSERT inside the check returns only from its lambda, so the faults are still
        // cleared and the remaining cases still run.
        c.check();
        // Removes a strike the check did not use up, which would otherwise hit the next case.
        server->clearFaults();
    }
}

TEST_F(CloudSettingStoreTest, ALargeBatchFailsWholeAndBatchmatesOfAConflictAreKept) {
    auto a = device("A");
    // More records than the server takes in one request: the store never splits a batch, the
    // caller gets the error and nothing was saved.
    std::vector<QSRecord> many;
    for (int i = 0; i < 450; ++i) many.push_back(setting("S" + std::to_string(i), "v"));
    auto [saved, error] = save(*a.store, many);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 27);
    EXPECT_TRUE(saved.empty());
    // Not even the "EncryptionInfo" record is expected, although an ordinary first save leaves one
    // in the zone.
    EXPECT_TRUE(fetch(*a.store, std::nullopt).records.empty());
    // Keeps "S0" and "S1"; the latter is the record B collides with below.
    std::vector<QSRecord> few(many.begin(), many.begin() + 2);
    std::tie(saved, error) = save(*a.store, few);
    ASSERT_FALSE(error) << error->debugDescription();

    // One record of an atomic batch conflicts; the others failed only with it and must be saved
    // with the merged record, not dropped.
    auto b = device("B");
    auto merge = [](const QSRecord& mine, const std::optional<QSRecord>& server, const Error&) -> std::optional<QSRecord> {
        // Only "S1" has a server version to merge with. For "New1" and "New2" this handler would
        // return nothing, which means giving up the local record, so they survive only if the
        // store saves them again on its own.
        if (!server) return std::nullopt;
        QSRecord merged = *server;
        // Copying the encrypted values is enough here, since setting() puts nothing in the plain
        // ones.
        merged.encryptedValues() = mine.encryptedValues();
        return merged;
    };
    // The first try fails as a whole because "S1" already holds A's "v". The second must carry all
    // three: "S1" with B's value on the server's change tag, and the two new records unchanged.
    std::tie(saved, error) = save(*b.store, {setting("S1", "from B"), setting("New1", "x"), setting("New2", "y")}, true, merge);
    ASSERT_FALSE(error) << error->debugDescription();
    auto all = fetch(*a.store, std::nullopt);
    ASSERT_FALSE(all.error);
    std::map<std::string, std::string> values;
    for (const auto& r : all.records) values[r.recordID().recordName] = valueOf(r);
    // A missing record reads as an empty string here and so fails the comparison.
    EXPECT_EQ(values["S1"], "from B");
    EXPECT_EQ(values["New1"], "x");
    EXPECT_EQ(values["New2"], "y");
}

TEST_F(CloudSettingStoreTest, DeletedZoneIsCreatedAgainBeforeTheSave) {
    auto a = device("A");
    // Creates the zone and leaves it in A's cache, which the deletion by B does not update.
    ASSERT_FALSE(save(*a.store, {setting("One", "1")}).second);
    // Another device deletes the zone; this store still has it cached.
    auto other = device("B");
    std::promise<Err> deleted;
    other.store->deleteCloudSettingsZoneInOperationGroup(group, [&](Err e) { deleted.set_value(e); });
    ASSERT_FALSE(deleted.get_future().get());

    // A still believes in the zone, so the store has to learn from the server that it is missing,
    // create it and repeat the save.
    auto [saved, error] = save(*a.store, {setting("Two", "2")});
    EXPECT_FALSE(error);
    auto all = fetch(*a.store, std::nullopt);
    std::set<std::string> names;
    for (const auto& r : all.records) names.insert(r.recordID().recordName);
    // The new zone needs its own "EncryptionInfo", since the old one went with the deleted zone,
    // as "One" did.
    EXPECT_TRUE(names.count("Two") && names.count("EncryptionInfo"));
    EXPECT_FALSE(names.count("One"));

    // Without the flag the missing zone reaches the caller.
    std::promise<Err> again;
    other.store->deleteCloudSettingsZoneInOperationGroup(group, [&](Err e) { again.set_value(e); });
    ASSERT_FALSE(again.get_future().get());
    // Creation is switched off here, so the zone stays missing after this save. The next deletion
    // depends on that to meet a zone that is not there.
    auto [none, missing] = save(*a.store, {setting("Three", "3")}, false);
    ASSERT_TRUE(missing);
    // Deleting a zone that is not there is no error; deleting nothing answers at once.
    std::promise<Err> gone;
    other.store->deleteCloudSettingsZoneInOperationGroup(group, [&](Err e) { gone.set_value(e); });
    EXPECT_FALSE(gone.get_future().get());
    // A zone the user deleted (28) is not "not found": that error reaches the caller.
    server->injectFault({"zones/modify", 28, std::nullopt, 1});
    std::promise<Err> refused;
    other.store->deleteCloudSettingsZoneInOperationGroup(group, [&](Err e) { refused.set_value(e); });
    auto userDeleted = refused.get_future().get();
    // Cleared before the assertions, which may leave the test early.
    server->clearFaults();
    ASSERT_TRUE(userDeleted);
    EXPECT_EQ(userDeleted->code, 28);
    bool answered = false;
    // `answered` is read right after the call without any waiting, so the completion has to run
    // before deleteCloudSettingsRecords returns.
    a.store->deleteCloudSettingsRecords({}, group, [&](Err e) { answered = !e; });
    EXPECT_TRUE(answered);
}

TEST_F(CloudSettingStoreTest, ConcurrentZoneCreationsShareOneZone) {
    auto a = device("A");
    std::promise<std::optional<QSRecordZone>> first, second;
    // Both creations are started before either is waited for, so the second can arrive while the
    // first is still on its way. A promise keeps its result, so fetching the futures afterwards
    // misses nothing.
    a.store->createCloudSettingsRecordZoneInOperationGroup(group, [&](std::optional<QSRecordZone> z, Err) { first.set_value(z); });
    a.store->createCloudSettingsRecordZoneInOperationGroup(group, [&](std::optional<QSRecordZone> z, Err) { second.set_value(z); });
    auto z1 = first.get_future().get();
    auto z2 = second.get_future().get();
    ASSERT_TRUE(z1 && z2);
    EXPECT_EQ(*z1, *z2);
    std::promise<std::int64_t> count;
    a.store->fetchNumberOfDevicesInSyncCircleInOperationGroup(group, [&](std::int64_t n, Err) { count.set_value(n); });
    EXPECT_GE(count.get_future().get(), 1);
}

// A failed fetch is tried again once per failure, so each record is delivered once. On the
// virtual clock, so every retry has run before the counts are read.
TEST(CloudSettingStoreRetryTest, AFailedFetchIsRetriedOnceAndDeliversEachRecordOnce) {
    struct Case {
        const char* name;
        int failures;
    };
    for (const auto& c : {Case{"one busy answer", 1}, Case{"two busy answers in a row", 2}}) {
        SCOPED_TRACE(c.name);
        // Directory, clock, server and store are new for each case, so records and counts from one
        // case cannot show up in the next.
        outside::testing::TemporaryDirectory home;
        outside::dispatch::TestScheduler clock;
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        auto server = NimbraServer::make(*storage);
        // The in-process transport leaves out the HTTP front and its sockets, whose real waiting
        // the virtual clock would not control.
        auto container = QSContainer::make("com.zantic.Lumora.Settings", makeInProcessTransport(server, *server->provisionDevice("alice", "A")));
        auto store = CloudSettingStore::make(container);
        const auto group = CloudSettingStore::createOperationGroupWithKind(400, false);

        QSRecord seed("Setting", QSRecordID("Seed", CloudSettingStore::cloudSettingsRecordZoneID()));
        seed.encryptedValues().insert_or_assign("Value", QSRecordValue("1"));
        // The outer optional tells whether the save has answered, the inner one whether it failed.
        // The assertion below therefore needs `saved` to be set and `*saved` to be empty.
        std::optional<Err> saved;
        store->saveCloudSettingsRecords({seed}, true, group, std::nullopt, nullptr, [&](auto, auto, Err e) { saved = e; });
        clock.runUntil([&] { return saved.has_value(); });
        ASSERT_TRUE(saved && !*saved);

        // With two failures, the fetch and its first retry are refused and the second retry gets
        // through. If one failure started two retries, both could succeed and "Seed" would be
        // counted twice.
        server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.05, c.failures});
        std::map<std::string, int> deliveries;
        int completions = 0;
        Err error;
        store->fetchCloudSettingsRecordChangesSinceServerChangeToken(
            std::nullopt, group, [&](const QSRecord& r) { ++deliveries[r.recordID().recordName]; }, nullptr,
            [&](std::optional<QSServerChangeToken>, std::optional<outside::Data>, Err e) {
                ++completions;
                error = e;
            });
        // The condition is never met, so the clock runs on past the first completion until nothing
        // is left to do. A surplus retry would still run and show in the counts.
        clock.runUntil([] { return false; });
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(error);
        // Shows that every injected failure was really met, so the fetch did not succeed by
        // missing the faults.
        EXPECT_EQ(server->pendingFaultCount(), 0);
        // Comparing the whole map also rules out records that should not be there.
        EXPECT_EQ(deliveries, (std::map<std::string, int>{{"EncryptionInfo", 1}, {"Seed", 1}}));
    }
}

// A store its owner lets go while a save or a deletion is on its way still answers each: the
// step that answers holds the store until it has.
TEST_F(CloudSettingStoreTest, AStoreLetGoWhileASaveOrDeletionIsOnItsWayStillAnswers) {
    // Letting the store go races with the work on its way, so repeated rounds try different
    // timings.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto a = device("A");
        // All rounds share one server, so the round number keeps their records apart. The save and
        // the deletion use different names and cannot conflict with each other.
        const std::string seed = "Seed" + std::to_string(round), late = "Late" + std::to_string(round);
        ASSERT_FALSE(save(*a.store, {setting(seed, "1")}).second);
        std::promise<Err> saved, deleted;
        a.store->saveCloudSettingsRecords({setting(late, "1")}, true, group, std::nullopt, nullptr,
                                          [&](std::vector<QSRecord>, std::vector<QSRecordID>, Err e) { saved.set_value(e); });
        a.store->deleteCloudSettingsRecords({QSRecordID(seed, CloudSettingStore::cloudSettingsRecordZoneID())}, group,
                                            [&](Err e) { deleted.set_value(e); });
        // Gives up the test's only reference to the store; the container lives on in `a` until the
        // round ends.
        a.store.reset();
        for (auto* answer : {&saved, &deleted}) {
            auto future = answer->get_future();
            // The callbacks only refer to the promises, so a dropped callback would never break
            // them and a plain get() would block forever. The time limit turns a lost answer into
            // a failure.
            ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            const Err error = future.get();
            EXPECT_FALSE(error) << error->code;
        }
    }
}

}  // namespace
