// The settings sync coordinator on two devices of one account against an in-process record
// server: syncs gated by account and hash, settings and per-site settings passed between
// devices, merges by generation, and recovery from a deleted zone and an expired token.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/CloudSettings/Tests/CloudSettingSyncCoordinatorTestAccess.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"

#include <algorithm>
#include <atomic>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"
#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "Outside/Crypto/Sha1.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::nimbra;
using outside::Error;
using outside::dispatch::Queue;
using Err = std::optional<Error>;
using outside::Value;

namespace coordinator_tests {

struct FakeAccounts : LumoraAccountStore {
    std::optional<LumoraZanticAccount> account = LumoraZanticAccount{outside::Data{1, 1}, outside::Data{2, 2}, true};
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override { return account; }
};

struct Recorder : CloudSettingSyncCoordinatorDelegate {
    std::vector<QSRecord> received, stored;
    std::vector<QSRecordID> deleted;
    int initialSyncDowns = 0, unsyncedVaultring = 0;
    void didReceiveRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator&, const QSRecord& r) override { received.push_back(r); }
    void storeRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator&, const QSRecord& r) override { stored.push_back(r); }
    void didDeleteRemoteRecordWithID(CloudSettingSyncCoordinator&, const QSRecordID& id) override { deleted.push_back(id); }
    void performInitialSyncDownInOperationGroup(CloudSettingSyncCoordinator&, const QSOperationGroup&) override { ++initialSyncDowns; }
    void cloudSettingSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudSettingSyncCoordinator&) override { ++unsyncedVaultring; }
};

struct Device {
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<CloudSettingStore> store;
    std::shared_ptr<CloudSettingSyncCoordinator> coordinator;
    std::vector<std::string> posted;
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSite;
};

class CloudSettingSyncCoordinatorTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    QSOperationGroup group = CloudSettingStore::createOperationGroupWithKind(406, false);

    void SetUp() override {
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
    }

    std::unique_ptr<Device> device(const std::string& name) {
        auto d = std::make_unique<Device>();
        auto token = server->provisionDevice("alice", name);
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        auto container = QSContainer::make("com.zantic.Lumora.Settings", makeInProcessTransport(server, *token), options);
        d->store = CloudSettingStore::make(container);
        d->defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / name);
        auto perSite = KRTPerSitePreferencesSQLiteStore::open(home / name / "PerSite.db");
        EXPECT_TRUE(perSite.ok());
        CloudSettingSyncCoordinatorTestAccess::Environment env;
        env.browserDefaults = d->defaults;
        env.perSitePreferencesStore = *perSite;
        d->perSite = *perSite;
        env.postSystemNotification = [raw = d.get()](const std::string& n) { raw->posted.push_back(n); };
        d->coordinator = CloudSettingSyncCoordinatorTestAccess::initWithSettingStore(d->store, d->accounts, env);
        d->coordinator->setDelegate(d->recorder);
        return d;
    }

    std::pair<CloudSettingSyncResult, Err> sync(Device& d, bool initialSyncUp = false) {
        std::pair<CloudSettingSyncResult, Err> out{CloudSettingSyncResult::Error, std::nullopt};
        runMainUntilFinished([&](std::function<void()> finished) {
            auto completion = [&out, finished](CloudSettingSyncResult r, Err e) {
                out = {r, e};
                finished();
            };
            if (initialSyncUp) {
                d.coordinator->beginInitialSyncUpInOperationGroup(group, completion);
            } else {
                d.coordinator->beginSyncingInOperationGroup(group, completion);
            }
        });
        return out;
    }
    // First sync of a device: stores the account hash and resets; the next one runs.
    void firstSyncs(Device& d) {
        EXPECT_EQ(sync(d).first, CloudSettingSyncResult::ResetSyncData);
        auto [result, error] = sync(d);
        ASSERT_EQ(result, CloudSettingSyncResult::Success) << (error ? error->debugDescription() : "");
    }

    static QSRecord setting(const std::string& name, const std::string& value) {
        QSRecord r(KRTCloudSettingRecordType, QSRecordID(name, CloudSettingStore::cloudSettingsRecordZoneID()));
        r.encryptedValues().insert_or_assign(KRTCloudSettingValue, QSRecordValue(value));
        return r;
    }
    static QSRecord perSite(const std::string& value, const KRTCRDTGeneration& g, bool withDeviceClass = true) {
        QSRecord r(KRTCloudPerSiteSettingRecordType, QSRecordID("zoom-example", CloudSettingStore::cloudSettingsRecordZoneID()));
        r.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingName, QSRecordValue("PageZoom"));
        r.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingValue, QSRecordValue(value));
        if (withDeviceClass) r.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingDeviceClass, QSRecordValue("Halvo"));
        lumora_setGeneration(r, g, KRTCloudPerSiteSettingValue);
        return r;
    }
    void saveSetting(Device& d, QSRecord r) {
        runMainUntilFinished([&](std::function<void()> finished) { d.coordinator->saveRecords({r}, group, finished); });
    }
    Err savePerSite(Device& d, QSRecord r) {
        Err out;
        runMainUntilFinished([&](std::function<void()> finished) {
            d.coordinator->savePerSiteRecords({r}, group, [&out, finished](Err e) {
                out = e;
                finished();
            });
        });
        return out;
    }
    static std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSiteStore(Device& d) { return d.perSite; }
    static std::string valueOf(const QSRecord& r, const char* key) {
        auto it = r.encryptedValues().find(key);
        return it != r.encryptedValues().end() && it->second.asString() ? *it->second.asString() : "";
    }
};

TEST_F(CloudSettingSyncCoordinatorTest, AccountGatesAndHashChanges) {
    auto a = device("A");
    a->defaults->setObject(outside::Value(true), KRTCloudTabsOnStartPageConsentPreferenceKey);
    // Never stored a hash: reset once (consent dropped, notification posted), then sync.
    firstSyncs(*a);
    EXPECT_FALSE(a->defaults->objectForKey(KRTCloudTabsOnStartPageConsentPreferenceKey));
    EXPECT_EQ(a->posted, std::vector<std::string>{KRTLumoraBookmarksSyncAgentCloudTabsConsentWasUpdatedNotificationName});
    // Another account signs in: the next sync after a hash check resets again.
    a->accounts->account->accountHash = outside::Data{9, 9};
    a->coordinator->setNeedsAccountHashCheck();
    EXPECT_EQ(sync(*a).first, CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a).first, CloudSettingSyncResult::Success);
    // Signed out (after the account change is noticed): aborted.
    a->accounts->account.reset();
    a->coordinator->userAccountChanged();
    EXPECT_EQ(sync(*a).first, CloudSettingSyncResult::Aborted);

    // A device holding only the older hash location for the same account goes straight on.
    auto b = device("B");
    b->defaults->setObject(outside::Value(outside::Data{2, 2}), "settingsSyncAccountHash");  // the deprecated user name hash
    EXPECT_EQ(sync(*b).first, CloudSettingSyncResult::Success);
    EXPECT_EQ(b->defaults->dataForKey("settingsSyncAccountDSIDHash"), (outside::Data{1, 1}));
}

// The stored hash against the signed-in account's, each made by the installation's keyed
// hasher: only another account of the same secret resets. A hash made with a secret that is gone
// (the secure item store set aside and a new secret made) or a bare digest of an older scheme is
// no changed account, so the per-site sync data and the cloud tab consent stay.
TEST_F(CloudSettingSyncCoordinatorTest, OnlyAnotherAccountResetsAHashOfALostSecretOrAnOlderSchemeDoesNot) {
    auto keyed = [&](const std::string& installation) {
        auto vaultring = outside::vaultring::Vaultring::open({home / installation, true});
        EXPECT_TRUE(vaultring.ok());
        auto hasher = AccountHasher::open(**vaultring, {"com.zantic.LumoraBookmarksSyncAgent", {"com.zantic.LumoraBookmarksSyncAgent"}});
        EXPECT_TRUE(hasher.ok());
        return *hasher;
    };
    const AccountHasher secret = keyed("vaultring"), lostSecret = keyed("set-aside-vaultring");
    const auto digest = outside::crypto::sha1(outside::crypto::asBytes(std::string_view("001234")));
    const struct {
        const char* name;
        const char* key;
        std::optional<outside::Data> stored;
        CloudSettingSyncResult result;
    } cases[] = {
        {"the same account", "settingsSyncAccountDSIDHash", secret.accountHash("001234"), CloudSettingSyncResult::Success},
        {"another account", "settingsSyncAccountDSIDHash", secret.accountHash("005678"), CloudSettingSyncResult::ResetSyncData},
        {"a lost secret", "settingsSyncAccountDSIDHash", lostSecret.accountHash("001234"), CloudSettingSyncResult::Success},
        {"an older scheme", "settingsSyncAccountDSIDHash", outside::Data(digest.begin(), digest.end()), CloudSettingSyncResult::Success},
        {"an older scheme in the older location", "settingsSyncAccountHash", outside::Data(digest.begin(), digest.end()), CloudSettingSyncResult::Success},
        {"another account in the older location", "settingsSyncAccountHash", secret.accountHash("005678"), CloudSettingSyncResult::ResetSyncData},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = device("D" + std::to_string(n++));
        d->accounts->account = LumoraZanticAccount{secret.accountHash("001234"), secret.deprecatedUsernameAccountHash("ada@example.com"), true};
        d->defaults->setObject(outside::Value(*c.stored), c.key);
        d->defaults->setObject(outside::Value(true), KRTCloudTabsOnStartPageConsentPreferenceKey);
        EXPECT_EQ(sync(*d).first, c.result);
        const bool kept = c.result == CloudSettingSyncResult::Success;
        EXPECT_EQ(d->defaults->objectForKey(KRTCloudTabsOnStartPageConsentPreferenceKey).has_value(), kept);
        EXPECT_EQ(d->posted.empty(), kept);
        // The current hash takes the stored one's place: the next check finds the same account.
        EXPECT_EQ(d->defaults->dataForKey("settingsSyncAccountDSIDHash"), secret.accountHash("001234"));
        d->coordinator->setNeedsAccountHashCheck();
        EXPECT_EQ(sync(*d).first, CloudSettingSyncResult::Success);
    }
}

TEST_F(CloudSettingSyncCoordinatorTest, SettingsReachTheOtherDeviceAndRequestsDuringASyncLeadToOneMore) {
    auto a = device("A");
    auto b = device("B");
    firstSyncs(*a);
    firstSyncs(*b);
    EXPECT_EQ(b->recorder->initialSyncDowns, 1);  // the first full fetch is the device's to merge

    saveSetting(*a, setting("HomePage", "https://start.example/"));
    // Four requests at once: one sync runs, the other three wait and lead to exactly one more,
    // whose end calls all four. Each start is logged, the retry too.
    std::vector<CloudSettingSyncResult> results;
    auto starts = [](const CapturedLogs& logs) {
        auto lines = logs.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("CloudSettings: Sync coordinator will begin syncing with ", 0) == 0;
        });
    };
    CapturedLogs logs;
    runMainUntilFinished([&](std::function<void()> finished) {
        for (int i = 0; i < 4; ++i) {
            b->coordinator->beginSyncingInOperationGroup(group, [&results, finished](CloudSettingSyncResult r, Err) {
                results.push_back(r);
                if (results.size() == 4) finished();
            });
        }
    });
    EXPECT_EQ(results, std::vector<CloudSettingSyncResult>(4, CloudSettingSyncResult::Success));
    EXPECT_EQ(starts(logs), 5);
    ASSERT_EQ(b->recorder->received.size(), 1u);
    EXPECT_EQ(valueOf(b->recorder->received[0], KRTCloudSettingValue), "https://start.example/");

    // An upload of everything fetches the whole zone again and hands every record to be stored.
    b->recorder->stored.clear();
    logs.clear();
    EXPECT_EQ(sync(*b, true).first, CloudSettingSyncResult::Success);
    EXPECT_EQ(starts(logs), 1);
    EXPECT_EQ(std::count_if(b->recorder->stored.begin(), b->recorder->stored.end(),
                            [](const QSRecord& r) { return r.recordID().recordName == "HomePage"; }),
              1);
}

// With the browser's settings sync switched off a sync stops before it fetches the settings;
// switched on again, it goes on.
TEST_F(CloudSettingSyncCoordinatorTest, ASettingsSyncSwitchedOffStopsBeforeFetchingTheSettings) {
    auto a = device("A");
    firstSyncs(*a);
    constexpr const char* kSwitch = "KRTCustomizationSyncEnabled";
    constexpr const char* kStopped = "CloudSettings: Stopping fetch of settings with ";
    struct SwitchedOff {
        SwitchedOff() { vx_defaults()->setBool(false, kSwitch); }
        ~SwitchedOff() { vx_defaults()->removeObject(kSwitch); }
    };
    {
        SwitchedOff off;
        CapturedLogs logs;
        sync(*a);
        EXPECT_FALSE(logs.lineStartingWith(kStopped).empty());
    }
    CapturedLogs logs;
    EXPECT_EQ(sync(*a).first, CloudSettingSyncResult::Success);
    EXPECT_TRUE(logs.lineStartingWith(kStopped).empty());
}

TEST_F(CloudSettingSyncCoordinatorTest, PerSiteSettingsMergeByGeneration) {
    auto a = device("A");
    auto b = device("B");
    firstSyncs(*a);
    firstSyncs(*b);
    ASSERT_FALSE(savePerSite(*a, perSite("1.25", KRTCRDTGeneration("A", 2))));

    struct Case {
        const char* name;
        QSRecord local;
        std::string serverValueAfter;
        std::size_t handedToDelegate;
    };
    // B saves its own version of the same record without knowing A's.
    const Case cases[] = {
        {"local older: server kept, handed to the device", perSite("0.9", KRTCRDTGeneration("B", 1)), "1.25", 1},
        {"local newer: local value saved on top", perSite("1.5", KRTCRDTGeneration("B", 5)), "1.5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b->recorder->received.clear();
        ASSERT_FALSE(savePerSite(*b, c.local));
        EXPECT_EQ(b->recorder->received.size(), c.handedToDelegate);
        a->recorder->received.clear();
        ASSERT_EQ(sync(*a).first, CloudSettingSyncResult::Success);
        if (c.serverValueAfter != "1.25") {
            ASSERT_EQ(a->recorder->received.size(), 1u);
            EXPECT_EQ(valueOf(a->recorder->received[0], KRTCloudPerSiteSettingValue), c.serverValueAfter);
            EXPECT_EQ(lumora_generationForKey(a->recorder->received[0], KRTCloudPerSiteSettingValue), KRTCRDTGeneration("B", 5));
        }
    }
    // Equal generations: nothing saved, unless the server record lacks its device class; then the
    // repaired record is saved.
    ASSERT_FALSE(savePerSite(*a, perSite("2.0", KRTCRDTGeneration("C", 7), false)));
    b->recorder->received.clear();
    ASSERT_FALSE(savePerSite(*b, perSite("3.0", KRTCRDTGeneration("C", 7))));
    ASSERT_EQ(b->recorder->received.size(), 1u);
    EXPECT_EQ(valueOf(b->recorder->received[0], KRTCloudPerSiteSettingDeviceClass), "Halvo");
    EXPECT_EQ(valueOf(b->recorder->received[0], KRTCloudPerSiteSettingValue), "2.0");
}

TEST_F(CloudSettingSyncCoordinatorTest, PerSiteSaveOfARecordDeletedOnTheServerRemovesTheLocalValue) {
    auto a = device("A");
    auto b = device("B");
    firstSyncs(*a);
    ASSERT_FALSE(savePerSite(*a, perSite("1.25", KRTCRDTGeneration("A", 1))));
    // The saved record is now A's local value, with the record it came from.
    auto syncData = [&]() -> std::optional<outside::Data> {
        std::optional<outside::Data> out;
        runMainUntilFinished([&](std::function<void()> finished) {
            perSiteStore(*a)->getSyncDataForPreference("PageZoom", std::nullopt, [&out, finished](std::optional<outside::Data> d, bool) {
                out = d;
                Queue::main()->async(finished);
            });
        });
        return out;
    };
    auto stored = syncData();
    ASSERT_TRUE(stored);
    auto earlier = QSUnarchiveRecord(*stored);
    ASSERT_TRUE(earlier);

    // B deletes the record; A then saves a change built on the record it knows.
    Err deleted;
    runMainUntilFinished([&](std::function<void()> finished) {
        b->coordinator->deleteRecords({earlier->recordID()}, group, [&deleted, finished](Err e) {
            deleted = e;
            finished();
        });
    });
    ASSERT_FALSE(deleted);
    QSRecord change = *earlier;
    change.encryptedValues().insert_or_assign(KRTCloudPerSiteSettingValue, QSRecordValue("1.5"));
    lumora_setGeneration(change, KRTCRDTGeneration("A", 2), KRTCloudPerSiteSettingValue);
    a->posted.clear();
    EXPECT_FALSE(savePerSite(*a, change));
    // The value goes, and the browser hears of it; the deletion is not undone on the server.
    // (The removal was queued on the per-site store before the save completed; this read
    // follows it on the same queue.)
    std::optional<Value> value = Value("unset");
    runMainUntilFinished([&](std::function<void()> finished) {
        perSiteStore(*a)->getPreferenceValue("PageZoom", std::nullopt, [&value, finished](std::optional<Value> v) {
            value = v;
            Queue::main()->async(finished);
        });
    });
    EXPECT_FALSE(value);
    EXPECT_EQ(a->posted, std::vector<std::string>{KRTLumoraBookmarksSyncAgentCloudPerSiteSettingsWereUpdatedOnServerNotificationName});
    EXPECT_EQ(sync(*b).first, CloudSettingSyncResult::ResetSyncData);
    b->recorder->stored.clear();
    EXPECT_EQ(sync(*b, true).first, CloudSettingSyncResult::Success);
    for (const auto& r : b->recorder->stored) EXPECT_NE(r.recordID(), earlier->recordID());
}

TEST_F(CloudSettingSyncCoordinatorTest, RecoversFromDeletedZoneExpiredTokenAndUnsyncedIdentities) {
    auto a = device("A");
    auto b = device("B");
    firstSyncs(*a);
    firstSyncs(*b);
    saveSetting(*a, setting("HomePage", "one"));

    // Another device deletes the zone: the fetch finds it missing, creates it again and fetches.
    runMainUntilFinished([&](std::function<void()> finished) {
        b->store->deleteCloudSettingsZoneInOperationGroup(group, [finished](Err e) {
            EXPECT_FALSE(e);
            finished();
        });
    });
    auto [result, error] = sync(*a);
    EXPECT_EQ(result, CloudSettingSyncResult::Success) << (error ? error->debugDescription() : "");
    // Deleted again: A's next save makes the zone again and keeps the change (B reads it below).
    runMainUntilFinished([&](std::function<void()> finished) {
        b->store->deleteCloudSettingsZoneInOperationGroup(group, [finished](Err e) {
            EXPECT_FALSE(e);
            finished();
        });
    });
    saveSetting(*a, setting("HomePage", "two"));

    // An expired token: the stored one goes, and a full fetch is merged by the device.
    b->defaults->setObject(outside::Value(outside::Data{'z', '1', '.', '0', '.', '1'}), "customizationSyncServerToken");
    const int before = b->recorder->initialSyncDowns;
    std::tie(result, error) = sync(*b);
    EXPECT_EQ(result, CloudSettingSyncResult::Success) << (error ? error->debugDescription() : "");
    EXPECT_EQ(b->recorder->initialSyncDowns, before + 1);
    ASSERT_FALSE(b->recorder->stored.empty());
    EXPECT_EQ(valueOf(b->recorder->stored.back(), KRTCloudSettingValue), "two");

    // Identities not yet on this device: the sync fails and the delegate is told.
    server->injectFault({"changes/zone", 111, std::nullopt, 1});
    std::tie(result, error) = sync(*b);
    EXPECT_EQ(result, CloudSettingSyncResult::Error);
    EXPECT_EQ(b->recorder->unsyncedVaultring, 1);
}

// The stored token is a keyed archive of the server's token; a damaged archive counts as no token
// (logged), and the server's bytes as earlier versions stored them are still read.
TEST_F(CloudSettingSyncCoordinatorTest, ServerChangeTokenIsKeptAsAKeyedArchive) {
    auto a = device("A");
    firstSyncs(*a);
    auto stored = a->defaults->dataForKey("customizationSyncServerToken");
    ASSERT_TRUE(stored);
    auto token = SkyledgerZoneRemoteStore::serverChangeTokenFromArchive(*stored);
    ASSERT_TRUE(token) << token.error().debugDescription();
    EXPECT_FALSE(token->opaque.empty());
    const int before = a->recorder->initialSyncDowns;

    // The same token as earlier versions kept it: read as it stands, so no full fetch follows.
    a->defaults->setObject(outside::Value(outside::Data(token->opaque.begin(), token->opaque.end())), "customizationSyncServerToken");
    EXPECT_EQ(sync(*a).first, CloudSettingSyncResult::Success);
    EXPECT_EQ(a->recorder->initialSyncDowns, before);
    // Written back as an archive.
    stored = a->defaults->dataForKey("customizationSyncServerToken");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(SkyledgerZoneRemoteStore::serverChangeTokenFromArchive(*stored));

    CapturedLogs logs;
    a->defaults->setObject(outside::Value(outside::Data{0xA1, 0xFF, 0x00}), "customizationSyncServerToken");
    EXPECT_EQ(sync(*a).first, CloudSettingSyncResult::Success);
    EXPECT_EQ(a->recorder->initialSyncDowns, before + 1);
    EXPECT_NE(logs.lineStartingWith("CloudSettings: Failed to decode customization sync server change token: "), "");
}

}  // namespace coordinator_tests
