#include "Keyminder/AgentServices/_HZAgentDiskwardRecoveryKeyListener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyStore.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;

namespace {

class RecoveryKeyListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        serviceName = "com.zantic.test.RecoveryKeys" + std::to_string(::getpid());
        auto made = _HZAgentDiskwardRecoveryKeyListener::initWithServiceName(
            serviceName,
            [this]() {
                ++storesMade;
                return KRTDiskwardRecoveryKeyStore::makeWithDirectory(dir / "vaultring");
            },
            [this](const outside::ipc::Connection&, std::string_view name) { return granted.count(std::string(name)) > 0; });
        ASSERT_TRUE(made);
        listener = *made;
        proxy = std::make_unique<KRTDiskwardRecoveryKeyListenerProxy>(serviceName);
    }
    void TearDown() override {
        proxy.reset();
        listener.reset();
        scheduler.runUntilRealtime([] { return false; }, 50ms);
    }

    std::optional<outside::Error> save(const std::string& volume, const std::string& serial, const std::string& key) {
        std::optional<std::optional<outside::Error>> result;
        proxy->saveRecoveryKeyWithRequest({volume, serial, key, std::nullopt}, [&](std::optional<outside::Error> e) { result = e; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return result ? *result : outside::Error("timeout", 0);
    }
    std::pair<std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>> fetch(const std::string& volume, const std::string& serial) {
        std::optional<std::pair<std::optional<KRTDiskwardRecoveryKey>, std::optional<outside::Error>>> result;
        proxy->recoveryKeyForVolumeID(volume, serial, [&](auto key, auto error) { result.emplace(key, error); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return *result;
    }
    std::pair<std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>> list(const std::string& serial) {
        std::optional<std::pair<std::optional<std::vector<KRTDiskwardRecoveryKey>>, std::optional<outside::Error>>> result;
        proxy->recoveryKeysForSerialNumber(serial, [&](auto keys, auto error) { result.emplace(keys, error); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return *result;
    }
    std::optional<outside::Error> remove(const std::string& volume, const std::string& serial) {
        std::optional<std::optional<outside::Error>> result;
        proxy->deleteRecoveryKeyForVolumeID(volume, serial, [&](std::optional<outside::Error> e) { result = e; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return result ? *result : outside::Error("timeout", 0);
    }
    static bool isInvalidEntitlement(const std::optional<outside::Error>& e) {
        return e && e->is(KRTDiskwardRecoveryKeyErrorDomain, static_cast<std::int64_t>(KRTDiskwardRecoveryKeyError::invalidEntitlement));
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory serviceDirectory{dir.path()};
    std::string serviceName;
    std::set<std::string> granted;
    std::atomic<int> storesMade{0};
    std::shared_ptr<_HZAgentDiskwardRecoveryKeyListener> listener;
    std::unique_ptr<KRTDiskwardRecoveryKeyListenerProxy> proxy;
};

TEST_F(RecoveryKeyListenerTest, EntitledCallersSaveFetchListAndDelete) {
    for (const char* entitlement : {"com.zantic.private.Keyminder.diskwardRecoveryKeys",
                                    "com.zantic.private.authentication-services.internal-authorization-requests"}) {
        granted = {entitlement};
        const std::string serial = std::string("C02") + entitlement[12];
        EXPECT_FALSE(save("volume-1", serial, "AAAA-BBBB-CCCC")) << entitlement;
        EXPECT_FALSE(save("volume-2", serial, "DDDD-EEEE-FFFF"));
        auto [key, error] = fetch("volume-1", serial);
        ASSERT_FALSE(error);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->recoveryKey, "AAAA-BBBB-CCCC");
        EXPECT_FALSE(key->displayName);
        auto [keys, listError] = list(serial);
        ASSERT_FALSE(listError);
        ASSERT_EQ(keys->size(), 2u);
        EXPECT_FALSE(remove("volume-1", serial));
        EXPECT_FALSE(fetch("volume-1", serial).first);
        EXPECT_FALSE(fetch("volume-1", serial).second);
        EXPECT_EQ(list("no-such-serial").first->size(), 0u);
    }
    EXPECT_EQ(storesMade, 1);
}

TEST_F(RecoveryKeyListenerTest, CallersWithoutEntitlementAreRefusedAndNoStoreIsMade) {
    EXPECT_TRUE(isInvalidEntitlement(save("v", "s", "k")));
    EXPECT_TRUE(isInvalidEntitlement(fetch("v", "s").second));
    EXPECT_TRUE(isInvalidEntitlement(list("s").second));
    EXPECT_TRUE(isInvalidEntitlement(remove("v", "s")));
    EXPECT_EQ(storesMade, 0);
}

TEST_F(RecoveryKeyListenerTest, DirectCallsOutsideAMessageReplyUnknownAtOnce) {
    granted = {"com.zantic.private.Keyminder.diskwardRecoveryKeys"};
    int replies = 0;
    auto isUnknown = [](const std::optional<outside::Error>& e) {
        return e && e->is(KRTDiskwardRecoveryKeyErrorDomain, static_cast<std::int64_t>(KRTDiskwardRecoveryKeyError::unknown));
    };
    listener->saveRecoveryKeyWithRequest({"v", "s", "k", std::nullopt}, [&](auto e) { replies += isUnknown(e); });
    listener->deleteRecoveryKeyForVolumeID("v", "s", [&](auto e) { replies += isUnknown(e); });
    listener->recoveryKeyForVolumeID("v", "s", [&](auto key, auto e) { replies += !key && isUnknown(e); });
    listener->recoveryKeysForSerialNumber("s", [&](auto keys, auto e) { replies += !keys && isUnknown(e); });
    EXPECT_EQ(replies, 4);
    EXPECT_EQ(storesMade, 0);
}

TEST_F(RecoveryKeyListenerTest, NoConnectionIsRefused) {
    auto other = outside::ipc::Listener::makeForService(serviceName + ".other");
    ASSERT_TRUE(other.ok()) << other.error().debugDescription();
    EXPECT_FALSE(listener->shouldAcceptNewConnection(**other, nullptr));
    (*other)->invalidate();
}

TEST_F(RecoveryKeyListenerTest, StoreFailuresPassThrough) {
    granted = {"com.zantic.private.Keyminder.diskwardRecoveryKeys"};
    auto error = save("", "s", "k");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(KRTDiskwardRecoveryKeyErrorDomain, static_cast<std::int64_t>(KRTDiskwardRecoveryKeyError::invalidRequest)));
}

}  // namespace
