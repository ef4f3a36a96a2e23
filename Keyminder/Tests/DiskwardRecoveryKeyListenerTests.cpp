// The recovery-key service as the agent makes it, over real connections from this test
// program, which holds neither entitlement (the entitled callers are the test apps of the
// agent's process tests): every operation is refused, and none makes the store; calls outside a
// message answer unknown at once.
#include "Keystile/AgentServices/HZAgentDiskwardRecoveryKeyListener.h"
#include "Keyminder/Tests/AgentListenerTesting.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

using namespace std::chrono_literals;

namespace {

class RecoveryKeyListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store the listener would make lives in this test's own home.
        outside::xdg::setHomeOverrideForTesting(dir.path() / "home");
        listener = _HZAgentDiskwardRecoveryKeyListener::init();
        ASSERT_TRUE(_HZAgentListenerTesting::isListening(*listener));
        proxy = std::make_unique<KRTDiskwardRecoveryKeyListenerProxy>();
    }
    void TearDown() override {
        proxy.reset();
        listener.reset();
        scheduler.runUntilRealtime([] { return false; }, 50ms);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    bool storeWasMade() const {
        return std::filesystem::exists(outside::vaultring::Vaultring::defaultDirectory() / outside::vaultring::Vaultring::kDatabaseFileName);
    }
    static bool is(const std::optional<outside::Error>& e, KRTDiskwardRecoveryKeyError code) {
        return e && e->is(KRTDiskwardRecoveryKeyErrorDomain, static_cast<std::int64_t>(code));
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory serviceDirectory{dir.path()};
    std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener> listener;
    std::unique_ptr<KRTDiskwardRecoveryKeyListenerProxy> proxy;
};

TEST_F(RecoveryKeyListenerTest, ACallerWithoutEitherEntitlementConnectsButEveryOperationIsRefusedAndNoStoreIsMade) {
    // Each operation and whether its reply came without a result and with invalidEntitlement.
    const std::vector<std::pair<const char*, std::function<void(std::function<void(bool)>)>>> operations = {
        {"save", [&](auto refused) { proxy->saveRecoveryKeyWithRequest({"v", "s", "k", std::nullopt}, [=](auto e) { refused(is(e, KRTDiskwardRecoveryKeyError::invalidEntitlement)); }); }},
        {"fetch", [&](auto refused) { proxy->recoveryKeyForVolumeID("v", "s", [=](auto key, auto e) { refused(!key && is(e, KRTDiskwardRecoveryKeyError::invalidEntitlement)); }); }},
        {"list", [&](auto refused) { proxy->recoveryKeysForSerialNumber("s", [=](auto keys, auto e) { refused(!keys && is(e, KRTDiskwardRecoveryKeyError::invalidEntitlement)); }); }},
        {"delete", [&](auto refused) { proxy->deleteRecoveryKeyForVolumeID("v", "s", [=](auto e) { refused(is(e, KRTDiskwardRecoveryKeyError::invalidEntitlement)); }); }},
    };
    for (const auto& [name, call] : operations) {
        std::optional<bool> refused;
        call([&](bool r) { refused = r; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return refused.has_value(); }, 20s)) << name;
        EXPECT_TRUE(*refused) << name;
    }
    EXPECT_FALSE(storeWasMade());
}

TEST_F(RecoveryKeyListenerTest, DirectCallsOutsideAMessageReplyUnknownAtOnce) {
    int replies = 0;
    const auto unknown = KRTDiskwardRecoveryKeyError::unknown;
    listener->saveRecoveryKeyWithRequest({"v", "s", "k", std::nullopt}, [&](auto e) { replies += is(e, unknown); });
    listener->deleteRecoveryKeyForVolumeID("v", "s", [&](auto e) { replies += is(e, unknown); });
    listener->recoveryKeyForVolumeID("v", "s", [&](auto key, auto e) { replies += !key && is(e, unknown); });
    listener->recoveryKeysForSerialNumber("s", [&](auto keys, auto e) { replies += !keys && is(e, unknown); });
    EXPECT_EQ(replies, 4);
    EXPECT_FALSE(storeWasMade());
}

TEST_F(RecoveryKeyListenerTest, NoConnectionIsRefused) {
    auto other = outside::ipc::Listener::makeForService(std::string(KRTDiskwardRecoveryKeyServiceName) + ".other");
    ASSERT_TRUE(other.ok()) << other.error().debugDescription();
    EXPECT_FALSE(listener->shouldAcceptNewConnection(**other, nullptr));
    (*other)->invalidate();
}

}  // namespace

namespace {

// The agent keeps each of its services whatever became of its start: a listener whose service
// is already taken is still made, serving nobody, while the first one goes on serving.
TEST_F(RecoveryKeyListenerTest, AListenerWhoseServiceCannotBeOpenedIsStillMade) {
    auto second = _HZAgentDiskwardRecoveryKeyListener::init();
    ASSERT_TRUE(second);
    EXPECT_FALSE(_HZAgentListenerTesting::isListening(*second));
    std::optional<std::optional<outside::Error>> reply;
    proxy->deleteRecoveryKeyForVolumeID("v", "s", [&](auto e) { reply = e; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return reply.has_value(); }, 20s));
    EXPECT_TRUE(is(*reply, KRTDiskwardRecoveryKeyError::invalidEntitlement));
}

}  // namespace
