// Two devices of one account, each with its own settings, per-site store and sync controller,
// against one in-process record server: a setting and a per-site setting saved on A reach B
// through a push hint and a change fetch; a first full fetch keeps remote values and uploads
// the local ones the server lacks.
#include <gtest/gtest.h>

#include <cstdio>

#include "LumoraBookmarksSync/CloudSettings/Tests/CloudSettingSyncCoordinatorTestAccess.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/Tests/IdleBookmarkEngine.h"
#include "LumoraBookmarksSync/Support/Tests/KeptActivityScheduler.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSyncCoordinator.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabRemoteStore.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"
#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/SyncController/KRTSkyledgerContainerMorwenObserver.h"
#include "LumoraBookmarksSync/SyncController/LumoraSyncController.h"
#include "LumoraBookmarksSync/Support/RunningVersions.h"
#include "Outside/Nimbra/Client/QSFetchSubscriptionsOperation.h"
#include "LumoraBookmarksSync/SyncController/SkyledgerSubscriptionRegistration.h"
#include "LumoraBookmarksSync/TabGroups/Tests/CloudTabGroupSyncManagerTesting.h"
#include "Outside/Base/Coding.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionSyncCoordinator.h"
#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"
#include "Outside/IPC/ProcessMonitor.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"
#include "Outside/Velloway/Profiles/KRTProfileServices.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"

using namespace outside::nimbra;
using outside::Value;
using outside::dispatch::Queue;

namespace controller_tests {

struct SignedIn : LumoraAccountStore {
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override {
        return LumoraZanticAccount{outside::Data{7}, outside::Data{8}, true};
    }
};

// An account whose cloud tabs stay in the normal container.
struct NormalCloudTabsState : CloudTabMorwenStateObserving {
    void setStateChangeObserver(std::function<void(std::int64_t)>) override {}
    void determineAccountStateWithCompletion(std::function<void(std::int64_t)> completion) override { completion(1); }
    void accountDidChange() override {}
};

// The defaults-backed engine, telling the test what reached it.
struct WatchedEngine : KRTBrowserDefaultsSettingsSyncEngine {
    using KRTBrowserDefaultsSettingsSyncEngine::KRTBrowserDefaultsSettingsSyncEngine;
    std::function<void(const QSRecord&)> onReceive;
    // Whether the browser has a start page background of its own.
    bool hasBackgroundImage = false;
    bool backgroundImageExists() override { return hasBackgroundImage; }
    void didReceiveRemoteCloudSettingsUpdateWithRecord(const QSRecord& record) override {
        KRTBrowserDefaultsSettingsSyncEngine::didReceiveRemoteCloudSettingsUpdateWithRecord(record);
        if (onReceive) onReceive(record);
    }
};

struct Device {
    std::shared_ptr<QSContainer> container;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSite;
    std::shared_ptr<WatchedEngine> engine;
    std::shared_ptr<LumoraSyncController> controller;
    std::unique_ptr<PushRegistration> pushes;
    std::shared_ptr<QSContainer> bookmarksContainer;
    std::shared_ptr<QSContainer> cloudTabsContainer;
    std::shared_ptr<outside::Defaults> serviceDefaults;
    std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;
};

class LumoraSyncControllerTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    // Devices made from now on keep their identities current themselves.
    bool takesOnNewIdentities = false;
    // Devices made from now on take the per-site identifier of their launch, not their name.
    bool perSiteIdentifierOfTheLaunch = false;
    // Devices made from now on with bookmarks have the end-to-end cloud tabs container too.
    bool withCloudTabsContainer = false;
    // Devices made from now on reach a launch agent of this name.
    std::string launchAgentServiceName;
    // Devices made from now on register their background activities here.
    outside::ipc::ActivityScheduler* scheduler = nullptr;
    // Devices made from now on tell their browser through this (null: system-wide).
    std::function<void(const std::string&, const Value::Dictionary&)> postSyncAgentNotification;
    // Devices made from now on are made by this (null: plain controllers).
    std::function<std::shared_ptr<LumoraSyncController>(LumoraSyncController::Configuration)> makeController;
    // Devices made from now on run this bookmark engine (null: none).
    std::shared_ptr<CloudBookmarkSyncEngine> bookmarkEngine;

    void SetUp() override {
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
    }

    std::unique_ptr<Device> device(const std::string& name, outside::dispatch::Duration imageDelay = std::chrono::milliseconds(300),
                                   bool withBookmarks = false) {
        auto d = std::make_unique<Device>();
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        auto transport = makeInProcessTransport(server, *server->provisionDevice("alice", name));
        d->container = QSContainer::make("com.zantic.Lumora.Settings", transport, options);
        if (withBookmarks) {
            d->bookmarksContainer = QSContainer::make("com.zantic.Lumora.Bookmarks", transport, options);
            if (withCloudTabsContainer) d->cloudTabsContainer = QSContainer::make(KRTCloudTabMorwenContainerIdentifier, transport, options);
        }
        d->defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / name);
        d->perSite = *KRTPerSitePreferencesSQLiteStore::open(home / name / "PerSite.db");
        d->engine = std::make_shared<WatchedEngine>(d->defaults, std::vector<std::string>{"HomePage", "ShowFavorites"}, d->perSite);
        auto store = CloudSettingStore::make(d->container);
        CloudSettingSyncCoordinatorTestAccess::Environment env;
        env.browserDefaults = d->defaults;
        env.perSitePreferencesStore = d->perSite;
        env.postSystemNotification = [](const std::string&) {};
        LumoraSyncController::Configuration configuration;
        configuration.settingsStore = store;
        configuration.settingsSyncCoordinator = CloudSettingSyncCoordinatorTestAccess::initWithSettingStore(store, std::make_shared<SignedIn>(), env);
        configuration.settingsSyncEngine = d->engine;
        configuration.perSitePreferencesStore = d->perSite;
        if (!perSiteIdentifierOfTheLaunch) configuration.perSiteSettingsDeviceIdentifier = name;
        configuration.serviceDefaults = *outside::Defaults::makeUnshared("com.zantic.LumoraBookmarksSyncAgent", home / name);
        configuration.cloudBookmarksDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora.CloudBookmarks", home / name);
        d->cloudBookmarksDefaults = configuration.cloudBookmarksDefaults;
        configuration.accountStore = std::make_shared<SignedIn>();
        d->serviceDefaults = configuration.serviceDefaults;
        configuration.pushSyncDelay = std::chrono::milliseconds(20);
        configuration.backgroundImageSaveDelay = imageDelay;
        configuration.bookmarksContainer = d->bookmarksContainer;
        configuration.cloudTabsMorwenContainer = d->cloudTabsContainer;
        if (withBookmarks) configuration.bookmarksRecordZoneID = QSRecordZoneID("Bookmarks");
        configuration.vimbleExtensionsDatabaseController = std::make_shared<KRTVimbleExtensionsDatabaseController>(home / name / "VimbleExtensions");
        if (takesOnNewIdentities) {
            configuration.takeOnNewIdentities = [container = d->container] { container->updateIdentitiesWithCompletionHandler([](auto) {}); };
        }
        configuration.launchAgentServiceName = launchAgentServiceName;
        configuration.scheduler = scheduler;
        configuration.postSyncAgentNotification = postSyncAgentNotification;
        configuration.bookmarkSyncCoordinator = bookmarkEngine;
        d->controller = makeController ? makeController(configuration) : LumoraSyncController::make(configuration);
        return d;
    }

    CloudSettingSyncResult sync(Device& d) {
        CloudSettingSyncResult out = CloudSettingSyncResult::Error;
        runMainUntilFinished([&](std::function<void()> finished) {
            d.controller->performSettingsSyncForTrigger(LumoraSyncTrigger::UserDidUpdateDatabase,
                                                        CloudSettingStore::createOperationGroupWithKind(406, false),
                                                        [&out, finished](CloudSettingSyncResult r) {
                                                            out = r;
                                                            finished();
                                                        });
        });
        return out;
    }

    // Starts a settings sync on `syncing` (whose result must be `result`) and runs the main queue
    // until `receiving`'s engine is handed the record named `recordName`.
    void syncUntilReceived(Device& syncing, CloudSettingSyncResult result, Device& receiving, const std::string& recordName) {
        runMainUntilFinished([&](std::function<void()> finished) {
            receiving.engine->onReceive = [finished, recordName](const QSRecord& r) {
                if (r.recordID().recordName == recordName) finished();
            };
            syncing.controller->performSettingsSyncForTrigger(LumoraSyncTrigger::UserDidUpdateDatabase,
                                                              CloudSettingStore::createOperationGroupWithKind(406, false),
                                                              [result](CloudSettingSyncResult r) { EXPECT_EQ(r, result); });
        });
    }

    // The (one) per-site record as the server keeps it.
    RecordRow storedPerSiteRecord() {
        auto storage = openSQLiteStorage((home / "records.db").string());
        EXPECT_TRUE(storage);
        auto txn = (*storage)->begin();
        auto alice = (*txn)->accountByName("alice");
        auto rows = (*txn)->recordsChangedSince("com.zantic.Lumora.Settings", (*alice)->id, "CloudSettings", 0, 100);
        std::optional<RecordRow> found;
        for (const auto& row : *rows) {
            if (row.recordType == KRTCloudPerSiteSettingRecordType) found = row;
        }
        EXPECT_TRUE(found);
        return found.value_or(RecordRow{});
    }

    // The server deletes `row` 30 days after it was saved.
    static void expectExpiresAMonthAfterItsSave(const RecordRow& row) {
        auto body = outside::json::decode(row.body);
        ASSERT_TRUE(body);
        const auto* modified = body->asDictionary() ? &body->asDictionary()->at("modified") : nullptr;
        ASSERT_TRUE(modified && modified->asDouble());
        ASSERT_TRUE(row.expiresAt);
        EXPECT_EQ(*row.expiresAt, *modified->asDouble() + 2592000);
    }

    void subscribeForPushes(Device& d) {
        auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"settings", QSSubscription::Kind::Database, {}}});
        runMainUntilFinished([&](std::function<void()> finished) {
            subscribe->modifySubscriptionsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
                EXPECT_FALSE(e);
                finished();
            };
            d.container->privateCloudDatabase()->addOperation(subscribe);
        });
        d.pushes = d.container->startReceivingPushes([controller = d.controller](const std::string& topic, const std::string&) {
            controller->didReceivePushNotificationWithTopic(topic);
        });
    }
};

// The service's own work, with no connection's call in hand, never passes the check of the
// sensitive operations.
TEST_F(LumoraSyncControllerTest, TheServicesOwnWorkHoldsNoCallersEntitlement) {
    auto d = device("A");
    ASSERT_TRUE(d->controller);
    EXPECT_FALSE(d->controller->_hasEntitlementForSensitiveOperation());
}

TEST_F(LumoraSyncControllerTest, RecordServerErrorsAreLoggedWithTheirSafeDetailsOnly) {
    ASSERT_TRUE(device("A")->controller);
    auto item = QSMakeError(QSErrorCode::ServerRecordChanged, "Holiday in Lisbon was changed");
    auto partial = QSMakeError(QSErrorCode::PartialFailure, "Some items failed: Holiday in Lisbon");
    partial.set(QSPartialErrorsByItemIDKey, outside::Value(outside::Value::Dictionary{{"Holiday in Lisbon", outside::Value(item)}}));
    partial.set(QSErrorRetryAfterKey, outside::Value(30.0));
    const std::string described = lumora_errors::privacyPreservingDescription(partial);
    EXPECT_EQ(described.rfind("QSErrorDomain 2 {", 0), 0u) << described;
    EXPECT_NE(described.find("partialErrorCodes=[" + std::to_string(static_cast<int>(QSErrorCode::ServerRecordChanged))), std::string::npos) << described;
    EXPECT_NE(described.find("retryAfter=30"), std::string::npos) << described;
    EXPECT_EQ(described.find("Lisbon"), std::string::npos) << described;
    EXPECT_EQ(lumora_errors::privacyPreservingDescription(item), "QSErrorDomain " + std::to_string(static_cast<int>(QSErrorCode::ServerRecordChanged)));
}

TEST_F(LumoraSyncControllerTest, EveryLaunchHasAPerSiteSettingsDeviceIdentifierOfItsOwn) {
    perSiteIdentifierOfTheLaunch = true;
    auto first = device("A");
    auto second = device("B");
    ASSERT_TRUE(first->controller && second->controller);
    EXPECT_EQ(first->controller->perSiteSettingsDeviceIdentifier().size(), 36u);
    EXPECT_NE(first->controller->perSiteSettingsDeviceIdentifier(), second->controller->perSiteSettingsDeviceIdentifier());
}

TEST_F(LumoraSyncControllerTest, ChangesOnOneDeviceReachTheOtherThroughAPush) {
    auto a = device("A");
    auto b = device("B");
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);  // first sync: the account's hash is stored
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::Success);
    }
    subscribeForPushes(*b);

    // A setting: saved on A, the server hints B, B fetches and sets it.
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordID().recordName == "HomePage") finished();
        };
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("https://start.example/")}}, [] {});
    });
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("https://start.example/"));

    // A per-site setting (page zoom for one site) goes the same way into B's per-site store.
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordType() == KRTCloudPerSiteSettingRecordType) finished();
        };
        a->controller->saveCloudPerSiteSettingWithDictionaryRepresentation({{KRTCloudPerSiteSettingName, Value(KRTPerSitePreferenceNamePageZoomHalvoOS)},
                                                                            {KRTCloudPerSiteSettingDomain, Value("example.com")},
                                                                            {KRTCloudPerSiteSettingValue, Value(1.25)}},
                                                                           [] {});
    });
    // B's page zoom for the site, as its per-site store holds it.
    auto zoomOnB = [&] {
        std::optional<Value> value;
        runMainUntilFinished([&](std::function<void()> finished) {
            b->perSite->getPreferenceValue(KRTPerSitePreferenceNamePageZoomHalvoOS, std::string("example.com"), [&value, finished](std::optional<Value> v) {
                value = v;
                Queue::main()->async(finished);
            });
        });
        return value;
    };
    auto zoom = zoomOnB();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->asDouble(), 1.25);

    // A changes the zoom again: its earlier record is built upon (no conflict), and B follows.
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordType() == KRTCloudPerSiteSettingRecordType) finished();
        };
        a->controller->saveCloudPerSiteSettingWithDictionaryRepresentation({{KRTCloudPerSiteSettingName, Value(KRTPerSitePreferenceNamePageZoomHalvoOS)},
                                                                            {KRTCloudPerSiteSettingDomain, Value("example.com")},
                                                                            {KRTCloudPerSiteSettingValue, Value(1.5)}},
                                                                           [] {});
    });
    zoom = zoomOnB();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->asDouble(), 1.5);

    // The check of changed zones meets an expired database token: it starts again from the
    // beginning and still finds the settings zone.
    server->injectFault({"changes/database", 21, std::nullopt, 1});
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordID().recordName == "HomePage") finished();
        };
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("https://second.example/")}}, [] {});
    });
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("https://second.example/"));

    // A busy server is asked again: the check still finds the settings zone.
    server->injectFault({"changes/database", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.05, 1});
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordID().recordName == "HomePage") finished();
        };
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("https://third.example/")}}, [] {});
    });
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("https://third.example/"));

    // A push for another container starts nothing.
    b->controller->didReceivePushNotificationWithTopic("com.zantic.nimbra-container.com.zantic.Other");

    // Deleting the per-site sync data forgets the record kept beside the value, not the value.
    b->controller->deletePerSiteSettingsSyncData();
    std::optional<outside::Data> syncData = outside::Data{1};
    runMainUntilFinished([&](std::function<void()> finished) {
        b->perSite->getSyncDataForPreference(KRTPerSitePreferenceNamePageZoomHalvoOS, std::string("example.com"),
                                             [&syncData, finished](std::optional<outside::Data> data, bool) {
                                                 syncData = std::move(data);
                                                 Queue::main()->async(finished);
                                             });
    });
    EXPECT_FALSE(syncData);
    zoom = zoomOnB();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->asDouble(), 1.5);
}

// A per-site setting back at its default empties its record and asks the server to delete it
// 30 days after that save; set again, the record is kept for good.
TEST_F(LumoraSyncControllerTest, APerSiteSettingBackAtItsDefaultExpiresAMonthAfterItsSave) {
    auto a = device("A");
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::Success);
    auto save = [&](Value::Dictionary setting) {
        setting.insert_or_assign(KRTCloudPerSiteSettingName, Value(KRTPerSitePreferenceNamePageZoomHalvoOS));
        setting.insert_or_assign(KRTCloudPerSiteSettingDomain, Value("example.com"));
        runMainUntilFinished([&](std::function<void()> finished) {
            a->controller->saveCloudPerSiteSettingWithDictionaryRepresentation(setting, [finished] { finished(); });
        });
    };
    auto stored = [&] { return storedPerSiteRecord(); };
    save({{KRTCloudPerSiteSettingValue, Value(1.25)}});
    EXPECT_FALSE(stored().expiresAt);

    save({{KRTCloudPerSiteSettingUseDefaultValue, Value(true)}});
    auto emptied = stored();
    expectExpiresAMonthAfterItsSave(emptied);
    EXPECT_EQ(emptied.body.find("example.com"), std::string::npos) << "nothing names the site";

    save({{KRTCloudPerSiteSettingValue, Value(1.5)}});
    EXPECT_FALSE(stored().expiresAt);

    // The value set again is the one the server keeps: another device of the account reads it.
    auto b = device("B");
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::Success);
    std::optional<Value> zoomOnB;
    runMainUntilFinished([&](std::function<void()> finished) {
        b->perSite->getPreferenceValue(KRTPerSitePreferenceNamePageZoomHalvoOS, std::string("example.com"), [&zoomOnB, finished](std::optional<Value> v) {
            zoomOnB = v;
            Queue::main()->async(finished);
        });
    });
    ASSERT_TRUE(zoomOnB);
    EXPECT_EQ(zoomOnB->asDouble(), 1.5);
}

// A setting put back at its default on a device whose copy of the record is out of date: its
// save meets the newer record on the server and wins, and the emptied record still expires.
TEST_F(LumoraSyncControllerTest, AnEmptiedPerSiteRecordThatMeetsAConflictStillExpires) {
    auto a = device("A");
    auto b = device("B");
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::Success);
    }
    auto save = [&](Device& d, Value::Dictionary setting) {
        setting.insert_or_assign(KRTCloudPerSiteSettingName, Value("ReaderMode"));
        setting.insert_or_assign(KRTCloudPerSiteSettingDomain, Value("example.com"));
        runMainUntilFinished([&](std::function<void()> finished) {
            d.controller->saveCloudPerSiteSettingWithDictionaryRepresentation(setting, [finished] { finished(); });
        });
    };
    auto stored = [&] { return storedPerSiteRecord(); };
    save(*a, {{KRTCloudPerSiteSettingValue, Value(1.0)}});
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::Success);  // B keeps the record as it is now
    save(*a, {{KRTCloudPerSiteSettingValue, Value(2.0)}});
    const auto before = stored().body;

    save(*b, {{KRTCloudPerSiteSettingUseDefaultValue, Value(true)}});
    auto emptied = stored();
    ASSERT_NE(emptied.body, before) << "B's emptied record won the conflict";
    expectExpiresAMonthAfterItsSave(emptied);
}

// The launch agent as the controller meets it: its notices of local saves, its pushes and its
// local notifications.
TEST_F(LumoraSyncControllerTest, TheLaunchAgentsPushesAndLocalNotificationsFetchAndSavesTellTheOtherClients) {
    outside::testing::LocalServiceDirectory services(home / "ipc");
    struct FakeAgent : outside::ipc::ListenerDelegate {
        std::mutex mutex;
        std::vector<std::string> noticedTopics;
        std::function<void()> onNotice;
        bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& c) override {
            c->setExportedInterface(KRTLumoraLaunchAgentProtocol::interface());
            auto table = std::make_shared<outside::ipc::MethodTable>();
            table->on(KRTLumoraLaunchAgentProtocol::syncOtherClientsWithPushTopic, [this](outside::ipc::Invocation& i) {
                std::lock_guard lock(mutex);
                noticedTopics.push_back(i.arguments.empty() || !i.arguments[0].asString() ? "" : *i.arguments[0].asString());
                if (onNotice) Queue::main()->async(onNotice);
            });
            c->setExportedObject(table);
            c->resume();
            return true;
        }
    };
    auto agent = std::make_shared<FakeAgent>();
    auto listener = outside::ipc::Listener::startForService("com.zantic.test.FakeLaunchAgent", agent);
    ASSERT_TRUE(listener.ok());
    launchAgentServiceName = "com.zantic.test.FakeLaunchAgent";
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->controller->lumoraLaunchAgentConnection());
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::Success);
    }
    // A's save tells the agent, with the settings container's topic, once it is saved.
    runMainUntilFinished([&](std::function<void()> finished) {
        agent->onNotice = finished;
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("https://agent.example/")}}, [] {});
    });
    {
        std::lock_guard lock(agent->mutex);
        EXPECT_EQ(agent->noticedTopics, (std::vector<std::string>{a->container->pushTopic()}));
        agent->noticedTopics.clear();
    }
    // Deleting the background image (there is none) tells the agent too, whatever came of it.
    runMainUntilFinished([&](std::function<void()> finished) {
        agent->onNotice = finished;
        a->controller->deleteBackgroundImageFromSkyledgerWithCompletionHandler([](std::optional<outside::Error>) {});
    });
    {
        std::lock_guard lock(agent->mutex);
        EXPECT_EQ(agent->noticedTopics, (std::vector<std::string>{a->container->pushTopic()}));
        agent->onNotice = nullptr;
    }
    // A forged push for a topic of no container of B's fetches nothing; the agent's push for
    // the settings container brings A's change.
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordID().recordName == "HomePage") finished();
        };
        b->controller->didReceiveIncomingMessageForSubscriptionID("forged", "com.zantic.nimbra-container.com.zantic.Other", {});
        b->controller->didReceiveIncomingMessageForSubscriptionID("settings", b->container->pushTopic(), {});
    });
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("https://agent.example/"));
    EXPECT_FALSE(b->serviceDefaults->objectForKey("LastDatabaseServerChangeToken.com.zantic.Other"));
    // Another local client's change: B checks the container again.
    runMainUntilFinished([&](std::function<void()> finished) {
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("https://local.example/")}}, [b = b.get(), finished] {
                b->engine->onReceive = [finished](const QSRecord& r) {
                    if (r.recordID().recordName == "HomePage") finished();
                };
                b->controller->didReceiveLocalNotificationWithPushTopic("com.zantic.nimbra-container.com.zantic.Other");
                b->controller->didReceiveLocalNotificationWithPushTopic(b->container->pushTopic());
            });
    });
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("https://local.example/"));
    (*listener)->invalidate();
}

// The bookmark engine is not needed here; generated extension syncs are.
struct NoBookmarks : IdleBookmarkEngine {};

// What a device's browser is told. Notices come from the sync's own queues, and a device's last
// syncs may still tell it after the test has ended: the tests share this with them rather than
// hand them references into their stack.
struct ToldBrowser {
    std::mutex mutex;
    std::vector<std::string> names;
    std::function<void()> heard;  // set and called on the main queue

    static void tell(const std::shared_ptr<ToldBrowser>& told, const std::string& name) {
        {
            std::lock_guard lock(told->mutex);
            told->names.push_back(name);
        }
        Queue::main()->async([told] {
            if (told->heard) told->heard();
        });
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
};

TEST_F(LumoraSyncControllerTest, AChangedGeneratedExtensionZoneStartsAGeneratedExtensionSync) {
    auto a = device("A");
    bookmarkEngine = std::make_shared<NoBookmarks>();
    auto b = device("B");
    subscribeForPushes(*b);

    CapturedLogs logs;
    auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(QSRecordZoneID("VimbleExtensions"))});
    zone->modifyRecordZonesCompletionBlock = [](auto, auto, std::optional<outside::Error> e) { EXPECT_FALSE(e); };
    a->container->privateCloudDatabase()->addOperation(zone);
    auto group = logs.waitForLineStartingWith("VimbleExtensionsSync: Starting Vimble Extensions sync with ");
    group = group.substr(group.rfind(' ') + 1);
    EXPECT_EQ(group, "CloudBookmarks.601") << "a generated extension sync for a push";
}

// The controller's own generated extension engine, driven by the bookmark side's triggers: the
// browser's change on A is pushed, B hears of the zone, syncs, installs the extension and tells
// its browser; a sync that meets identities needing an update waits for them.
TEST_F(LumoraSyncControllerTest, AGeneratedExtensionSavedOnOneDeviceReachesTheOtherThroughAPush) {
    takesOnNewIdentities = true;
    bookmarkEngine = std::make_shared<NoBookmarks>();
    auto toldA = std::make_shared<ToldBrowser>();
    auto toldB = std::make_shared<ToldBrowser>();
    // Each browser hears of its generated extensions.
    auto telling = [](std::shared_ptr<ToldBrowser> told) {
        return [told](const std::string& name, const Value::Dictionary&) {
            if (name == KRTLumoraBookmarksSyncAgentVimbleExtensionsDidUpdateRemotelyNotificationName) ToldBrowser::tell(told, name);
        };
    };
    postSyncAgentNotification = telling(toldA);
    auto a = device("A");
    postSyncAgentNotification = telling(toldB);
    auto b = device("B");
    ASSERT_TRUE(a->controller->vimbleExtensionSyncCoordinator() && b->controller->vimbleExtensionSyncCoordinator());
    // Every notice B's browser got in a step is the generated extensions one, one at least: the
    // step's sync saves too, and when the push of that save comes later than the push delay it
    // is checked and told again, so the count is not fixed.
    auto expectGeneratedExtensionNotices = [&] {
        const auto names = toldB->take();
        ASSERT_FALSE(names.empty());
        for (const auto& name : names) EXPECT_EQ(name, KRTLumoraBookmarksSyncAgentVimbleExtensionsDidUpdateRemotelyNotificationName);
    };
    subscribeForPushes(*b);

    auto databaseA = a->controller->vimbleExtensionSyncCoordinator()->vimbleExtensionsDatabaseController();
    const auto folder = databaseA->directoryURL() / "Teal-0a0a";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"name": "Teal"})";
    auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{1}, outside::Date{1}, "Teal", "d", "u", "star",
                                                          KRTVimbleExtension::Color::teal, "make it teal", folder / "");
    runMainUntilFinished([&](std::function<void()> finished) { databaseA->addExtension(extension, [finished] { Queue::main()->async(finished); }); });
    // A's zone is made before its record is saved, and the push of the zone alone can start a
    // sync on B that finds nothing yet: B's browser is told of each sync, and the extension is
    // there after one of them.
    const auto savedOnB = [&] { return std::make_shared<KRTVimbleExtensionsDatabaseController>(home / "B" / "VimbleExtensions")->extensions().size(); };
    runMainUntilFinished([&](std::function<void()> finished) {
        toldB->heard = [&, finished] {
            if (savedOnB() == 1u) finished();
        };
        a->controller->userDidUpdateVimbleExtensionsDatabase();
    });
    toldB->heard = nullptr;
    const auto first = toldB->take();
    ASSERT_FALSE(first.empty());
    for (const auto& name : first) EXPECT_EQ(name, KRTLumoraBookmarksSyncAgentVimbleExtensionsDidUpdateRemotelyNotificationName);
    auto databaseB = std::make_shared<KRTVimbleExtensionsDatabaseController>(home / "B" / "VimbleExtensions");
    ASSERT_EQ(databaseB->extensions().size(), 1u);
    EXPECT_EQ(databaseB->extensions()[0]->id(), extension->id());
    EXPECT_TRUE(std::filesystem::is_regular_file(home / "B" / "VimbleExtensions" / "Teal-0a0a" / "manifest.json"));

    // 111: B waits for its identities, takes them on and syncs again by itself.
    ASSERT_TRUE(server->rotateIdentities("alice"));
    toldB->take();
    runMainUntilFinished([&](std::function<void()> finished) {
        toldB->heard = finished;
        b->controller->attemptVimbleExtensionSyncForTrigger(0);
    });
    expectGeneratedExtensionNotices();

    // An account that was modified syncs them again; a deleted one does not.
    b->controller->userAccountDidChange(1);
    toldB->take();
    runMainUntilFinished([&](std::function<void()> finished) {
        toldB->heard = finished;
        b->controller->userAccountDidChange(2);
    });
    expectGeneratedExtensionNotices();
}

TEST_F(LumoraSyncControllerTest, AChangedExtensionStateZoneTellsTheBrowser) {
    auto a = device("A");
    auto told = std::make_shared<ToldBrowser>();
    postSyncAgentNotification = [told](const std::string& name, const Value::Dictionary&) { ToldBrowser::tell(told, name); };
    auto b = device("B");
    b->controller->setCloudTabEngines(nullptr, CloudExtensionSyncCoordinator::initWithAccountStore(
                                                   nullptr, CloudExtensionStore::initWithContainer(b->container),
                                                   std::make_shared<CloudExtensionSQLiteStore>(KRTSQLiteDatabase::inMemoryDatabaseURL(),
                                                                                              CloudExtensionStore::cloudExtensionsRecordZoneID())));
    subscribeForPushes(*b);
    runMainUntilFinished([&](std::function<void()> finished) {
        told->heard = finished;
        auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(CloudExtensionStore::cloudExtensionsRecordZoneID())});
        zone->modifyRecordZonesCompletionBlock = [](auto, auto, std::optional<outside::Error> e) { EXPECT_FALSE(e); };
        a->container->privateCloudDatabase()->addOperation(zone);
    });
    const auto posted = told->take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), KRTLumoraBookmarksSyncAgentCloudExtensionsWereUpdatedOnServerNotificationName);
}

// Cloud tabs live in the bookmarks container or in the end-to-end cloud tabs container: a change
// in either reaches the other device's browser through the push its launch agent hands on, the
// check of that container's zones and the notice to the browser (which then fetches).
TEST_F(LumoraSyncControllerTest, ACloudTabChangeInEitherContainerReachesTheOtherDevicesBrowser) {
    withCloudTabsContainer = true;
    postSyncAgentNotification = [](const std::string&, const Value::Dictionary&) {};
    auto a = device("A", std::chrono::milliseconds(300), true);
    auto told = std::make_shared<ToldBrowser>();
    postSyncAgentNotification = [told](const std::string& name, const Value::Dictionary&) { ToldBrowser::tell(told, name); };
    auto b = device("B", std::chrono::milliseconds(300), true);
    // Each device's cloud tab engine keeps its cache in the device's own folder; the controller
    // chooses its container as its delegate.
    auto engineOf = [&](Device& d, const std::string& name) {
        auto arbiter = CloudTabSyncArbiter::initWithAccountStore(std::make_shared<SignedIn>(), std::make_shared<NormalCloudTabsState>(), home / name / "CloudTabs.db");
        arbiter->setDelegate(d.controller);
        d.controller->setCloudTabEngines(arbiter, CloudExtensionSyncCoordinator::initWithAccountStore(
                                                      nullptr, CloudExtensionStore::initWithContainer(d.container),
                                                      std::make_shared<CloudExtensionSQLiteStore>(KRTSQLiteDatabase::inMemoryDatabaseURL(),
                                                                                                 CloudExtensionStore::cloudExtensionsRecordZoneID())));
        return arbiter;
    };
    auto arbiterOfA = engineOf(*a, "A");
    engineOf(*b, "B");
    // B's database subscriptions in both containers; the pushes come as the launch agent hands them on.
    std::vector<std::unique_ptr<PushRegistration>> pushes;
    for (const auto& container : {b->bookmarksContainer, b->cloudTabsContainer}) {
        auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"tabs", QSSubscription::Kind::Database, {}}});
        runMainUntilFinished([&](std::function<void()> finished) {
            subscribe->modifySubscriptionsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
                EXPECT_FALSE(e);
                finished();
            };
            container->privateCloudDatabase()->addOperation(subscribe);
        });
        pushes.push_back(container->startReceivingPushes([controller = b->controller](const std::string& topic, const std::string& subscriptionID) {
            controller->didReceiveIncomingMessageForSubscriptionID(subscriptionID, topic, {});
        }));
    }
    // Every notice B's browser got is the cloud tabs one. A save can be more than one write on
    // the server (its zone, then its records); when their pushes come further apart than the push
    // delay, each one is checked and told, so the count is not fixed.
    auto expectCloudTabNotices = [&] {
        const auto posted = told->take();
        ASSERT_FALSE(posted.empty());
        for (const auto& name : posted) EXPECT_EQ(name, KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName);
    };
    // A saves its open tabs (its cloud tab engine is in the bookmarks container) ...
    runMainUntilFinished([&](std::function<void()> finished) {
        auto waiting = std::make_shared<std::atomic<int>>(2);  // A's save and B's first notice (from either queue)
        auto one = [waiting, finished] {
            if (--*waiting == 0) finished();
        };
        told->heard = [one, first = std::make_shared<bool>(true)] {
            if (std::exchange(*first, false)) one();
        };
        Value::Array tabs{Value(Value::Dictionary{{"UUID", Value("T1")}, {"URL", Value("https://1.example/")}, {"Title", Value("One")}})};
        arbiterOfA->saveTabsForCurrentDevice({{"DeviceName", Value("Laptop")}, {"LastModified", Value(outside::Date{100})}, {"Tabs", Value(std::move(tabs))}},
                                             "DEV-A", [one](std::optional<outside::Error> e) {
                                                 EXPECT_FALSE(e) << e->debugDescription();
                                                 one();
                                             });
    });
    // Pushes of A's save that came late are checked and told before the next step looks.
    runMainUntilFinished([&](std::function<void()> finished) { Queue::main()->after(std::chrono::milliseconds(1500), finished); });
    expectCloudTabNotices();
    // ... then its tabs zone appears in the end-to-end container.
    runMainUntilFinished([&](std::function<void()> finished) {
        told->heard = finished;
        auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(CloudTabRemoteStore::cloudTabsRecordZoneID())});
        zone->modifyRecordZonesCompletionBlock = [](auto, auto, std::optional<outside::Error> e) { EXPECT_FALSE(e); };
        a->cloudTabsContainer->privateCloudDatabase()->addOperation(zone);
    });
    expectCloudTabNotices();
}

// An account deleted from the device deletes the cloud tab cache, and the browser is told the
// cloud tabs changed (it then reads them again), through the controller's own wiring.
TEST_F(LumoraSyncControllerTest, AnAccountDeletionTellsTheBrowserTheCloudTabsChanged) {
    auto a = device("A", std::chrono::milliseconds(300), true);
    auto told = std::make_shared<std::atomic<int>>(0);
    outside::Subscription observer;
    runMainUntilFinished([&](std::function<void()> finished) {
        observer = outside::NotificationCenter::defaultCenter().addObserver(
            KRTLumoraBookmarksSyncAgentCloudTabsWereUpdatedOnServerNotificationName, nullptr, nullptr,
            [told, finished](const outside::Notification&) {
                ++*told;
                finished();
            });
        Queue::main()->after(std::chrono::seconds(10), finished);
        a->controller->userAccountDidChange(static_cast<std::int64_t>(LumoraAccountChangeType::Deleted));
    });
    observer = {};
    EXPECT_EQ(*told, 1) << "the browser was not told after the cache was deleted";
}

// A changed bookmarks zone, found by the check that follows a hint for the bookmarks container,
// starts a bookmark sync; the settings hint close behind it is checked too (each container has
// its own push delay, so one hint never takes another container's place).
struct SignalledBookmarks : NoBookmarks {
    std::function<void(const QSOperationGroup&)> onSync;
    void beginSyncing(const QSOperationGroup& group, const QSOperationGroup&, SyncCompletion completion) override {
        Queue::main()->async([this, group, completion] {
            if (onSync) onSync(group);
            completion(0, std::nullopt);
        });
    }
    std::int64_t localMigrationState() override { return 3; }
};

// A diagnostics report holds the controller's state: the bookmark engine's local migration
// state, for as long as the controller lives.
TEST_F(LumoraSyncControllerTest, DiagnosticsHoldTheBookmarkEnginesLocalMigrationState) {
    auto states = [] {
        std::vector<Value::Dictionary> found;
        for (const auto& [label, payload] : KRTDiagnosticStateCollector::collectStates()) {
            if (label == "Bookmarks Sync Agent State") found.push_back(payload);
        }
        return found;
    };
    // Counted, as a controller of an earlier test may still be on its way out.
    auto count = [&](const Value::Dictionary& payload) { return std::ranges::count(states(), payload); };
    const Value::Dictionary migrated{{"localMigrationState", Value("Migrated")}};
    const auto before = states().size();
    const auto migratedBefore = count(migrated);
    bookmarkEngine = std::make_shared<SignalledBookmarks>();
    auto d = device("A", std::chrono::milliseconds(300), true);
    EXPECT_EQ(states().size(), before + 1);
    EXPECT_EQ(count(migrated), migratedBefore + 1);
    d.reset();
    EXPECT_EQ(states().size(), before);
}

TEST_F(LumoraSyncControllerTest, HintsForTwoContainersInOneBurstCheckBoth) {
    auto a = device("A", std::chrono::milliseconds(300), true);
    auto bookmarks = std::make_shared<SignalledBookmarks>();
    bookmarkEngine = bookmarks;
    auto b = device("B", std::chrono::milliseconds(300), true);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::Success);
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::Success);

    // A changes its bookmarks zone and a setting.
    runMainUntilFinished([&](std::function<void()> finished) {
        auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(QSRecordZoneID("Bookmarks"))});
        zone->modifyRecordZonesCompletionBlock = [&a, finished](auto, auto, std::optional<outside::Error> e) {
            EXPECT_FALSE(e);
            Queue::main()->async([&a, finished] {
                a->controller->saveCloudSettingWithDictionaryRepresentation(
                    {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("https://both.example/")}}, finished);
            });
        };
        a->bookmarksContainer->privateCloudDatabase()->addOperation(zone);
    });
    // B hears of both within one delay: the bookmarks hint first.
    bool bookmarkSynced = false, settingArrived = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        bookmarks->onSync = [&, finished](const QSOperationGroup&) {
            bookmarkSynced = true;
            if (settingArrived) finished();
        };
        b->engine->onReceive = [&, finished](const QSRecord& r) {
            if (r.recordID().recordName != "HomePage") return;
            settingArrived = true;
            if (bookmarkSynced) finished();
        };
        b->controller->didReceivePushNotificationWithTopic(b->bookmarksContainer->pushTopic());
        b->controller->didReceivePushNotificationWithTopic(b->container->pushTopic());
    });
    EXPECT_TRUE(bookmarkSynced);
    EXPECT_TRUE(settingArrived);
}

// A push names its container by the end of its topic: the container's push topic bundle
// identifier when it has one, else its identifier; the first container in matching order wins.
TEST_F(LumoraSyncControllerTest, APushTopicMatchesTheFirstContainerWhoseIdentifierItEndsWith) {
    auto d = device("A", std::chrono::milliseconds(300), true);
    ASSERT_TRUE(d->controller);
    auto transport = makeInProcessTransport(server, *server->provisionDevice("alice", "other"));
    QSContainerOptions renamed;
    renamed.pushTopicBundleIdentifier = "com.zantic.Renamed";
    auto withOption = QSContainer::make("com.zantic.Lumora.Other", transport, renamed);
    struct Case {
        std::string topic;
        std::shared_ptr<QSContainer> container;
    };
    const Case cases[] = {
        {d->bookmarksContainer->pushTopic(), d->bookmarksContainer},
        {d->container->pushTopic(), d->container},
        {"com.zantic.other-prefix.com.zantic.Lumora.Settings", d->container},
        {"com.zantic.Lumora.Settings", d->container},
        {d->container->pushTopic() + ".Extra", nullptr},
        {"com.zantic.nimbra-container.com.zantic.Lumora.Unknown", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        EXPECT_EQ(d->controller->updatedContainerForPushTopic(c.topic), c.container);
    }
    EXPECT_TRUE(LumoraSyncController::topicMatchesPushTopicForContainer("x.com.zantic.Renamed", *withOption));
    EXPECT_FALSE(LumoraSyncController::topicMatchesPushTopicForContainer(withOption->pushTopic() + "x", *withOption));
    EXPECT_FALSE(LumoraSyncController::topicMatchesPushTopicForContainer("com.zantic.nimbra-container.com.zantic.Lumora.Other", *withOption));
}

// A service's own controller class, which names its queues after itself.
class NamedServiceController final : public LumoraSyncController {
public:
    static std::shared_ptr<LumoraSyncController> make(Configuration configuration) {
        auto controller = std::shared_ptr<NamedServiceController>(new NamedServiceController(std::move(configuration)));
        return finishMaking(controller) ? controller : nullptr;
    }

private:
    explicit NamedServiceController(Configuration configuration) : LumoraSyncController(std::move(configuration), "NamedServiceController") {}
};

// The controller's queues carry its class's name and its address.
TEST_F(LumoraSyncControllerTest, TheControllersQueuesAreNamedAfterItsClassAndAddress) {
    auto plain = device("A");
    makeController = NamedServiceController::make;
    auto named = device("B");
    for (const auto& [d, className] : {std::pair{plain.get(), "LumoraSyncController"}, std::pair{named.get(), "NamedServiceController"}}) {
        ASSERT_TRUE(d->controller);
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(d->controller.get()));
        EXPECT_EQ(d->controller->operationDispatchQueue()->label(),
                  std::string("com.zantic.Lumora.CloudBookmarks.LumoraBookmarksSyncAgent.LumoraSyncController.") + className + "." + address +
                      "._operationDispatchQueue");
        EXPECT_EQ(d->controller->operationQueue()->name(),
                  std::string("com.zantic.Lumora.CloudBookmarks.LumoraBookmarksSyncAgent.") + className + "." + address + ".operationQueue");
    }
}

TEST_F(LumoraSyncControllerTest, FirstFullFetchKeepsRemoteValuesAndUploadsTheRest) {
    auto a = device("A");
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::Success);
    runMainUntilFinished([&](std::function<void()> finished) {
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("remote")}}, finished);
    });

    // B has both settings locally and never synced: HomePage takes the remote value, and
    // ShowFavorites, unknown to the server, is uploaded and reaches A by a push.
    subscribeForPushes(*a);
    auto b = device("B");
    b->defaults->setObject(Value("local"), "HomePage");
    b->defaults->setObject(Value(std::int64_t{1}), "ShowFavorites");
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::ResetSyncData);
    syncUntilReceived(*b, CloudSettingSyncResult::Success, *a, "ShowFavorites");
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("remote"));
    EXPECT_EQ(a->defaults->objectForKey("ShowFavorites"), Value(std::int64_t{1}));
    EXPECT_EQ(a->defaults->objectForKey("HomePage"), Value("remote"));
}

// Records of the earlier start page's section visibility that a first full fetch finds are
// deleted from the server; the other settings stay.
TEST_F(LumoraSyncControllerTest, AFirstFullFetchDeletesTheEarlierStartPagesVisibilityRecords) {
    auto a = device("A");
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::Success);
    const std::vector<std::string> legacy{KRTLegacyLumoraSettingsStartPageFavoritesVisibilityKey,
                                          KRTLegacyLumoraSettingsStartPageBackgroundImageVisibilityKey};
    for (const auto& name : std::vector<std::string>{legacy[0], legacy[1], "HomePage"}) {
        runMainUntilFinished([&](std::function<void()> finished) {
            a->controller->saveCloudSettingWithDictionaryRepresentation({{KRTCloudSettingRecordName, Value(name)}, {KRTCloudSettingValue, Value("x")}},
                                                                        finished);
        });
    }
    auto onServer = [&](const std::string& name) {
        auto fetch = std::make_shared<QSFetchRecordsOperation>(std::vector<QSRecordID>{QSRecordID(name, CloudSettingStore::cloudSettingsRecordZoneID())});
        bool found = false;
        runMainUntilFinished([&](std::function<void()> finished) {
            fetch->fetchRecordsCompletionBlock = [&found, finished](std::map<QSRecordID, QSRecord> records, auto) {
                found = !records.empty();
                finished();
            };
            a->container->privateCloudDatabase()->addOperation(fetch);
        });
        return found;
    };
    for (const auto& name : legacy) ASSERT_TRUE(onServer(name)) << name;

    auto b = device("B");
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::Success);
    // The deletion's answer is not waited for: it has gone once the server says so.
    for (const auto& name : legacy) {
        bool gone = false;
        for (int look = 0; look < 100 && !gone; ++look) {
            gone = !onServer(name);
            if (!gone) runMainUntilFinished([](std::function<void()> finished) { Queue::main()->after(std::chrono::milliseconds(50), finished); });
        }
        EXPECT_TRUE(gone) << name;
    }
    EXPECT_TRUE(onServer("HomePage"));
}

// A browser with a start page background of its own uploads it when its first full fetch finds
// none on the server, and again when it uploads everything.
TEST_F(LumoraSyncControllerTest, ALocalBackgroundImageGoesUpOnTheFirstFullFetchAndWithEverything) {
    auto a = device("A");
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::Success);
    auto imageOnServer = [&] {
        const QSRecordID id(KRTLumoraBackgroundImageKey, CloudSettingStore::cloudSettingsRecordZoneID());
        std::optional<bool> light;
        for (int look = 0; look < 100 && !light; ++look) {
            auto fetch = std::make_shared<QSFetchRecordsOperation>(std::vector<QSRecordID>{id});
            runMainUntilFinished([&](std::function<void()> finished) {
                fetch->fetchRecordsCompletionBlock = [&light, &id, finished](std::map<QSRecordID, QSRecord> records, auto) {
                    if (auto it = records.find(id); it != records.end()) {
                        auto flag = it->second.encryptedValues().find("isLightAppearance");
                        light = flag != it->second.encryptedValues().end() && flag->second.asInt64().value_or(0) != 0;
                    }
                    Queue::main()->after(std::chrono::milliseconds(light ? 0 : 50), finished);
                };
                a->container->privateCloudDatabase()->addOperation(fetch);
            });
        }
        return light;
    };
    const auto file = Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile().filePath();
    ASSERT_TRUE(file);
    std::filesystem::create_directories(file->parent_path());
    std::ofstream(*file, std::ofstream::binary) << "our picture";

    auto b = device("B");
    b->engine->hasBackgroundImage = true;
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::Success);
    EXPECT_EQ(imageOnServer(), std::optional<bool>(true)) << "uploaded with the engine's light flag";

    std::vector<std::optional<outside::Error>> deleted;
    runMainUntilFinished([&](std::function<void()> finished) {
        a->controller->deleteBackgroundImageFromSkyledgerWithCompletionHandler([&deleted, finished](std::optional<outside::Error> e) {
            deleted.push_back(e);
            finished();
        });
    });
    ASSERT_EQ(deleted.size(), 1u);
    ASSERT_FALSE(deleted[0]);
    runMainUntilFinished([&](std::function<void()> finished) {
        b->controller->syncUpLumoraSettingsSyncWithCompletion();
        finished();
    });
    EXPECT_EQ(imageOnServer(), std::optional<bool>(true)) << "uploaded again with everything";
    std::filesystem::remove(*file);
}

TEST_F(LumoraSyncControllerTest, AnotherAccountMakesTheStoredDatabaseTokensGo) {
    struct Case {
        const char* name;
        std::optional<outside::Data> stored, storedDeprecated;
        bool tokensKept;
    };
    const Case cases[] = {
        {"same account", outside::Data{7}, std::nullopt, true},
        {"another account", outside::Data{9}, std::nullopt, false},
        // Of another length (another scheme or a lost secret): not the same account's.
        {"a hash of another scheme", outside::Data{9, 9}, std::nullopt, false},
        {"older scheme, same account", std::nullopt, outside::Data{8}, true},
        {"older scheme, another account", std::nullopt, outside::Data{5}, false},
        {"never checked", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = device(c.name);
        auto& defaults = *d->serviceDefaults;
        if (c.stored) defaults.setObject(Value(*c.stored), "LastSavedAccountDSIDHash");
        if (c.storedDeprecated) defaults.setObject(Value(*c.storedDeprecated), "LastSavedAccountHash");
        defaults.setObject(Value(outside::Data{1}), "LastDatabaseServerChangeToken.one");
        defaults.setObject(Value(outside::Data{2}), "LastDatabaseServerChangeToken.two");
        defaults.setObject(Value("kept"), "Unrelated");
        runMainUntilFinished([&](std::function<void()> finished) {
            d->controller->checkAccountHashIfNeeded();
            finished();
        });
        EXPECT_EQ(defaults.objectForKey("LastDatabaseServerChangeToken.one").has_value(), c.tokensKept);
        EXPECT_EQ(defaults.objectForKey("LastDatabaseServerChangeToken.two").has_value(), c.tokensKept);
        EXPECT_EQ(defaults.objectForKey("Unrelated"), Value("kept"));
        EXPECT_EQ(defaults.dataForKey("LastSavedAccountDSIDHash"), outside::Data{7});
    }

    // Once checked, the next check waits for an account change.
    auto d = device("later");
    auto& defaults = *d->serviceDefaults;
    runMainUntilFinished([&](std::function<void()> finished) {
        d->controller->checkAccountHashIfNeeded();
        finished();
    });
    defaults.setObject(Value(outside::Data{9}), "LastSavedAccountDSIDHash");
    defaults.setObject(Value(outside::Data{1}), "LastDatabaseServerChangeToken.one");
    runMainUntilFinished([&](std::function<void()> finished) {
        d->controller->checkAccountHashIfNeeded();
        finished();
    });
    EXPECT_TRUE(defaults.objectForKey("LastDatabaseServerChangeToken.one"));
    runMainUntilFinished([&](std::function<void()> finished) {
        d->controller->userAccountDidChange(3);  // an unknown type still asks for a new check
        Queue::main()->async([&, finished] {
            d->controller->checkAccountHashIfNeeded();
            finished();
        });
    });
    EXPECT_FALSE(defaults.objectForKey("LastDatabaseServerChangeToken.one"));
}

TEST_F(LumoraSyncControllerTest, BackgroundImagesUploadTheLastOfABurstOrAtOnce) {
    auto a = device("A");
    auto b = device("B");
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::Success);
    }
    subscribeForPushes(*b);
    auto image = [&](const std::string& name, const std::string& bytes) {
        auto path = home / (name + ".png");
        std::ofstream(path, std::ofstream::binary) << bytes;
        return path;
    };
    auto contentOf = [](const QSRecord& r) {
        const auto* asset = r.objectForKey("data") ? r.objectForKey("data")->asAsset() : nullptr;
        if (!asset || !asset->fileURL) return std::string();
        std::ifstream in(*asset->fileURL, std::ofstream::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Two images in a row: only the second is uploaded, and B receives it.
    int firstSaved = 0, secondSaved = 0;
    std::string received;
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [&, finished](const QSRecord& r) {
            if (r.recordType() != KRTCloudBackgroundImageRecordType) return;
            received = contentOf(r);
            finished();
        };
        a->controller->scheduleCloudBackgroundImageSaveWithURL(image("first", "first picture"), true, [&] { ++firstSaved; });
        a->controller->scheduleCloudBackgroundImageSaveWithURL(image("second", "second picture"), false, [&] { ++secondSaved; });
    });
    EXPECT_EQ(received, "second picture");
    EXPECT_EQ(firstSaved, 0);

    // What goes up is the file as it was when the save was asked for: a link swapped in for it
    // before the upload leads nowhere.
    std::ofstream(home / "secret.txt") << "not the image";
    received.clear();
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [&, finished](const QSRecord& r) {
            if (r.recordType() != KRTCloudBackgroundImageRecordType) return;
            received = contentOf(r);
            finished();
        };
        const auto chosen = image("chosen", "chosen picture");
        a->controller->scheduleCloudBackgroundImageSaveWithURL(chosen, true, nullptr);
        std::filesystem::remove(chosen);
        std::filesystem::create_symlink(home / "secret.txt", chosen);
    });
    EXPECT_EQ(received, "chosen picture");

    // With a long delay pending, an immediate save uploads at once.
    auto c = device("C", std::chrono::hours(1));
    runMainUntilFinished([&](std::function<void()> finished) {
        c->controller->scheduleCloudBackgroundImageSaveWithURL(image("third", "third picture"), true, finished);
        c->controller->triggerImmediateBackgroundImageSaveIfApplicable();
    });

    // Deleting: fine with end-to-end encryption, refused without.
    std::vector<std::optional<outside::Error>> answers;
    runMainUntilFinished([&](std::function<void()> finished) {
        auto answer = [&answers, finished](std::optional<outside::Error> e) {
            answers.push_back(e);
            if (answers.size() == 2) finished();
        };
        a->controller->deleteBackgroundImageFromSkyledgerWithCompletionHandler(answer);
        c->controller->setDeviceToDeviceEncryptionEnabled(false);
        c->controller->deleteBackgroundImageFromSkyledgerWithCompletionHandler(answer);
    });
    ASSERT_EQ(answers.size(), 2u);
    const auto& refused = answers[0] ? answers[0] : answers[1];
    const auto& done = answers[0] ? answers[1] : answers[0];
    EXPECT_FALSE(done);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 2);
    EXPECT_EQ(refused->failureReason(), "Morwen is currently unavailable on the current account.");
}

TEST_F(LumoraSyncControllerTest, SyncsWaitingForNewIdentitiesRunOnceTheyArrive) {
    auto a = device("A");
    auto b = device("B");
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::Success);
    }
    // The account moves to new identities; A takes them on and saves, B has not yet.
    ASSERT_TRUE(server->rotateIdentities("alice").ok());
    auto updateIdentities = [&](Device& d) {
        std::optional<outside::Error> failed;
        runMainUntilFinished([&](std::function<void()> finished) {
            d.container->updateIdentitiesWithCompletionHandler([&failed, finished](std::optional<outside::Error> e) {
                failed = e;
                Queue::main()->async(finished);
            });
        });
        EXPECT_FALSE(failed);
    };
    updateIdentities(*a);
    runMainUntilFinished([&](std::function<void()> finished) {
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("after rotation")}}, finished);
    });
    // B's sync stops on the identities and waits; their arrival starts the sync again.
    EXPECT_EQ(sync(*b), CloudSettingSyncResult::Error);
    runMainUntilFinished([&](std::function<void()> finished) {
        b->engine->onReceive = [finished](const QSRecord& r) {
            if (r.recordID().recordName == "HomePage") finished();
        };
        b->container->updateIdentitiesWithCompletionHandler([](std::optional<outside::Error> e) { EXPECT_FALSE(e); });
    });
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("after rotation"));
}

// The browser's request for pushes reaches the controller's own subscription registration: every
// subscription of its containers' databases (bookmarks private, cloud tabs private and shared,
// settings) is saved on the server by the activity it registers.
TEST_F(LumoraSyncControllerTest, ARequestForPushesRegistersTheSubscriptionsOfTheControllersDatabases) {
    scheduler = &activitySchedulerKeptUntilExit();
    withCloudTabsContainer = true;
    auto a = device("A", std::chrono::milliseconds(300), true);
    static constexpr unsigned all = 15;
    ASSERT_EQ(a->controller->allSubscriptions(), all);
    a->controller->registerForPushNotificationsIfNeeded();
    auto poll = std::make_shared<std::function<void(int)>>();
    runMainUntilFinished([&](std::function<void()> finished) {
        *poll = [&a, finished, again = std::weak_ptr(poll)](int left) {
            if (a->controller->lastSuccessfulSubscriptions() == all || left == 0) return finished();
            Queue::main()->after(std::chrono::milliseconds(50), [again, left] {
                if (auto next = again.lock()) (*next)(left - 1);
            });
        };
        (*poll)(200);
    });
    EXPECT_EQ(a->controller->lastSuccessfulSubscriptions(), all);
    EXPECT_EQ(a->controller->remainingSubscriptionsToRegister(), 0u);
    std::set<std::string> found;
    runMainUntilFinished([&](std::function<void()> finished) {
        auto fetch = std::make_shared<QSFetchSubscriptionsOperation>(std::vector<std::string>{"SettingsPrivateDatabaseSubscription"});
        fetch->fetchSubscriptionCompletionBlock = [&found, finished](std::map<std::string, QSSubscription> f, auto) {
            for (const auto& [id, subscription] : f) found.insert(id);
            Queue::main()->async(finished);
        };
        a->container->privateCloudDatabase()->addOperation(fetch);
    });
    EXPECT_EQ(found, std::set<std::string>{"SettingsPrivateDatabaseSubscription"});
}

// The browser upgrade steps as the service wires them to its controller: an upgrade from a
// version that did not sync the per-site profile preference saves its value of every site, and
// the push registration that follows saves every database subscription.
TEST_F(LumoraSyncControllerTest, AnUpgradeUploadsTheProfileOfEverySiteAndRegistersForPushes) {
    scheduler = &activitySchedulerKeptUntilExit();
    auto a = device("A", std::chrono::milliseconds(300), true);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::ResetSyncData);
    EXPECT_EQ(sync(*a), CloudSettingSyncResult::Success);
    const std::string profile = KRTProfilePreferenceManager::kProfilePreferenceName;
    const std::map<std::string, std::string> profiles{{"example.com", "work"}, {"example.org", "home"}};
    runMainUntilFinished([&](std::function<void()> finished) {
        auto left = std::make_shared<std::size_t>(profiles.size() + 1);
        auto set = [left, finished](bool ok) {
            EXPECT_TRUE(ok);
            if (--*left == 0) Queue::main()->async(finished);
        };
        for (const auto& [domain, name] : profiles) a->perSite->setPreferenceValue(profile, domain, Value(name), set);
        // Another per-site preference is not the upgrade's to save.
        a->perSite->setPreferenceValue(KRTPerSitePreferenceNamePageZoomHalvoOS, std::string("example.net"), Value(1.5), set);
    });

    const auto runningVersions = lumora_runningVersions();
    lumora_setRunningVersions({"626.1", "6.1.0"});
    runMainUntilFinished([&](std::function<void()> finished) {
        a->controller->performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
        finished();
    });
    lumora_setRunningVersions(runningVersions);
    EXPECT_EQ(a->cloudBookmarksDefaults->objectForKey(LumoraUpgradeSteps::kNewestLaunchedVersionKey), Value("626.1"));
    auto storedPerSiteRecords = [&] {
        auto storage = openSQLiteStorage((home / "records.db").string());
        auto txn = (*storage)->begin();
        auto alice = (*txn)->accountByName("alice");
        auto rows = (*txn)->recordsChangedSince("com.zantic.Lumora.Settings", (*alice)->id, "CloudSettings", 0, 100);
        std::size_t count = 0;
        for (const auto& row : *rows) {
            count += row.recordType == KRTCloudPerSiteSettingRecordType;
        }
        return count;
    };
    // The record each site's save kept beside its value (the store answers on its own queue).
    auto keptRecord = [&](const std::string& domain) -> std::optional<QSRecord> {
        std::promise<std::optional<QSRecord>> kept;
        a->perSite->getSyncDataForPreference(profile, domain, [&kept](std::optional<outside::Data> data, bool) {
            kept.set_value(data ? QSUnarchiveRecord(*data) : std::nullopt);
        });
        return kept.get_future().get();
    };
    auto everySiteKept = [&] {
        return std::all_of(profiles.begin(), profiles.end(), [&](const auto& entry) { return keptRecord(entry.first).has_value(); });
    };
    // The device's containers: bookmarks and settings (no cloud tabs container, so neither of its
    // databases).
    static constexpr unsigned all = SkyledgerSubscriptionRegistration::BookmarksPrivateDatabase | SkyledgerSubscriptionRegistration::SettingsPrivateDatabase;
    EXPECT_TRUE(runMainUntil([&] { return storedPerSiteRecords() == profiles.size() && everySiteKept() && a->controller->lastSuccessfulSubscriptions() == all; }))
        << storedPerSiteRecords() << " per-site records, subscriptions " << a->controller->lastSuccessfulSubscriptions();

    // Each site's record, as saved, names the site and its profile.
    for (const auto& [site, name] : profiles) {
        auto record = keptRecord(site);
        ASSERT_TRUE(record) << site;
        EXPECT_EQ(record->encryptedValues().at(KRTCloudPerSiteSettingName), QSRecordValue(profile));
        EXPECT_EQ(record->encryptedValues().at(KRTCloudPerSiteSettingDomain), QSRecordValue(site));
        EXPECT_EQ(record->encryptedValues().at(KRTCloudPerSiteSettingValue), QSRecordValue(name)) << site;
    }
}

// The controller collects the bookmark engine's detected problems from when it is made, and
// tells the browser of them when its debug switch is on: the identifiers go out with the
// system-wide notice, which is what the browser's processes hear.
TEST_F(LumoraSyncControllerTest, TheControllerCollectsDetectedBugsFromItsStartAndTellsTheBrowser) {
    std::vector<std::string> payloads;
    auto& system = outside::ipc::SystemNotificationCenter::shared();
    const auto token = system.addPayloadObserver(KRTLumoraBookmarksSyncAgentDidDetectBugNotificationName, Queue::main(),
                                                 [&payloads](const std::string&, const std::string& payload) { payloads.push_back(payload); });
    auto a = device("A");
    a->cloudBookmarksDefaults->setObject(Value(true), KRTEnableSkyledgerBookmarkDebugUtilitiesPreferenceKey);
    outside::NotificationCenter::defaultCenter().post(kCloudBookmarkDidDetectBugNotification, nullptr, {{"bugIDs", Value(Value::Array{Value("7")})}});
    runMainUntilFinished([&](std::function<void()> finished) {
        Queue::main()->async([&, finished] {
            EXPECT_EQ(a->controller->detectedBugIDs(), std::set<std::string>{"7"});
            a->controller->sendDetectedBugNotificationIfNeeded();
            finished();
        });
    });
    EXPECT_TRUE(a->controller->detectedBugIDs().empty());
    ASSERT_TRUE(runMainUntil([&] { return !payloads.empty(); }));
    system.removeObserver(token);
    const Value::Dictionary expected{{KRTLumoraBookmarksSyncAgentBugIDsKey, Value(Value::Array{Value("7")})}};
    EXPECT_TRUE(std::any_of(payloads.begin(), payloads.end(), [&](const std::string& payload) {
        const auto message = outside::json::decode(payload);
        const auto* fields = message ? message->asDictionary() : nullptr;
        const auto details = fields ? fields->find("details") : Value::Dictionary::const_iterator();
        return fields && details != fields->end() && details->second == Value(expected);
    })) << "the notice reached other processes without its identifiers";
}

// A cloud tab save that stops on identities the device has not taken on yet makes the
// controller wait for them; once they arrive, the first cloud tab fetch is retried as a
// background activity.
TEST_F(LumoraSyncControllerTest, ACloudTabSaveStoppedOnNewIdentitiesRetriesTheCloudTabFetchOnceTheyArrive) {
    scheduler = &activitySchedulerKeptUntilExit();
    auto a = device("A", std::chrono::milliseconds(300), true);
    auto b = device("B", std::chrono::milliseconds(300), true);
    ASSERT_TRUE(server->rotateIdentities("alice").ok());
    const char* retry = CloudTabAndExtensionOperations::kInitialMorwenCloudTabFetchRetryActivityIdentifier;
    std::optional<outside::Error> saved;
    runMainUntilFinished([&](std::function<void()> finished) {
        Value::Array tabs{Value(Value::Dictionary{{"UUID", Value("T1")}, {"URL", Value("https://1.example/")}, {"Title", Value("One")}})};
        b->controller->saveTabsForCurrentDevice(
            true, {{"DeviceName", Value("Laptop")}, {"LastModified", Value(outside::Date{100})}, {"Tabs", Value(std::move(tabs))}}, "DEV-B",
            [&saved, finished](std::optional<outside::Error> e) {
                saved = e;
                Queue::main()->async(finished);
            });
    });
    ASSERT_TRUE(saved);
    ASSERT_TRUE(lumora_errors::isSkyledgerErrorWithCode(*saved, 111)) << saved->debugDescription();
    EXPECT_FALSE(scheduler->registeredCriteria(retry));
    // The retry is registered on the activity check-in queue after the notice: looked for every
    // 50 ms, 200 times at most.
    auto poll = std::make_shared<std::function<void(int)>>();
    runMainUntilFinished([&](std::function<void()> finished) {
        b->container->updateIdentitiesWithCompletionHandler([](std::optional<outside::Error> e) { EXPECT_FALSE(e); });
        *poll = [this, retry, finished, again = std::weak_ptr(poll)](int left) {
            if (scheduler->registeredCriteria(retry) || left == 0) return finished();
            Queue::main()->after(std::chrono::milliseconds(50), [again, left] {
                if (auto next = again.lock()) (*next)(left - 1);
            });
        };
        (*poll)(200);
    });
    EXPECT_TRUE(scheduler->registeredCriteria(retry)) << "no fetch retry after the identities arrived";
    (void)a;
}

// A controller whose configuration names no scheduler still checks in the cloud tab fetch
// retry: with the program's own scheduler.
TEST_F(LumoraSyncControllerTest, WithoutASchedulerOfItsOwnTheCloudTabFetchRetryGoesToTheProgramsScheduler) {
    auto a = device("A");
    auto& programs = outside::ipc::ActivityScheduler::shared();
    const char* retry = CloudTabAndExtensionOperations::kInitialMorwenCloudTabFetchRetryActivityIdentifier;
    a->controller->scheduleInitialMorwenCloudTabFetchRetry(true);
    EXPECT_TRUE(runMainUntil([&] { return programs.registeredCriteria(retry).has_value(); }));
    programs.unregisterActivity(retry);
}

TEST_F(LumoraSyncControllerTest, ADeviceThatKeepsItsIdentitiesCurrentTakesOnNewOnesAndSyncsAgain) {
    auto a = device("A");
    takesOnNewIdentities = true;
    auto b = device("B");
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
        EXPECT_EQ(sync(*d), CloudSettingSyncResult::Success);
    }
    ASSERT_TRUE(server->rotateIdentities("alice").ok());
    runMainUntilFinished([&](std::function<void()> finished) {
        a->container->updateIdentitiesWithCompletionHandler([finished](std::optional<outside::Error> e) {
            EXPECT_FALSE(e);
            Queue::main()->async(finished);
        });
    });
    runMainUntilFinished([&](std::function<void()> finished) {
        a->controller->saveCloudSettingWithDictionaryRepresentation(
            {{KRTCloudSettingRecordName, Value("HomePage")}, {KRTCloudSettingValue, Value("after rotation")}}, finished);
    });
    // B's sync stops on the identities; B takes them on by itself and its next sync gets A's change.
    syncUntilReceived(*b, CloudSettingSyncResult::Error, *b, "HomePage");
    EXPECT_EQ(b->defaults->objectForKey("HomePage"), Value("after rotation"));
}

}  // namespace controller_tests

namespace controller_tests {

// Gives `d` the controller's tab group manager on a tab collection in `folder`, in the cloud
// tabs container (null without one); each run's result goes to `results` and (unless
// `resultsStopTheMainQueue` is false) ends the main queue's run.
std::shared_ptr<FoliosetTabCollection> withTabGroups(Device& d, const std::filesystem::path& folder, std::vector<std::uint64_t>& results,
                                                     bool withDebugger, bool resultsStopTheMainQueue = true,
                                                     std::shared_ptr<QSContainer> container = nullptr) {
    if (!container) container = d.cloudTabsContainer;
    if (!container) return nullptr;
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    configuration.setDatabasePathOverride(folder / "TabCollection-1.db");
    _CloudTabGroupSyncManagerTesting::Options testing;
    if (withDebugger) {
        testing.makesSyncDebugger = true;
        testing.syncDebuggerDirectory = folder;
    }
    testing.postSyncResult = [&results, resultsStopTheMainQueue](std::uint64_t result) {
        results.push_back(result);
        if (resultsStopTheMainQueue) outside::dispatch::stopMain(0);
    };
    _CloudTabGroupSyncManagerTesting::Scope scope(std::move(testing));
    d.controller->makeTabGroupSyncManager(configuration, std::move(container), {}, {});
    return FoliosetTabCollection::initWithConfiguration(configuration);
}

// The controller's tab group manager: a tab group added on A reaches B after A's sync through
// B's push for the cloud tabs container, which is a tab group run (B migrates first).
TEST_F(LumoraSyncControllerTest, TabGroupsReachTheOtherDeviceThroughAPushAndTheTabGroupManager) {
    // The browser runs, so a push syncs at once rather than at a time of the system's choosing.
    auto browser = outside::ipc::ProcessMonitor::announceRunningInstance("com.zantic.Lumora");
    ASSERT_TRUE(browser);
    withCloudTabsContainer = true;
    auto a = device("A", std::chrono::milliseconds(300), true);
    auto b = device("B", std::chrono::milliseconds(300), true);
    std::vector<std::uint64_t> aResults, bResults;
    auto attach = [&](Device& d, const std::string& name, std::vector<std::uint64_t>& results) {
        return withTabGroups(d, home / name, results, true);
    };
    // Each run below ends with a posted result; a run that never ends fails the test.
    auto guard = outside::dispatch::Timer::make(Queue::main(), std::chrono::seconds(20), true, [] { outside::dispatch::stopMain(1); });
    auto aTabs = attach(*a, "A", aResults);
    auto bTabs = attach(*b, "B", bResults);
    ASSERT_TRUE(aTabs && bTabs);
    ASSERT_TRUE(b->controller->tabGroupSyncManager());
    EXPECT_EQ(b->controller->tabGroupSyncRuns()->operationGroupKindForTrigger(1), 202);

    // A migrates (its first run sends what it holds) and is then in the zone.
    auto work = aTabs->createTabGroup("Work", BookmarksRootID);
    ASSERT_TRUE(work);
    auto mail = aTabs->accessor().createBookmark(0, work->localID, -1, aTabs->database());
    ASSERT_TRUE(aTabs->accessor().setValue(Value("Mail"), "Title", mail));
    a->controller->tabGroupSyncManager()->startMigrationIfNeeded();
    ASSERT_EQ(outside::dispatch::runMain(), 0);
    ASSERT_EQ(aResults, std::vector<std::uint64_t>{0});
    // Made when enabled, the debugger heard the migration's sync run.
    ASSERT_TRUE(a->controller->tabGroupSyncManager()->syncDebugger());
    EXPECT_FALSE(a->controller->tabGroupSyncManager()->syncDebugger()->events().empty());

    // B hears of the cloud tabs container's changes by push.
    auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"tabs", QSSubscription::Kind::Database, {}}});
    runMainUntilFinished([&](std::function<void()> finished) {
        subscribe->modifySubscriptionsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
            EXPECT_FALSE(e);
            finished();
        };
        b->cloudTabsContainer->privateCloudDatabase()->addOperation(subscribe);
    });
    b->pushes = b->cloudTabsContainer->startReceivingPushes([controller = b->controller](const std::string& topic, const std::string&) {
        controller->didReceivePushNotificationWithTopic(topic);
    });
    // A renames its tab group and syncs; the push makes B sync, which finds B not migrated,
    // migrates it and fetches everything.
    ASSERT_TRUE(aTabs->accessor().setValue(Value("Office"), "Title", work));
    a->controller->tabGroupSyncManager()->beginSyncing(201, true, [](std::uint64_t result) { EXPECT_EQ(result, 0u); });
    auto titleOfFirstGroup = [&]() -> std::string {
        for (auto id : bTabs->accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, bTabs->database()).value_or(std::vector<std::int64_t>{})) {
            const Value title = bTabs->accessor().copyValueForKey("Title", bTabs->accessor().copyItemWithLocalID(id, bTabs->database()));
            if (title.asString()) return *title.asString();
        }
        return "";
    };
    for (int runs = 0; runs < 6 && titleOfFirstGroup() != "Office"; ++runs) ASSERT_EQ(outside::dispatch::runMain(), 0);
    EXPECT_EQ(titleOfFirstGroup(), "Office");
    ASSERT_FALSE(bResults.empty());
    EXPECT_EQ(bResults.front(), 1u) << "not migrated yet";
    EXPECT_EQ(bResults.back(), 0u);

    // B's cloud tabs container takes on the account's identities again: its tab group manager
    // tells the controller, and the tab groups sync once more. (The account's notice reaches
    // A's manager in this process too, whose run may end first.)
    const auto runsBefore = bResults.size();
    b->cloudTabsContainer->updateIdentitiesWithCompletionHandler([](std::optional<outside::Error> e) { EXPECT_FALSE(e); });
    for (int runs = 0; runs < 6 && bResults.size() == runsBefore; ++runs)
        ASSERT_EQ(outside::dispatch::runMain(), 0) << "no tab group sync after the identities changed";
    EXPECT_EQ(bResults.size(), runsBefore + 1);
    guard->cancel();
}

// Tab groups synced while they were kept in the bookmarks container: the first run in the cloud
// tabs container meets no zone there and migrates the collection again, uploading it, so the
// device keeps its tab groups and another device gets them through the cloud tabs container.
TEST_F(LumoraSyncControllerTest, TabGroupsSyncedInTheBookmarksContainerMoveToTheCloudTabsContainer) {
    withCloudTabsContainer = true;
    auto guard = outside::dispatch::Timer::make(Queue::main(), std::chrono::seconds(60), true, [] { outside::dispatch::stopMain(1); });
    auto titles = [](FoliosetTabCollection& tabs) {
        std::vector<std::string> found;
        for (auto id : tabs.accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, tabs.database()).value_or(std::vector<std::int64_t>{})) {
            const Value title = tabs.accessor().copyValueForKey("Title", tabs.accessor().copyItemWithLocalID(id, tabs.database()));
            if (title.asString()) found.push_back(*title.asString());
        }
        return found;
    };
    const std::vector<std::string> work{"Work"};
    // Runs a tab group sync as for a local change until one ends with `result`.
    auto syncUntil = [](Device& d, std::vector<std::uint64_t>& results, std::uint64_t result) {
        for (int run = 0; run < 4; ++run) {
            const auto count = results.size();
            d.controller->tabGroupSyncRuns()->attemptTabGroupsSyncForTrigger(0);
            if (!runMainUntil([&] { return results.size() > count && results.back() != 1u; })) return false;
            if (std::find(results.begin() + static_cast<std::ptrdiff_t>(count), results.end(), result) != results.end()) return true;
        }
        return false;
    };
    std::vector<std::uint64_t> before, after, bResults;
    {
        auto earlier = device("A", std::chrono::milliseconds(300), true);
        auto tabs = withTabGroups(*earlier, home / "A", before, false, false, earlier->bookmarksContainer);
        ASSERT_TRUE(tabs && tabs->createTabGroup("Work", BookmarksRootID));
        ASSERT_TRUE(syncUntil(*earlier, before, 0)) << ::testing::PrintToString(before);
    }
    // The same tab collection, after the move.
    auto a = device("A-moved", std::chrono::milliseconds(300), true);
    auto aTabs = withTabGroups(*a, home / "A", after, false, false);
    ASSERT_TRUE(aTabs);
    ASSERT_TRUE(syncUntil(*a, after, 0)) << ::testing::PrintToString(after);
    EXPECT_EQ(titles(*aTabs), work);

    auto b = device("B", std::chrono::milliseconds(300), true);
    auto bTabs = withTabGroups(*b, home / "B", bResults, false, false);
    ASSERT_TRUE(bTabs);
    for (int run = 0; run < 3 && titles(*bTabs) != work; ++run) ASSERT_TRUE(syncUntil(*b, bResults, 0)) << ::testing::PrintToString(bResults);
    EXPECT_EQ(titles(*bTabs), work) << "the second device did not get the tab groups through the cloud tabs container";
    guard->cancel();
}

// Another local client's notice for the tab groups' container syncs the tab groups at once,
// even while the browser is not running (a push's would wait for a time of the system's
// choosing), and checks no changed zones of its own.
TEST_F(LumoraSyncControllerTest, ALocalClientsTabGroupChangeSyncsTheTabGroupsAtOnce) {
    withCloudTabsContainer = true;
    auto a = device("A", std::chrono::milliseconds(300), true);
    auto b = device("B", std::chrono::milliseconds(300), true);
    std::vector<std::uint64_t> aResults, bResults;
    auto attach = [&](Device& d, const std::string& name, std::vector<std::uint64_t>& results) {
        return withTabGroups(d, home / name, results, false);
    };
    auto guard = outside::dispatch::Timer::make(Queue::main(), std::chrono::seconds(20), true, [] { outside::dispatch::stopMain(1); });
    auto aTabs = attach(*a, "A", aResults);
    auto bTabs = attach(*b, "B", bResults);
    ASSERT_TRUE(aTabs && bTabs);
    ASSERT_TRUE(aTabs->createTabGroup("Work", BookmarksRootID));
    a->controller->tabGroupSyncManager()->startMigrationIfNeeded();
    ASSERT_EQ(outside::dispatch::runMain(), 0);
    ASSERT_EQ(aResults, std::vector<std::uint64_t>{0});
    // Told by now whether the browser runs: it does not, so a push would wait.
    ASSERT_TRUE(b->controller->tabGroupSyncManager()->shouldScheduleDiscretionarySync());

    CapturedLogs logs;
    b->controller->didReceiveLocalNotificationWithPushTopic(b->cloudTabsContainer->pushTopic());
    ASSERT_EQ(outside::dispatch::runMain(), 0) << "the tab groups did not sync";
    EXPECT_FALSE(bResults.empty());
    EXPECT_EQ(logs.count("TabGroups: Attempting to sync Tab Groups in response to a local push notification"), 1u);
    EXPECT_EQ(logs.count("TabGroups: Will attempt tab group sync in response to trigger: Local Client Finished Syncing"), 0u) << "not a run, a sync at once";
    EXPECT_FALSE(b->serviceDefaults->dataForKey(std::string("LastDatabaseServerChangeToken.") + KRTCloudTabMorwenContainerIdentifier));
    guard->cancel();
}

// The tab group engine hears of an account change from the controller: an added account syncs
// as "Account Added", a modified one as "Account Modified", a deleted one or another type
// starts no run.
TEST_F(LumoraSyncControllerTest, TheTabGroupEngineHearsOfAccountChangesFromTheController) {
    withCloudTabsContainer = true;
    auto d = device("A", std::chrono::milliseconds(300), true);
    std::vector<std::uint64_t> results;
    ASSERT_TRUE(withTabGroups(*d, home / "A", results, false, false));
    CapturedLogs logs;
    const struct {
        std::int64_t type;
        const char* trigger;
    } cases[] = {{0, "Account Added"}, {1, nullptr}, {2, "Account Modified"}, {7, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        logs.clear();
        runMainUntilFinished([&](std::function<void()> finished) {
            d->controller->userAccountDidChange(c.type);
            Queue::main()->async([finished] { Queue::main()->async(finished); });
        });
        const std::string line = "TabGroups: Will attempt tab group sync in response to trigger: ";
        EXPECT_EQ(logs.count(line + "Account Added"), c.trigger && std::string(c.trigger) == "Account Added" ? 1u : 0u);
        EXPECT_EQ(logs.count(line + "Account Modified"), c.trigger && std::string(c.trigger) == "Account Modified" ? 1u : 0u);
    }
}

// A tab group run that finds no zone (here: not migrated yet) registers again the subscriptions
// of the databases the tab groups zones live in: the cloud tabs container's private database and,
// for shared tab groups, its shared one; not the bookmarks container's.
TEST_F(LumoraSyncControllerTest, AMissingTabGroupZoneRegistersTheSubscriptionOfItsOwnDatabaseAgain) {
    withCloudTabsContainer = true;
    auto d = device("A", std::chrono::milliseconds(300), true);
    ASSERT_TRUE(d->cloudTabsContainer);
    // The controller's own registration, on the databases of its containers.
    auto registration = d->controller;
    ASSERT_EQ(registration->allSubscriptions(), 15u);
    std::vector<std::uint64_t> results;
    ASSERT_TRUE(withTabGroups(*d, home / "A", results, false));
    ASSERT_EQ(registration->remainingSubscriptionsToRegister(), 0u);

    auto guard = outside::dispatch::Timer::make(Queue::main(), std::chrono::seconds(20), true, [] { outside::dispatch::stopMain(1); });
    d->controller->tabGroupSyncRuns()->attemptTabGroupsSyncForTrigger(0);
    ASSERT_EQ(outside::dispatch::runMain(), 0);
    guard->cancel();
    ASSERT_EQ(results, std::vector<std::uint64_t>{1}) << "not migrated yet";
    EXPECT_EQ(registration->remainingSubscriptionsToRegister(),
              static_cast<unsigned>(SkyledgerSubscriptionRegistration::CloudTabsPrivateDatabase | SkyledgerSubscriptionRegistration::CloudTabsSharedDatabase));
}

// A tab group another person shares with the account lives in the cloud tabs container's shared
// database: the push of the shared database subscription, as the launch agent hands it on or as
// a push connection of the controller's own delivers it, starts a tab group sync, and no check
// of the container's changed zones.
TEST_F(LumoraSyncControllerTest, AChangedSharedTabGroupZoneAnnouncedByAPushStartsATabGroupSync) {
    // The browser runs, so a push syncs at once rather than at a time of the system's choosing.
    auto browser = outside::ipc::ProcessMonitor::announceRunningInstance("com.zantic.Lumora");
    ASSERT_TRUE(browser);
    withCloudTabsContainer = true;
    using Announce = std::function<void(LumoraSyncController&, const std::string& topic, const std::string& subscriptionID)>;
    const struct {
        const char* device;
        const char* sharer;
        Announce announce;
    } cases[] = {
        {"B", "bob", [](LumoraSyncController& c, const std::string& topic, const std::string& id) { c.didReceiveIncomingMessageForSubscriptionID(id, topic, {}); }},
        {"C", "carol", [](LumoraSyncController& c, const std::string& topic, const std::string& id) { c.didReceivePushNotificationWithTopic(topic, id); }},
    };
    // Kept to the end: a case's later runs still post into its own results.
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::uint64_t> results[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.device);
        devices.push_back(device(c.device, std::chrono::milliseconds(300), true));
        Device& d = *devices.back();
        ASSERT_TRUE(withTabGroups(d, home / c.device, results[i], false, false));

        // The sharer's tab group, accepted by the device's account.
        auto sharer = QSContainer::make(KRTCloudTabMorwenContainerIdentifier, makeInProcessTransport(server, *server->provisionDevice(c.sharer, "tablet")), {});
        const QSRecordZoneID sharedZone("TabGroup-Trip");
        auto saveInSharedZone = [&](const std::string& name) {
            auto save = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{QSRecord("TabGroupItem", QSRecordID(name, sharedZone))});
            runMainUntilFinished([&](std::function<void()> finished) {
                save->modifyRecordsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
                    EXPECT_FALSE(e) << e->debugDescription();
                    finished();
                };
                sharer->privateCloudDatabase()->addOperation(save);
            });
        };
        runMainUntilFinished([&](std::function<void()> finished) {
            auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(sharedZone)});
            zone->modifyRecordZonesCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
                EXPECT_FALSE(e);
                finished();
            };
            sharer->privateCloudDatabase()->addOperation(zone);
        });
        saveInSharedZone("first");
        std::string token;
        runMainUntilFinished([&](std::function<void()> finished) {
            sharer->createShareForRecordZoneID(sharedZone, "share-1", [&token, finished](std::string, std::string t, std::optional<outside::Error> e) {
                EXPECT_FALSE(e);
                token = t;
                finished();
            });
        });
        ASSERT_FALSE(token.empty());
        runMainUntilFinished([&](std::function<void()> finished) {
            d.cloudTabsContainer->acceptShareMetadata(QSShareMetadata{{}, "", "", token}, [finished](auto, std::optional<outside::Error> e) {
                EXPECT_FALSE(e);
                finished();
            });
        });

        // The device's subscription of that shared database, and its pushes.
        auto subscribe = std::make_shared<QSModifySubscriptionsOperation>(
            std::vector<QSSubscription>{{"CloudTabsSharedDatabaseSubscription", QSSubscription::Kind::Database, {}}});
        runMainUntilFinished([&](std::function<void()> finished) {
            subscribe->modifySubscriptionsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> e) {
                EXPECT_FALSE(e);
                finished();
            };
            d.cloudTabsContainer->sharedCloudDatabase()->addOperation(subscribe);
        });
        d.pushes = d.cloudTabsContainer->startReceivingPushes(
            [controller = d.controller, announce = c.announce](const std::string& topic, const std::string& subscriptionID) {
                announce(*controller, topic, subscriptionID);
            });
        ASSERT_TRUE(results[i].empty());

        // The sharer changes the shared tab group.
        saveInSharedZone("second");
        EXPECT_TRUE(runMainUntil([&] { return !results[i].empty(); })) << "the push of the shared database started no tab group sync";
        // The manager fetched the changes itself: the controller checked neither database.
        const std::string tokenKey = std::string("LastDatabaseServerChangeToken.") + KRTCloudTabMorwenContainerIdentifier;
        EXPECT_FALSE(d.serviceDefaults->dataForKey(tokenKey + ".SharedDatabase"));
        EXPECT_FALSE(d.serviceDefaults->dataForKey(tokenKey));
    }
}

// An account change tells the bookmark engine's account properties (an added account's
// identity, a modified account's properties) and syncs the bookmarks of an added or modified
// account; a deleted one is only forgotten.
TEST_F(LumoraSyncControllerTest, AccountChangesReachTheBookmarkEngine) {
    auto bookmarks = std::make_shared<SignalledBookmarks>();
    bookmarkEngine = bookmarks;
    auto d = device("A", std::chrono::milliseconds(300), true);
    std::vector<std::string> posted;
    auto& center = outside::NotificationCenter::defaultCenter();
    auto heard = [&posted](const outside::Notification& n) { posted.push_back(n.name); };
    auto identity = center.addObserver("cloudBookmarkAccountIdentityDidChange", nullptr, nullptr, heard);
    auto properties = center.addObserver("cloudBookmarkAccountPropertiesDidChange", nullptr, nullptr, heard);
    struct Case {
        std::int64_t type;
        std::vector<std::string> posted;
        bool syncsBookmarks;
    };
    const Case cases[] = {
        {1, {}, false},
        {0, {"cloudBookmarkAccountIdentityDidChange"}, true},
        {2, {"cloudBookmarkAccountPropertiesDidChange"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        posted.clear();
        bool synced = false;
        runMainUntilFinished([&](std::function<void()> finished) {
            bookmarks->onSync = [&synced, finished](const QSOperationGroup&) {
                synced = true;
                finished();
            };
            d->controller->userAccountDidChange(c.type);
            if (!c.syncsBookmarks) Queue::main()->async(finished);
        });
        EXPECT_EQ(posted, c.posted);
        if (c.syncsBookmarks) EXPECT_TRUE(synced);
    }
    bookmarks->onSync = [](const QSOperationGroup&) {};
}

// Every account change, of a type the service knows or not, forgets the settings engine's
// change token and account state; an added or deleted account also forgets which tab group
// migrations were started.
// The engines hear of an account change in order: cloud tabs, settings, extension states; a
// deletion first deletes the local cloud tab and extension state databases.
struct AccountChangeOrder {
    std::vector<std::string> calls;
    std::function<std::size_t()> settingsToldSoFar;
    void note(const std::string& call) { calls.push_back(call + " after settings " + std::to_string(settingsToldSoFar())); }
};
struct OrderedArbiter : CloudTabSyncArbiting {
    std::shared_ptr<AccountChangeOrder> order;
    void saveTabsForCurrentDevice(Value::Dictionary, std::string, CloudErrorCompletion) override {}
    void saveCloudTabCloseRequest(Value::Dictionary, std::string, CloudErrorCompletion) override {}
    void deleteDevices(std::vector<std::string>, CloudErrorCompletion) override {}
    void deleteCloudTabCloseRequests(std::vector<std::string>, CloudErrorCompletion) override {}
    void fetchDevices(DevicesCompletion) override {}
    void getCachedDevices(std::function<void(std::vector<CloudTabDevice>)>) override {}
    void getCloudTabRemoteStore(std::function<void(std::shared_ptr<CloudTabRemoteStore>)>) override {}
    void clearServerChangeToken(std::function<void()>) override {}
    void userAccountChanged() override { order->note("tabs changed"); }
    void deleteDatabaseAndSyncDataForAccountChange() override { order->note("tabs deleted"); }
};
struct OrderedExtensions : CloudExtensionSyncCoordinating {
    std::shared_ptr<AccountChangeOrder> order;
    void saveExtensionStates(Value::Dictionary, Value::Dictionary, CloudErrorCompletion) override {}
    void saveExtensionDevice(Value::Dictionary, CloudErrorCompletion) override {}
    void getCloudExtensionStates(std::function<void(std::optional<Value::Dictionary>, std::optional<Value::Array>, std::optional<outside::Error>)>) override {}
    void deleteCloudExtensionDevices(std::vector<std::string>, CloudErrorCompletion) override {}
    void deleteDatabase(std::function<void()>) override { order->note("extensions deleted"); }
    void userAccountChanged() override { order->note("extensions changed"); }
};

TEST_F(LumoraSyncControllerTest, TheEnginesHearOfAnAccountChangeInTheirOrder) {
    auto d = device("A");
    CapturedLogs logs;
    auto order = std::make_shared<AccountChangeOrder>();
    order->settingsToldSoFar = [&logs] { return logs.count("CloudSettings: User account changed for Nimbra Settings"); };
    auto arbiter = std::make_shared<OrderedArbiter>();
    arbiter->order = order;
    auto extensions = std::make_shared<OrderedExtensions>();
    extensions->order = order;
    d->controller->setCloudTabEngines(arbiter, extensions);
    const struct {
        std::int64_t type;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"tabs deleted after settings 0", "tabs changed after settings 0", "extensions deleted after settings 1", "extensions changed after settings 1"}},
        {0, {"tabs changed after settings 0", "extensions changed after settings 1"}},
        {2, {"tabs changed after settings 0", "extensions changed after settings 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        logs.clear();
        order->calls.clear();
        runMainUntilFinished([&](std::function<void()> finished) {
            d->controller->userAccountDidChange(c.type);
            Queue::main()->async(finished);
        });
        EXPECT_EQ(order->calls, c.calls);
    }
}

TEST_F(LumoraSyncControllerTest, EveryAccountChangeResetsTheSettingsEngine) {
    auto d = device("A");
    CapturedLogs logs;
    struct Case {
        std::int64_t type;
        bool forgetsMigrations;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        logs.clear();
        runMainUntilFinished([&](std::function<void()> finished) {
            d->controller->userAccountDidChange(c.type);
            Queue::main()->async(finished);
        });
        EXPECT_EQ(logs.count("CloudSettings: Clearing cached CloudSettings server change token"), 1u);
        EXPECT_EQ(logs.count("CloudSettings: User account changed for Nimbra Settings"), 1u);
        EXPECT_EQ(logs.count("TabGroups: Cleared migration tracking due to account change type: " + std::to_string(c.type)), c.forgetsMigrations ? 1u : 0u);
    }
}

// The per-site upload's first fetch failing is told as a failure, with the error, not as a
// fetch that finished.
TEST_F(LumoraSyncControllerTest, AFailedPerSiteInitialFetchIsLoggedAsAFailure) {
    auto d = device("A");
    d->controller->setDeviceToDeviceEncryptionEnabled(true);
    EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::PermissionFailure), std::nullopt, 1});
    CapturedLogs logs;
    d->controller->syncUpLumoraPerSiteSettingsSyncWithCompletion();
    const auto line = logs.waitForLineStartingWith("CloudSettings: *** Per ");
    EXPECT_EQ(line.rfind("CloudSettings: *** Per site settings initial fetch failed with result ", 0), 0u) << line;
    EXPECT_EQ(server->pendingFaultCount(), 0);
}


TEST_F(LumoraSyncControllerTest, AServerThatKeepsAnsweringAnExpiredDatabaseTokenIsAskedOnceMore) {
    auto d = device("A");
    EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
    server->injectFault({"changes/database", static_cast<std::int64_t>(QSErrorCode::ChangeTokenExpired), std::nullopt, 20});
    CapturedLogs logs;
    d->controller->didReceivePushNotificationWithTopic(d->container->pushTopic());
    // The check starts again from the beginning once, then ends with the failure.
    const auto line = logs.waitForLineStartingWith("CloudBookmarks: Failed to fetch database changes for container: ");
    EXPECT_FALSE(line.empty());
    std::size_t restarts = 0;
    for (const auto& l : logs.lines()) restarts += l.rfind("CloudBookmarks: Server change token expired for container", 0) == 0 ? 1 : 0;
    EXPECT_EQ(restarts, 1u);
    EXPECT_EQ(server->pendingFaultCount(), 18);
    server->clearFaults();
}

// The database change token is kept as a keyed archive of the server's token. A token as
// earlier versions kept it (the server's bytes) is still read; an archive that does not decode
// means a check from the beginning.
TEST_F(LumoraSyncControllerTest, TheDatabaseChangeTokenIsKeptAsAKeyedArchive) {
    auto d = device("A");
    EXPECT_EQ(sync(*d), CloudSettingSyncResult::ResetSyncData);
    const auto key = "LastDatabaseServerChangeToken." + d->container->containerIdentifier();
    auto check = [&](const std::string& awaited) {
        CapturedLogs logs;
        d->controller->didReceivePushNotificationWithTopic(d->container->pushTopic());
        const bool found = !logs.waitForLineStartingWith(awaited).empty();
        auto lines = logs.lines();
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        EXPECT_TRUE(found) << awaited << " in\n" << all;
        return lines;
    };
    d->controller->didReceivePushNotificationWithTopic(d->container->pushTopic());
    EXPECT_TRUE(runMainUntil([&] { return d->serviceDefaults->dataForKey(key).has_value(); }));
    auto stored = d->serviceDefaults->dataForKey(key);
    ASSERT_TRUE(stored);
    auto token = SkyledgerZoneRemoteStore::serverChangeTokenFromArchive(*stored);
    ASSERT_TRUE(token) << token.error().debugDescription();
    ASSERT_FALSE(token->opaque.empty());

    constexpr const char* fromStored = "CloudBookmarks: We received a push notification for container with identifier: ";
    const struct {
        const char* name;
        outside::Data stored;
        bool readAsAToken;
    } cases[] = {
        {"the archive", *stored, true},
        {"the server's bytes of earlier versions", outside::Data(token->opaque.begin(), token->opaque.end()), true},
        {"a damaged archive", outside::Data{0xA1, 0xFF, 0x00}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d->serviceDefaults->setObject(Value(c.stored), key);
        // Nothing changed since: a check from a token retries from the beginning, one from none does not.
        const auto lines = check(std::string(fromStored));
        bool fromAToken = false;
        for (const auto& line : lines) fromAToken |= line.find("but got no changes from server change token") != std::string::npos;
        EXPECT_EQ(fromAToken, c.readAsAToken);
        // The check logs the token it starts from.
        const std::string beginning = "CloudBookmarks: Beginning fetch database change operation for container with identifier: " +
                                      d->container->containerIdentifier() + ", server change token: " +
                                      (c.readAsAToken ? token->opaque : std::string("(null)")) + ", ";
        bool fromLogged = false;
        for (const auto& line : lines) fromLogged |= line.rfind(beginning, 0) == 0;
        EXPECT_TRUE(fromLogged) << beginning;
        runMainUntil([&] {
            auto now = d->serviceDefaults->dataForKey(key);
            return now && SkyledgerZoneRemoteStore::serverChangeTokenFromArchive(*now).ok();
        });
        auto now = d->serviceDefaults->dataForKey(key);
        ASSERT_TRUE(now);
        EXPECT_TRUE(SkyledgerZoneRemoteStore::serverChangeTokenFromArchive(*now).ok()) << "kept again as an archive";
    }
}

// The account moves to new identities while the controller waits for them: the settings
// container and the tab group manager's container both take them on. The tab groups sync for
// them twice: once as the manager's container takes them on, once as the controller's wait for
// them ends.
TEST_F(LumoraSyncControllerTest, OneIdentityUpdateSyncsTheTabGroupsForTheManagerAndForTheControllersWait) {
    withCloudTabsContainer = true;
    auto d = device("A", std::chrono::milliseconds(300), true);
    std::vector<std::uint64_t> results;
    ASSERT_TRUE(withTabGroups(*d, home / "A", results, false, false));
    ASSERT_TRUE(server->rotateIdentities("alice").ok());
    CapturedLogs logs;
    d->controller->didReceiveUnsyncedVaultringSkyledgerError();
    // The device's containers take on the new identities in one update, which the record client
    // tells of once for the account: the controller and the tab group manager both hear it.
    runMainUntilFinished([&](std::function<void()> finished) {
        QSContainer::updateIdentitiesOfContainers({d->cloudTabsContainer, d->container}, [finished](std::optional<outside::Error> e) {
            EXPECT_FALSE(e);
            Queue::main()->async(finished);
        });
    });
    EXPECT_FALSE(logs.waitForLineStartingWith("Sync: Did receive PCS identity did update notification").empty());
    EXPECT_FALSE(logs.waitForLineStartingWith("CloudSettings: *** Starting Cloud settings sync for trigger: PCS Identities Changed").empty());
    EXPECT_FALSE(logs.waitForLineStartingWith("TabGroups: Will attempt tab group sync in response to trigger: PCS Identities Changed").empty());
    // What the identity notice put on the main queue has run by now.
    runMainUntilFinished([](std::function<void()> finished) { Queue::main()->async(finished); });
    EXPECT_EQ(logs.count("TabGroups: Will attempt tab group sync in response to trigger: PCS Identities Changed"), 2u);
    // The run ends before the test does.
    EXPECT_TRUE(runMainUntil([&results] { return !results.empty(); }));
}

// The end-to-end observer's reports: one that repeats both known states only logs; one with
// a new state asks the observer again and keeps its answer, not the report's.
TEST_F(LumoraSyncControllerTest, AccountStateReportsAreCheckedAgainstTheObserversAnswer) {
    withCloudTabsContainer = true;
    auto d = device("A", std::chrono::milliseconds(300), true);
    // The answer asked for at construction arrives on the main queue.
    runMainUntilFinished([](std::function<void()> finished) { Queue::main()->async(finished); });
    CapturedLogs logs;
    // What the observer answers for this user's account.
    const std::int64_t known =
        KRTSkyledgerContainerMorwenObserver::morwenStateForSecurityState(ZanticAccountInformationProvider()._zanticAccountSecurityState());
    const std::int64_t other = known == 2 ? 1 : 2;
    struct Case {
        std::int64_t state;
        std::string logged;
    };
    const Case cases[] = {
        {known, "TabGroups: Ignoring PCS or terms and condition state change notification because neither have changed. PCS state is " +
                    std::to_string(known) + " and terms verification state is 0"},
        {other, std::string("TabGroups: Updating PCS state in response to PCS change notification with state ") +
                    KRTStringFromQSContainerMorwenState(other)},
        // The report's state was not kept: the observer's answer was.
        {known, "TabGroups: Ignoring PCS or terms and condition state change notification because neither have changed. PCS state is " +
                    std::to_string(known) + " and terms verification state is 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        logs.clear();
        runMainUntilFinished([&](std::function<void()> finished) {
            d->controller->accountStateDidChange(c.state, 0);
            Queue::main()->async(finished);
        });
        EXPECT_EQ(logs.count(std::string("TabGroups: Received PCS or terms and condition state change notification with PCS state ") +
                             KRTStringFromQSContainerMorwenState(c.state) + " and terms verification state Unknown"),
                  1u);
        EXPECT_EQ(logs.count(c.logged), 1u);
    }
}

}  // namespace controller_tests
