#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "Keystile/CredentialUpdates/HZCredentialUpdater.h"
#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"
#include "Keystile/CredentialUpdates/Tests/CredentialUpdateTesting.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManagerProtocol.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::Data;

namespace {

class SilentNotifications : public KRTTallykeepNotificationManagerProtocol {
public:
    void schedulePasskeyUpdatedNotificationForApp(const std::string&, const std::string&, const std::string&, const Data&, bool, Done d) override {
        ++count;
        d();
    }
    void schedulePasskeyMovedToRecentlyDeletedNotificationForApp(const std::string&, const std::string&, const std::string&, const Data&, bool,
                                                                 Done d) override {
        ++count;
        d();
    }
    void schedulePasswordMovedToRecentlyDeletedNotificationForApp(const std::string&, const std::string&, const std::string&, bool, Done d) override {
        ++count;
        d();
    }
    std::atomic<int> count{0};
};

// Counts the reports handed on to provider extensions.
class CountingExtensions : public _HZCredentialProviderExtensionManaging {
public:
    void extensionsSupportingCredentialUpdateWithCompletionHandler(std::function<void(std::vector<outside::desktop::ExtensionPtr>)> c) override {
        c({});
    }
    void reportPublicKeyCredentialUpdateWithRelyingParty(const std::string&, const Data&, const std::string&, Done d) override { hand(d); }
    void reportUnknownPublicKeyCredentialWithRelyingParty(const std::string&, const Data&, Done d) override { hand(d); }
    void reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string&, const Data&, const std::vector<Data>&, Done d) override { hand(d); }
    void reportUnusedPasswordCredentialWithDomain(const std::string&, const std::string&, Done d) override { hand(d); }
    void hand(const Done& d) {
        ++reports;
        d();
    }
    std::atomic<int> reports{0};
};

// An agent that, on the first unused-password report, asks the reporting app back with the same
// report and answers the app's report at once.
class CallingBackAgent : public outside::ipc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on(std::string(HZCredentialUpdateSelector::unusedPasswordCredential), [this](outside::ipc::Invocation& i) {
            if (reports++ == 0) {
                i.connection->remoteObjectProxyWithErrorHandler([this](const outside::Error&) { calledBack = kRefused; })
                    .call(std::string(HZCredentialUpdateSelector::unusedPasswordCredential), i.arguments,
                          [this](outside::Value::Array reply) { calledBack = !reply.empty() && reply.front().isNull() ? kAnswered : kRefused; });
            }
            i.reply({outside::Value()});
        });
        connection->setExportedInterface(_HZAgentCredentialUpdateListenerInterface());
        connection->setRemoteObjectInterface(_HZAgentCredentialUpdateListenerInterface());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
    std::atomic<int> reports{0};
    static constexpr int kAnswered = 1, kRefused = 2;
    std::atomic<int> calledBack{0};  // how the call back ended; 0 while it has not
};

class CredentialUpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        serviceName = "com.zantic.test.CredentialUpdate" + std::to_string(::getpid());
        KRTSavedAccountStore::Options options;
        options.directory = dir.path() / "vaultring";
        options.externalChangePollInterval = outside::dispatch::Duration::zero();
        store = *KRTSavedAccountStore::makeWithOptions(options);
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            std::lock_guard guard(mutex);
            logged.push_back(r.message);
        });
        std::filesystem::create_directories(dir.path() / "apps");
        std::ofstream(dir.path() / "apps" / "notes") << "";
        std::ofstream(dir.path() / "apps" / "notes.json")
            << R"({"bundleIdentifier": "com.example.Notes", "teamIdentifier": "TEAM000001", "localizedName": "Notes", "executable": "notes",
                   "associatedDomains": ["webcredentials:example.com", {"service": "webcredentials", "domain": "pending.example", "approved": false}]})";
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));
        startListener();
    }
    void TearDown() override {
        outside::desktop::ApplicationRegistry::setShared(nullptr);
        outside::log::setSinkForTesting(nullptr);
        listener.reset();
        scheduler.runUntilRealtime([] { return false; }, 50ms);
    }
    void startListener() { listener = makeListener(); ASSERT_TRUE(_HZCredentialUpdateTesting::isListening(*listener)); }
    std::shared_ptr<_HZAgentCredentialUpdateListener> makeListener() {
        _HZCredentialUpdateTesting::Platform dependencies;
        dependencies.caller.entitlements = [this] {
            std::lock_guard guard(mutex);
            std::set<std::string> held;
            if (knownCaller) {
                for (const auto& [name, value] : entitlements) {
                    if (value == outside::Value(true)) held.insert(name);
                }
            }
            return held;
        };
        dependencies.caller.applicationIdentifier = [this]() -> std::optional<std::string> {
            std::lock_guard guard(mutex);
            if (!knownCaller) return std::nullopt;
            return "TEAM000001.com.example.Notes";
        };
        dependencies.notificationManager = [this] {
            std::lock_guard guard(mutex);
            return notifications;
        };
        dependencies.makePartialStore = [this](const std::string& key) {
            std::lock_guard guard(mutex);
            storeKeys.push_back(key);
            return store;
        };
        dependencies.makeExtensionNotificationManager = [this] { return extensions; };
        return _HZCredentialUpdateTesting::listener(serviceName, std::move(dependencies));
    }
    void entitle(std::initializer_list<std::pair<const std::string, outside::Value>> values) {
        std::lock_guard guard(mutex);
        entitlements = outside::Value::Dictionary(values);
    }
    outside::Status wait(const std::function<void(HZCredentialReporting::Completion)>& report) {
        std::optional<outside::Status> result;
        std::mutex m;
        report([&](outside::Status status) {
            std::lock_guard guard(m);
            result = std::move(status);
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] {
            std::lock_guard guard(m);
            return result.has_value();
        }, 20s));
        std::lock_guard guard(m);
        return result ? *result : outside::Status(outside::Error("timeout", 0));
    }
    // What the proxy's completion received ("timeout" when it never ran).
    std::optional<outside::Error> proxyCall(const std::function<void(_HZAgentCredentialUpdateListenerProxy::Completion)>& call) {
        std::optional<std::optional<outside::Error>> result;
        std::mutex m;
        call([&](std::optional<outside::Error> e) {
            std::lock_guard guard(m);
            result = e;
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] {
            std::lock_guard guard(m);
            return result.has_value();
        }, 20s));
        std::lock_guard guard(m);
        return result ? *result : outside::Error("timeout", 0);
    }
    void savePasskey(const std::string& user, const Data& handle) {
        bool saved = false;
        store->_saveUser({user, KRTSavedAccount::passkeyCredentialIDWithBytes(Data{7, 7}), {"example.com"}, outside::base64Encode(handle), Data(32, 7), std::nullopt},
                         [&](KRTSavedAccountPtr a) { saved = a != nullptr; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return saved; }, 20s));
    }
    std::vector<std::string> keys() {
        std::lock_guard guard(mutex);
        return storeKeys;
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory serviceDirectory{dir.path()};
    std::string serviceName;
    std::mutex mutex;
    bool knownCaller = true;
    outside::Value::Dictionary entitlements;
    std::vector<std::string> storeKeys;
    std::vector<std::string> logged;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<SilentNotifications> notifications = std::make_shared<SilentNotifications>();
    std::shared_ptr<CountingExtensions> extensions = std::make_shared<CountingExtensions>();
    std::shared_ptr<_HZAgentCredentialUpdateListener> listener;
};

const std::string kInternalRequests = "com.zantic.private.authentication-services.internal-authorization-requests";

TEST_F(CredentialUpdateServiceTest, AnAssociatedAppRenamesItsPasskeyThroughTheAgent) {
    const Data handle{1, 2, 3};
    savePasskey("ann@example.com", handle);
    auto made = _HZCredentialUpdateTesting::updater(serviceName);
    auto& updater = *made;
    ASSERT_TRUE(wait([&](auto done) { updater.reportPublicKeyCredentialUpdate("example.com", handle, "Ann at work", done); }));
    EXPECT_EQ(store->passkeysForRelyingParty("example.com").front()->user(), std::optional<std::string>("Ann at work"));
    EXPECT_EQ(extensions->reports, 1);

    for (const char* domain : {"pending.example", "login.example.com"}) {
        auto refused = wait([&](auto done) { updater.reportUnusedPasswordCredential(domain, "ann", done); });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(refused.error().code, 1004);
        EXPECT_EQ(refused.error().failureReason(), "Unable to verify webcredentials association with domain " + std::string(domain));
    }
}

TEST_F(CredentialUpdateServiceTest, AnUpdaterReleasedWithItsReportInFlightStillGetsTheAgentsAnswer) {
    const Data handle{4, 5, 6};
    savePasskey("bo@example.com", handle);
    auto updater = _HZCredentialUpdateTesting::updater(serviceName);
    ASSERT_TRUE(wait([&](auto done) {
        updater->reportPublicKeyCredentialUpdate("example.com", handle, "Bo at home", done);
        updater.reset();
    }));
    EXPECT_EQ(store->passkeysForRelyingParty("example.com").front()->user(), std::optional<std::string>("Bo at home"));
}

TEST_F(CredentialUpdateServiceTest, SuppressedNotificationsReachTheAgentAndOnlyInternalCallersMaySendThem) {
    auto made = _HZCredentialUpdateTesting::dataManager(serviceName, nullptr);
    auto& manager = *made;
    manager.setShouldShowNotifications(false);
    entitle({{"com.zantic.developer.web-browser", outside::Value(true)}});
    auto refused = wait([&](auto done) { manager.reportUnknownPublicKeyCredential("example.com", Data{1}, done); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 1004);
    entitle({{kInternalRequests, outside::Value(true)}});
    EXPECT_TRUE(wait([&](auto done) { manager.reportUnknownPublicKeyCredential("example.com", Data{1}, done); }));
    EXPECT_EQ(notifications->count, 0);
}

TEST_F(CredentialUpdateServiceTest, OptionsThatAreNotTheRecordFailBeforeAnyStoreIsTouched) {
    entitle({{kInternalRequests, outside::Value(true)}});
    auto proxy = _HZCredentialUpdateTesting::proxy(serviceName);
    auto result = proxyCall([&](auto done) { proxy->reportUnusedPasswordCredentialForDomain("example.com", "ann", Data{'{', '}'}, done); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain, HZCredentialUpdateOptionsDecodingErrorDomain);
    EXPECT_TRUE(keys().empty());
}

TEST_F(CredentialUpdateServiceTest, SubdomainsShareTheirRegistrableDomainsStoreAndAnAddressIsItsOwnKey) {
    for (const char* domain : {"login.example.com", "example.com", "shop.example.com", "192.0.2.7", "192.0.2.7"}) listener->partialAccountStore(domain);
    EXPECT_EQ(keys(), (std::vector<std::string>{"example.com", "192.0.2.7"}));
}

TEST_F(CredentialUpdateServiceTest, AReportWithoutACurrentConnectionOrNotificationManagerFailsBeforeAnyStore) {
    entitle({{kInternalRequests, outside::Value(true)}});
    std::optional<std::optional<outside::Error>> direct;
    listener->reportUnusedPasswordCredentialForDomain("example.com", "ann", HZCredentialUpdateOptions{}.encoded(),
                                                      [&](std::optional<outside::Error> error) { direct = error; });
    ASSERT_TRUE(direct && *direct);
    EXPECT_EQ((*direct)->domain, HZAuthorizationErrorDomain);
    EXPECT_EQ((*direct)->code, 1000);
    EXPECT_TRUE((*direct)->userInfo.empty());

    {
        std::lock_guard guard(mutex);
        notifications = nullptr;
    }
    auto proxy = _HZCredentialUpdateTesting::proxy(serviceName);
    auto result = proxyCall([&](auto done) { proxy->reportUnusedPasswordCredentialForDomain("example.com", "ann", HZCredentialUpdateOptions{}.encoded(), done); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain, _HZCredentialUpdateErrorDomain);
    EXPECT_EQ(result->code, static_cast<std::int64_t>(_HZCredentialUpdateError::Code::initializationFailed));
    EXPECT_TRUE(keys().empty());
}

TEST_F(CredentialUpdateServiceTest, AListenerWhoseServiceCannotBeOpenedIsStillMade) {
    auto second = makeListener();
    ASSERT_TRUE(second);
    EXPECT_FALSE(_HZCredentialUpdateTesting::isListening(*second));
    second->partialAccountStore("example.com");
    EXPECT_EQ(keys(), std::vector<std::string>{"example.com"});
    // The first one still serves.
    auto proxy = _HZCredentialUpdateTesting::proxy(serviceName);
    entitle({{kInternalRequests, outside::Value(true)}});
    EXPECT_FALSE(proxyCall([&](auto done) { proxy->reportUnusedPasswordCredentialForDomain("example.com", "ann", HZCredentialUpdateOptions{}.encoded(), done); }));
}

TEST_F(CredentialUpdateServiceTest, AnUnknownCallerIsAcceptedLoggedWithAPlaceholderAndRefused) {
    knownCaller = false;
    auto made = _HZCredentialUpdateTesting::updater(serviceName);
    auto& updater = *made;
    auto refused = wait([&](auto done) { updater.reportUnusedPasswordCredential("example.com", "ann", done); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 1004);
    std::lock_guard guard(mutex);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Received connection from <unknown application>"), logged.end());
}

TEST_F(CredentialUpdateServiceTest, AReportWhileTheAgentCannotBeReachedFailsAndTheNextOneReconnects) {
    entitle({{kInternalRequests, outside::Value(true)}});
    listener.reset();
    serviceName += ".Later";
    auto made = _HZCredentialUpdateTesting::updater(serviceName);
    auto& updater = *made;
    auto away = wait([&](auto done) { updater.reportUnusedPasswordCredential("example.com", "ann", done); });
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().code, 1004);
    EXPECT_TRUE(away.error().underlyingError());
    startListener();
    EXPECT_TRUE(wait([&](auto done) { updater.reportUnusedPasswordCredential("example.com", "ann", done); }));
}

TEST_F(CredentialUpdateServiceTest, ADroppedConnectionIsReplacedAndItsLateHandlerLeavesTheNewOne) {
    entitle({{kInternalRequests, outside::Value(true)}});
    auto proxy = _HZCredentialUpdateTesting::proxy(serviceName);
    auto first = _HZCredentialUpdateTesting::reconnect(*proxy);
    first->invalidate();
    auto second = _HZCredentialUpdateTesting::reconnect(*proxy);
    EXPECT_NE(first, second);
    // The first connection's handler runs after the second connection exists.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] {
        std::lock_guard guard(mutex);
        return std::find(logged.begin(), logged.end(), "Connection to Keyminder closed") != logged.end();
    }, 20s));
    EXPECT_EQ(_HZCredentialUpdateTesting::reconnect(*proxy), second);
    auto result = proxyCall([&](auto done) { proxy->reportUnusedPasswordCredentialForDomain("example.com", "ann", HZCredentialUpdateOptions{}.encoded(), done); });
    EXPECT_FALSE(result);
}

TEST_F(CredentialUpdateServiceTest, WhatTheAgentCallsOnTheProxyIsForwardedAsTheProxysOwnReport) {
    auto agent = std::make_shared<CallingBackAgent>();
    auto started = outside::ipc::Listener::startForService(serviceName + ".CallingBack", agent);
    ASSERT_TRUE(started) << started.error().debugDescription();
    auto proxy = _HZCredentialUpdateTesting::proxy(serviceName + ".CallingBack");
    EXPECT_FALSE(proxyCall([&](auto done) { proxy->reportUnusedPasswordCredentialForDomain("example.com", "ann", HZCredentialUpdateOptions{}.encoded(), done); }));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return agent->calledBack != 0; }, 20s));
    EXPECT_EQ(agent->calledBack, CallingBackAgent::kAnswered);
    EXPECT_EQ(agent->reports, 2);
    (*started)->invalidate();
}

TEST_F(CredentialUpdateServiceTest, AWrapperReportWithoutACompletionIsStillDelivered) {
    entitle({{kInternalRequests, outside::Value(true)}});
    auto wrapper = _HZCredentialUpdateTesting::wrapper(serviceName);
    auto other = _HZCredentialUpdateTesting::wrapper(serviceName);
    other.setShouldShowNotifications(false);
    EXPECT_TRUE(wrapper.shouldShowNotifications());
    wrapper.reportUnusedPasswordCredentialForDomain("example.com", "ann");
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return extensions->reports == 1; }, 20s));
}

TEST(CredentialUpdateErrors, TheDataManagerPassesAuthorizationErrorsAndTheUpdaterWrapsEverything) {
    const outside::Error unknown = HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown);
    const outside::Error refusal = _HZCredentialUpdateError::invalidDomain().error();
    const outside::Error connection("com.zantic.IPC", 3);
    struct Case {
        outside::Error error;
        bool dataManager;
        std::int64_t code;
        std::optional<std::int64_t> underlyingCode;
        std::optional<std::string> reason;
    } cases[] = {
        {unknown, true, 1000, std::nullopt, std::nullopt},
        {unknown, false, 1004, 1000, std::nullopt},
        {refusal, true, 1004, std::nullopt, "The requested domain is invalid."},
        {refusal, false, 1004, std::nullopt, "The requested domain is invalid."},
        {connection, true, 1004, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        auto mapped = _HZCredentialUpdateTesting::mapError(c.error, c.dataManager);
        EXPECT_EQ(mapped.domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(mapped.code, c.code) << c.error.debugDescription();
        auto underlying = mapped.underlyingError();
        EXPECT_EQ(underlying ? std::optional<std::int64_t>(underlying->code) : std::nullopt, c.underlyingCode) << c.error.debugDescription();
        EXPECT_EQ(mapped.failureReason(), c.reason);
    }
}

TEST(CredentialDataManager, SavingIsUnavailableAndAnAnswerWithoutASetIsEmpty) {
    auto made = _HZCredentialUpdateTesting::dataManager("com.zantic.test.NoAgent", [](auto completion) { completion(std::nullopt, std::nullopt); });
    auto& manager = *made;
    std::optional<outside::Result<std::set<std::string>>> ids;
    manager.enabledCredentialProviderAppBundleIDs([&](auto result) { ids = std::move(result); });
    ASSERT_TRUE(ids && *ids);
    EXPECT_TRUE((*ids)->empty());

    // The core manager's error reaches the caller unchanged, not mapped to 1004.
    auto madeFailing = _HZCredentialUpdateTesting::dataManager(
        "com.zantic.test.NoAgent", [](auto completion) { completion(std::set<std::string>{"ignored"}, outside::Error("com.example.Core", 7)); });
    auto& failing = *madeFailing;
    ids.reset();
    failing.enabledCredentialProviderAppBundleIDs([&](auto result) { ids = std::move(result); });
    ASSERT_TRUE(ids && !*ids);
    EXPECT_EQ(ids->error().domain, "com.example.Core");
    EXPECT_EQ(ids->error().code, 7);

    const HZPasswordCredential password("ann", "correct-horse");
    const auto window = std::make_shared<const JWXPresentationAnchor>(JWXPresentationAnchor{"0x2a", "Example"});
    auto madeSaver = _HZCredentialUpdateTesting::dataManager("com.zantic.test.NoAgent", nullptr);
    auto& saver = *madeSaver;
    std::vector<outside::Status> saved;
    saver.save(password, HZAutoFillScope::automatic(), std::nullopt, nullptr, [&](outside::Status s) { saved.push_back(std::move(s)); });
    saver.save(password, HZAutoFillURLScope{HZAutoFillURLScope::Scheme::https, "example.com", std::nullopt, "/"}, "Example", *window,
               [&](outside::Status s) { saved.push_back(std::move(s)); });
    // Both forms fail at once, before the call returns.
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& s : saved) {
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, 1004);
        EXPECT_EQ(s.error().failureReason(), std::optional<std::string>("The request is unavailable on halvoOS"));
    }
}

}  // namespace
