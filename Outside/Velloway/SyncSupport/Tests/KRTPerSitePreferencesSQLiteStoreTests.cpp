/*
 * Runs the per-site preference store against a real database file in a temporary directory and
 * checks how values, sync data and tombstones change together. The store answers through
 * completion handlers, which `wait` turns into return values, so the steps of a test run strictly
 * one after another. Records come from `zoomRecord`, which gives them a known change tag that can
 * be looked for in the stored sync data. The last test goes around the store and edits the file
 * through SQLite itself.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>

#include "Outside/Base/Coding.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

using outside::Value;
using Store = KRTPerSitePreferencesSQLiteStore;

namespace {

// Hands `call` a completion handler and blocks until that handler has run, on whatever thread,
// then returns its arguments as a tuple. The caller names the argument types, as in wait<bool>,
// because they can't be deduced from a generic lambda. The handler must run exactly once: without
// a call the test hangs, and a second one would make set_value throw. It refers to the local
// promise, so it must not be called after this returns.
template <typename... Args, typename Call>
auto wait(Call call) {
    using Tuple = std::tuple<std::decay_t<Args>...>;
    std::promise<Tuple> done;
    call([&](Args... args) { done.set_value(Tuple(std::move(args)...)); });
    return done.get_future().get();
}

// Without a domain the field is left out altogether, which is how a record carries the default
// value rather than one site's.
QSRecord zoomRecord(const std::string& name, std::optional<std::string> domain, QSRecordValue value) {
    QSRecord r(KRTCloudPerSiteSettingRecordType, QSRecordID(name, QSRecordZoneID("CloudSettings")));
    r.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingName, QSRecordValue(KRTPerSitePreferenceNamePageZoomHalvoOS));
    if (domain) r.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingDomain, QSRecordValue(*domain));
    r.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingValue, std::move(value));
    r.setRecordChangeTag("t7");
    return r;
}

class PerSiteStoreTest : public ::testing::Test {
protected:
    // Declared before the store, so it is destroyed after it and the directory outlives the
    // fixture's hold on the open database.
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<Store> store = *Store::open(dir / "PerSitePreferences.db");
    const std::string zoom = KRTPerSitePreferenceNamePageZoomHalvoOS;
};

TEST_F(PerSiteStoreTest, FetchedRecordsBecomeValuesWithTheirSyncData) {
    struct Case {
        const char* name;
        QSRecord record;
        bool applied;
        std::optional<std::string> domain;
        Value expected;
    };
    // A dictionary travels in the record as CBOR bytes; the case below expects the store to give
    // it back decoded.
    auto archivedDictionary = outside::cbor::encode(Value(Value::Dictionary{{"scale", Value(1.5)}}));
    QSRecord wrongType("Other", QSRecordID("x", QSRecordZoneID("CloudSettings")));
    QSRecord noValue = zoomRecord("nv", "b.example", QSRecordValue("1"));
    // A complete record with just its value taken out, so the missing value is the one reason left
    // to refuse it.
    noValue.encryptedValues().erase(KRTCloudPerSiteSettingValue);
    const Case cases[] = {
        {"number for a site", zoomRecord("r1", "a.example", QSRecordValue(1.25)), true, "a.example", Value(1.25)},
        {"default value", zoomRecord("r2", std::nullopt, QSRecordValue(std::int64_t{2})), true, std::nullopt, Value(std::int64_t{2})},
        {"archived dictionary", zoomRecord("r3", "c.example", QSRecordValue(*archivedDictionary)), true, "c.example",
         Value(Value::Dictionary{{"scale", Value(1.5)}})},
        {"another record type", wrongType, false, std::nullopt, Value()},
        {"no value", noValue, false, "b.example", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so each applied record needs its own domain, or none, to keep
        // the final count right.
        auto [ok] = wait<bool>([&](auto done) { store->savePerSiteSettingSkyledgerRecordToDisk(c.record, done); });
        EXPECT_EQ(ok, c.applied);
        if (!c.applied) continue;
        auto [value] = wait<std::optional<Value>>([&](auto done) { store->getPreferenceValue(zoom, c.domain, done); });
        EXPECT_EQ(value, c.expected);
        auto [data, found] = wait<std::optional<outside::Data>, bool>([&](auto done) { store->getSyncDataForPreference(zoom, c.domain, done); });
        ASSERT_TRUE(found && data);
        // The tag set by zoomRecord comes back, so the sync data holds the record's system fields
        // and not just its name.
        EXPECT_EQ(QSUnarchiveRecord(*data)->recordChangeTag(), "t7");
    }
    auto [all, ok] = wait<std::vector<Store::PreferenceInformation>, bool>(
        [&](auto done) { store->getAllPreferenceInformationForPreference(zoom, done); });
    // Two site values and the default one; the two refused records must leave no entry behind.
    EXPECT_EQ(all.size(), 3u);
}

// Sets up one value that came with a record and one set locally, then removes both in the same
// way.
TEST_F(PerSiteStoreTest, LocalRemovalLeavesATombstoneForTheSyncedRecordOnly) {
    wait<bool>([&](auto done) { store->savePerSiteSettingSkyledgerRecordToDisk(zoomRecord("synced", "a.example", QSRecordValue(1.1)), done); });
    wait<bool>([&](auto done) { store->setPreferenceValue(zoom, "local.example", Value(0.9), done); });
    wait<bool>([&](auto done) { store->removePreferenceValue(zoom, "a.example", done); });
    wait<bool>([&](auto done) { store->removePreferenceValue(zoom, "local.example", done); });
    auto [tomb, ok] = wait<std::optional<outside::Data>, bool>([&](auto done) { store->getDeletedSkyledgerSyncDataForRecordName("synced", done); });
    ASSERT_TRUE(tomb);
    // The tombstone is itself an archived record, from which the record's identity can be read
    // back.
    EXPECT_EQ(QSUnarchiveRecord(*tomb)->recordID().recordName, "synced");
    // A record fetched again replaces its tombstone.
    wait<bool>([&](auto done) { store->savePerSiteSettingSkyledgerRecordToDisk(zoomRecord("synced", "a.example", QSRecordValue(1.3)), done); });
    auto [after, ok2] = wait<std::optional<outside::Data>, bool>([&](auto done) { store->getDeletedSkyledgerSyncDataForRecordName("synced", done); });
    EXPECT_FALSE(after);
    // Removal by record name reports whether something went.
    auto [removed] = wait<bool>([&](auto done) { store->removePreferenceValueWithRecordName("synced", done); });
    // The second removal finds nothing left under this name and must report false.
    auto [again] = wait<bool>([&](auto done) { store->removePreferenceValueWithRecordName("synced", done); });
    EXPECT_TRUE(removed);
    EXPECT_FALSE(again);
}

// Contrasts two ways of forgetting: removeAllSyncData strips the sync data but keeps the value,
// while removing the records takes their values along and spares those set locally.
TEST_F(PerSiteStoreTest, ForgettingSyncDataKeepsValuesForgettingRecordsDropsThem) {
    wait<bool>([&](auto done) { store->savePerSiteSettingSkyledgerRecordToDisk(zoomRecord("r", "a.example", QSRecordValue(1.1)), done); });
    wait<bool>([&](auto done) { store->setPreferenceValue(zoom, "local.example", Value(0.9), done); });
    wait<bool>([&](auto done) { store->removeAllSyncData(done); });
    auto [data, ok] = wait<std::optional<outside::Data>, bool>([&](auto done) { store->getSyncDataForPreference(zoom, "a.example", done); });
    EXPECT_FALSE(data);
    auto [kept] = wait<std::optional<Value>>([&](auto done) { store->getPreferenceValue(zoom, "a.example", done); });
    EXPECT_EQ(kept, Value(1.1));

    // Saved again because removeAllSyncData has detached the value from its record; without this
    // step it would no longer stand for a synced value when the records are removed.
    wait<bool>([&](auto done) { store->savePerSiteSettingSkyledgerRecordToDisk(zoomRecord("r", "a.example", QSRecordValue(1.2)), done); });
    wait<bool>([&](auto done) { store->removeAllSkyledgerRecordsWithCompletionHandler(done); });
    auto [gone] = wait<std::optional<Value>>([&](auto done) { store->getPreferenceValue(zoom, "a.example", done); });
    auto [local] = wait<std::optional<Value>>([&](auto done) { store->getPreferenceValue(zoom, "local.example", done); });
    EXPECT_FALSE(gone);
    // The local value has been through both removals by now.
    EXPECT_EQ(local, Value(0.9));
    EXPECT_TRUE(Store::isPreferenceSyncable(zoom));
    EXPECT_FALSE(Store::isPreferenceSyncable("Camera"));
}

TEST(PerSiteStoreOpenTest, RefusesAStoreFromANewerVersion) {
    outside::testing::TemporaryDirectory dir;
    {
        // The inner scope lets go of the store before the file is opened directly below.
        auto store = Store::open(dir / "p.db");
        ASSERT_TRUE(store);
    }
    sqlite3* db = nullptr;
    sqlite3_open((dir / "p.db").c_str(), &db);
    // user_version is an integer that SQLite keeps in the database file for the application's own
    // use. The number here has to stay above the version the store writes, or the test no longer
    // shows a refusal.
    sqlite3_exec(db, "PRAGMA user_version=9", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(Store::open(dir / "p.db"));
}

}  // namespace
