// The automatic security upgrade service as the agent makes it: this test program holds no
// entitlement, so its connections are refused at the door; the notice itself, called on the
// listener, answers featureNotEnabled while automatic changes may not run (opening no store),
// and otherwise evaluates the saved accounts and tells the person unless they were just told
// of compromised passwords.
#include <gtest/gtest.h>

#include <filesystem>

#include "Keystile/AgentServices/HZAgentAutomaticSecurityUpgradeListener.h"
#include "Keyminder/Tests/AgentListenerTesting.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeListenerProtocol.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using Listener = _HZAgentAutomaticSecurityUpgradeListener;
using outside::Value;

// Says automatic password changes may run whenever the feature switch is on.
struct LimitChecker : KRTAutomaticPasswordChangeQVKLimitChecking {
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(true); }
};

class AutomaticSecurityUpgradeListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(dir.path() / "home");
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
        listener = Listener::initWithQVKLimitChecker(std::make_shared<LimitChecker>());
        ASSERT_TRUE(_HZAgentListenerTesting::isListening(*listener));
    }
    void TearDown() override {
        listener.reset();
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
        vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
        vx_defaults()->removeObject("KRTLastAutomaticSecurityUpgradeNotificationDate");
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    std::optional<outside::Error> notify(std::optional<outside::Date> told) {
        std::optional<std::optional<outside::Error>> reply;
        listener->notifySavedAccountsEligibleForAutomaticSecurityUpgrade(told, [&](std::optional<outside::Error> e) { reply = e; });
        EXPECT_TRUE(clock.runUntilRealtime([&] { return reply.has_value(); }, std::chrono::seconds(20)));
        return reply.value_or(outside::Error("timeout", 0));
    }
    bool storeWasOpened() const {
        return std::filesystem::exists(outside::vaultring::Vaultring::defaultDirectory() / outside::vaultring::Vaultring::kDatabaseFileName);
    }

    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory services{dir.path()};
    outside::dispatch::TestScheduler clock;
    std::shared_ptr<keyminder_test::RecordingNotificationCenter> center = std::make_shared<keyminder_test::RecordingNotificationCenter>();
    std::shared_ptr<Listener> listener;
};

TEST_F(AutomaticSecurityUpgradeListenerTest, ACallerWithoutTheEntitlementIsRefusedAtTheDoor) {
    auto connection = outside::ipc::Connection::makeForRunningService(std::string(KRTAutomaticSecurityUpgradeServiceName));
    connection->setRemoteObjectInterface(KRTAutomaticSecurityUpgradeListenerProtocol());
    connection->resume();
    bool replied = false, failed = false;
    auto proxy = connection->remoteObjectProxyWithErrorHandler([&](const outside::Error&) { failed = true; });
    proxy.call(std::string(KRTAutomaticSecurityUpgradeNotifySelector), {Value(outside::Date{500})}, [&](Value::Array) { replied = true; });
    ASSERT_TRUE(clock.runUntilRealtime([&] { return replied || failed; }, std::chrono::seconds(20)));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(replied);
    connection->invalidate();
}

TEST_F(AutomaticSecurityUpgradeListenerTest, WithTheFeatureOffANoticeIsAnsweredFeatureNotEnabledWithoutOpeningTheStore) {
    vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
    auto error = notify(outside::Date{500});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, Listener::kInternalErrorDomain);
    EXPECT_EQ(error->code, static_cast<std::int64_t>(Listener::InternalError::featureNotEnabled));
    EXPECT_FALSE(storeWasOpened());
    EXPECT_TRUE(center->posted.empty());
}

TEST_F(AutomaticSecurityUpgradeListenerTest, ANoticeEvaluatesTheSavedAccountsAndTellsThePersonUnlessTheyWereJustToldOfCompromisedPasswords) {
    {
        // The store the evaluation reads: the process's once made, else the user's own, as
        // another program saved into it.
        auto store = KRTSavedAccountStore::isSharedStoreInitialized() ? KRTSavedAccountStore::sharedStore()
                                                                      : *KRTSavedAccountStore::makeWithOptions({});
        store->saveUser("ann", "abc", "a.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](auto) {});
        clock.runUntilIdle();
    }
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    // Told of compromised passwords an hour ago: nothing now. Told long ago: the notice comes.
    const auto now = outside::dispatch::wallNow();
    for (const auto& [told, notices] : {std::pair{now.addingSeconds(-3600), 0u}, {now.addingSeconds(-30 * 86400), 1u}}) {
        EXPECT_FALSE(notify(told));
        EXPECT_EQ(center->posted.size(), notices);
    }
}

}  // namespace
