// What the app infrastructure tests share: a saved-account store in a private home driven by
// a TestScheduler, a dependency store over it, a user notification centre that records what is
// posted, and a local authenticator whose answers the test sets.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/ScriptedAuthenticator.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

class RecordingNotificationCenter : public outside::notifications::UserNotificationCenter {
public:
    void post(outside::notifications::UserNotification notification, std::function<void(outside::Status)> completion) override {
        posted.push_back(std::move(notification));
        if (completion) completion(outside::Status());
    }
    void setResponseHandler(ResponseHandler handler) override { this->handler = std::move(handler); }
    // As the desktop does when the user opens the last posted notification.
    void open() { handler(posted.back().identifier, outside::notifications::UserNotificationResponse::DefaultAction); }

    std::vector<outside::notifications::UserNotification> posted;
    ResponseHandler handler;
};

class AppInfrastructureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(saved);
        VXDependencyStore::Makers makers;
        makers.itemStoreManager = [this] { return VXItemStoreManager::make(VXAccountStore::make(saved), makeWiFiStore()); };
        makers.notificationManager = [this] {
            outsideNotificationManager = KRTTallykeepNotificationManager::make(notificationCenter);
            return VXNotificationManager::make(outsideNotificationManager, saved);
        };
        makers.lockPolicyEnforcer = [this] {
            ++enforcersMade;
            return VXSecureWindowLockPolicyEnforcer::make(authenticator);
        };
        // No icon controller: the app's icons are drawn as monograms and nothing is fetched.
        makers.accountIconController = [](std::function<bool()>) { return std::shared_ptr<_HZPasswordManagerIconController>(); };
        store = std::make_unique<VXDependencyStore>(makers);
        run();
    }

    void TearDown() override {
        store.reset();
        outsideNotificationManager.reset();
        saved.reset();
        run();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    void run() { scheduler.runUntilIdle(); }
    // The dependency store's Wi-Fi networks store: by default one without networks or service.
    virtual std::shared_ptr<VXWiFiNetworksStore> makeWiFiStore() { return VXWiFiNetworksStoreTestAccess::make(); }

    VXAccount save(std::string user, std::string site) {
        const VXSaveAccountRequest request{.username = std::move(user), .password = "Horse-Battery-Staple-7", .userTypedWebsite = std::move(site)};
        std::optional<VXAccount> result;
        store->accountStore()->saveAccount(request, [&](std::optional<VXAccount> a) { result = std::move(a); });
        run();
        EXPECT_TRUE(result);
        return result ? *result : VXAccount(VXAccount::MockData{});
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<RecordingNotificationCenter> notificationCenter = std::make_shared<RecordingNotificationCenter>();
    std::shared_ptr<KRTTallykeepNotificationManager> outsideNotificationManager;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    int enforcersMade = 0;
    std::unique_ptr<VXDependencyStore> store;
};

// The same, with the fixture's account store standing in for the shared one's wherever the
// code under test reads it through the dependency store.
class AppInfrastructureAccountStoreFixture : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store->accountStore()));
    }
    void TearDown() override {
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};
