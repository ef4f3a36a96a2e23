// Sending an account to a nearby device: what reaches the sharing service, when the transfers
// observer is told, and that nothing is sent for a demonstration account or without a service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lockwell/AppState/VXOneTimeSharingService.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Sharing/SharingKeyStore.h"
#include "Plinthor/Sharing/XJSharablePassword.h"

using outside::desktop::SharingService;
using outside::desktop::SharingWindow;

namespace {

struct RecordingSharingService : SharingService {
    std::vector<std::vector<std::string>> performed;
    int dismissals = 0;
    void perform(const std::vector<std::string>& items) override { performed.push_back(items); }
    void dismiss(std::function<void()> completion) override {
        ++dismissals;
        completion();
    }
};

struct RecordingObserver : VXDriftpassTransfersObserver {
    std::vector<std::string> told;
    void startMonitoringTransfers(const VXAccount& account) override { told.push_back("start " + account.userName().value_or("")); }
    void stopMonitoringTransfers(const VXAccount& account) override { told.push_back("stop " + account.userName().value_or("")); }
};

VXAccount demoAccount() {
    VXAccount::MockData data;
    data.user = "demo";
    data.customTitle = "Demo";
    return VXAccount(std::move(data));
}

struct OneTimeSharingTest : ::testing::Test {
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<RecordingSharingService> service = std::make_shared<RecordingSharingService>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    SharingWindow window = std::make_shared<const std::string>("x11:0x2a");
    // The person's stores, under the test's own home: the passkeys' keys are exported from them.
    std::shared_ptr<KRTSavedAccountStore> store = lockwell::testing::openPrivateSavedAccountStore(directory.path() / "home");
    std::shared_ptr<VXOneTimeSharingService> sharing = VXOneTimeSharingService::make(observer, store);

    OneTimeSharingTest() {
        outside::plinthor::SharingKeyStore::setSharedForTesting(*outside::plinthor::SharingKeyStore::open(directory.path() / "keys"));
        SharingService::setMaker(outside::desktop::kNearbySharingServiceName, [this] { return service; });
    }
    ~OneTimeSharingTest() override {
        SharingService::setMaker(outside::desktop::kNearbySharingServiceName, nullptr);
        outside::plinthor::SharingKeyStore::setSharedForTesting(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
};

TEST_F(OneTimeSharingTest, AnAuthenticatedShareSendsTheAccountsLinkOverItsWindowAndEndsWhenShared) {
    const VXAccount account = lockwell::testing::savedAccountRecord("ann", "shop.example");
    sharing->handleAuthenticationResult(true, account, window);
    ASSERT_EQ(service->performed.size(), 1u);
    ASSERT_EQ(service->performed[0].size(), 1u);
    const auto link = outside::URL::parse(service->performed[0][0]);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme(), XJSharablePasswordURLSchemeForDriftpass);
    EXPECT_FALSE(XJSharablePassword::lumoraCredentialURLHasPasskey(*link));
    EXPECT_EQ(sharing->sourceWindowForShareItems(*service, service->performed[0]), window);
    EXPECT_EQ(observer->told, std::vector<std::string>{"start ann"});

    sharing->didShareItems(*service, service->performed[0]);
    EXPECT_EQ(observer->told, (std::vector<std::string>{"start ann", "stop ann"}));
    EXPECT_FALSE(sharing->currentAccount());
    EXPECT_FALSE(sharing->currentWindow());
}

TEST_F(OneTimeSharingTest, APasskeyTravelsWithThePasswordAndAClosedWindowAnchorsNothing) {
    // The passkey lies in the store's own passkey store, beside its accounts.
    KRTPasskeyStore& passkeys = *store->passkeyStore();
    const auto created = passkeys.createPasskey("ann", "Ann", "shop.example", outside::Data{4}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created) << created.error().debugDescription();
    ASSERT_TRUE(store->exportPasskeyCredentialWithID(KRTSavedAccount::passkeyCredentialIDWithBytes(created->credentialID)));
    const VXAccount account =
        lockwell::testing::savedAccountRecord("ann", "shop.example", {.passkey = true, .passkeyCredentialID = created->credentialID});
    sharing->handleAuthenticationResult(true, account, window);
    ASSERT_EQ(service->performed.size(), 1u);
    EXPECT_TRUE(XJSharablePassword::lumoraCredentialURLHasPasskey(*outside::URL::parse(service->performed[0][0])));

    window.reset();
    EXPECT_FALSE(sharing->sourceWindowForShareItems(*service, service->performed[0]));
    sharing->didFailToShareItems(*service, service->performed[0], outside::Error("Declined", 1));
    EXPECT_EQ(observer->told, (std::vector<std::string>{"start ann", "stop ann"}));
    EXPECT_FALSE(sharing->currentAccount());
}

TEST_F(OneTimeSharingTest, SharesThatCannotBeSentSendNothingAndLeaveNoMonitoringBehind) {
    struct Case {
        const char* name;
        bool authenticated;
        bool demo;
        bool serviceOffered;
        std::vector<std::string> told;
        bool passkey = false;
    };
    const Case cases[] = {
        {"not authenticated", false, false, true, {}},
        {"a demonstration account", true, true, true, {"start demo", "stop demo"}},
        {"no sharing service", true, false, false, {"start ann", "stop ann"}},
    };
    for (const Case& c : cases) {
        if (!c.serviceOffered) SharingService::setMaker(outside::desktop::kNearbySharingServiceName, nullptr);
        auto fresh = VXOneTimeSharingService::make(observer, store);
        observer->told.clear();
        fresh->handleAuthenticationResult(
            c.authenticated, c.demo ? demoAccount() : lockwell::testing::savedAccountRecord("ann", "shop.example", {.passkey = c.passkey}), window);
        EXPECT_TRUE(service->performed.empty()) << c.name;
        EXPECT_EQ(observer->told, c.told) << c.name;
        EXPECT_FALSE(fresh->currentAccount()) << c.name;
    }
}

TEST_F(OneTimeSharingTest, APasskeyThatCannotBeExportedStaysBehindAndThePasswordGoes) {
    // The passkey store holds no passkey of this credential.
    auto failing = VXOneTimeSharingService::make(observer, store);
    EXPECT_FALSE(store->exportPasskeyCredentialWithID(KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3})));
    failing->handleAuthenticationResult(true, lockwell::testing::savedAccountRecord("ann", "shop.example", {.passkey = true}), window);
    ASSERT_EQ(service->performed.size(), 1u) << "the account is sent";
    EXPECT_EQ(observer->told, std::vector<std::string>{"start ann"});
    EXPECT_TRUE(failing->currentAccount());
}

TEST_F(OneTimeSharingTest, DismissingTakesARunningShareDownAndStopsMonitoringButIgnoresNoShare) {
    int done = 0;
    sharing->dismissSharing([&] { ++done; });
    EXPECT_EQ(service->dismissals, 0);
    EXPECT_EQ(done, 1);

    sharing->handleAuthenticationResult(true, lockwell::testing::savedAccountRecord("ann", "shop.example"), window);
    sharing->dismissSharing([&] { ++done; });
    EXPECT_EQ(service->dismissals, 1);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(observer->told, (std::vector<std::string>{"start ann", "stop ann"}));
}

}  // namespace
