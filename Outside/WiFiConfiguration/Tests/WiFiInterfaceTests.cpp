// The Wi-Fi configuration service over a network settings daemon of the test's own, on a
// private bus: what it reads of saved connections, when it asks for a password, what
// forgetting asks of the daemon, and the events of changes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "Outside/Testing/NetworkManagerStandIn.h"
#include "Outside/WiFiConfiguration/WiFiInterface.h"

using outside::testing::NetworkManagerStandIn;
using outside::wifi::KnownNetworkProfilePtr;
using outside::wifi::WiFiInterface;

namespace {

TEST(WiFiSecurityTypes, EachKeyManagementNamesItsKinds) {
    struct Case {
        const char* keyManagement;
        bool secured, wpa, rsn;
        std::uint64_t supported, strongest;
    } cases[] = {
        {"", false, false, false, 256, 256},          // open
        {"owe", true, false, false, 512, 512},        // open with opportunistic encryption
        {"none", true, false, false, 1, 1},           // WEP keys
        {"wpa-psk", true, true, false, 4, 4},         // WPA Personal
        {"wpa-psk", true, false, true, 16, 16},       // WPA2 Personal
        {"wpa-psk", true, false, false, 4 | 16, 16},  // either
        {"sae", true, false, true, 64, 64},           // WPA3 Personal
        {"wpa-eap", true, true, true, 8 | 32, 32},
        {"wpa-eap-suite-b-192", true, false, true, 128, 128},
        {"ieee8021x", true, false, false, outside::wifi::unknownSecurityType, outside::wifi::unknownSecurityType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyManagement);
        const auto types = outside::wifi::securityTypesOf(c.keyManagement, c.secured, c.wpa, c.rsn);
        EXPECT_EQ(types.supported, c.supported);
        EXPECT_EQ(types.strongest, c.strongest);
    }
}

// Counts the events an interface's handler hears, from its event thread, and waits for them.
struct EventCount {
    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;
    std::function<void()> handler() {
        return [this] {
            std::lock_guard lock(mutex);
            ++events;
            changed.notify_all();
        };
    }
    bool waitFor(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return events >= count; });
    }
    void reset() {
        std::lock_guard lock(mutex);
        events = 0;
    }
};

class WiFiInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.emplace();
        if (!settings->daemon) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        daemon = &*settings->daemon;
    }
    void TearDown() override { settings.reset(); }

    static NetworkManagerStandIn::Connection wpa2(std::string uuid, std::string ssid, std::string password) {
        NetworkManagerStandIn::Connection c;
        c.uuid = std::move(uuid);
        c.ssid = std::move(ssid);
        c.keyManagement = "wpa-psk";
        c.protocols = {"rsn"};
        c.password = std::move(password);
        return c;
    }

    std::optional<outside::testing::PrivateNetworkSettings> settings;
    NetworkManagerStandIn* daemon = nullptr;
};

TEST_F(WiFiInterfaceTest, SavedConnectionsAreReadAsProfilesWithoutAskingForTheirPasswords) {
    daemon->add(wpa2("u-home", "Home Net", "garden-gate-42"));
    auto managed = wpa2("u-office", "Office", "");
    managed.filename = "/usr/lib/NetworkManager/system-connections/office.nmconnection";
    managed.hidden = true;
    daemon->add(managed);
    NetworkManagerStandIn::Connection open;
    open.uuid = "u-cafe";
    open.ssid = "Cafe";
    open.lastJoined = 1700000000;
    daemon->add(open);
    NetworkManagerStandIn::Connection hotspot = wpa2("u-spot", "My Spot", "x");
    hotspot.mode = "ap";
    hotspot.passwordFlags = 2;  // never saved
    daemon->add(hotspot);

    WiFiInterface service;
    const auto profiles = service.knownNetworkProfiles();
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->size(), 4u);
    const auto& home = *(*profiles)[0];
    EXPECT_EQ(home.identifier, "u-home");
    EXPECT_EQ(home.networkName, "Home Net");
    EXPECT_EQ(home.strongestSupportedSecurityType, 16u);
    EXPECT_TRUE(home.hasSavedPassword);
    EXPECT_FALSE(home.isProfileBased);
    EXPECT_EQ(home.hiddenState, 0);
    const auto& office = *(*profiles)[1];
    EXPECT_TRUE(office.isProfileBased);
    EXPECT_EQ(office.addReason, 10);
    EXPECT_EQ(office.hiddenState, 1);
    const auto& cafe = *(*profiles)[2];
    EXPECT_EQ(cafe.supportedSecurityTypes, 256u);
    EXPECT_FALSE(cafe.hasSavedPassword);
    ASSERT_TRUE(cafe.lastJoinedOnAnyDeviceAt);
    EXPECT_EQ(cafe.lastJoinedOnAnyDeviceAt->unixSeconds(), 1700000000.0);
    const auto& spot = *(*profiles)[3];
    EXPECT_TRUE(spot.isPersonalHotspot);
    EXPECT_FALSE(spot.hasSavedPassword);
    EXPECT_TRUE(daemon->requests().empty()) << "listing asked for a secret";

    outside::Error error;
    EXPECT_EQ(service.passwordForKnownNetworkProfile(home, &error), "garden-gate-42");
    EXPECT_EQ(daemon->requests(), std::vector<std::string>{"GetSecrets u-home"});
}

TEST_F(WiFiInterfaceTest, TheCurrentProfileIsTheActiveWiFiConnection) {
    daemon->add(wpa2("u-home", "Home Net", "pw"));
    daemon->add(wpa2("u-work", "Work Net", "pw"));
    WiFiInterface service;
    EXPECT_EQ(service.currentKnownNetworkProfile(), nullptr);
    daemon->setActive("u-work");
    auto current = service.currentKnownNetworkProfile();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->identifier, "u-work");
}

TEST_F(WiFiInterfaceTest, ForgettingClearsTheSecretsThenDeletesTheConnection) {
    daemon->add(wpa2("u-home", "Home Net", "pw"));
    daemon->add(wpa2("u-work", "Work Net", "pw"));
    WiFiInterface service;
    const auto profiles = service.knownNetworkProfiles();
    ASSERT_TRUE(profiles && profiles->size() == 2);
    outside::Error error;
    EXPECT_TRUE(service.setPassword(std::nullopt, *profiles->front(), &error));
    EXPECT_TRUE(service.removeKnownNetworkProfile(*profiles->front(), WiFiInterface::removedByUser, &error));
    EXPECT_EQ(daemon->savedUUIDs(), std::vector<std::string>{"u-work"});
    EXPECT_EQ(daemon->requests(), (std::vector<std::string>{"ClearSecrets u-home", "Delete u-home"}));
    // Gone: a second removal fails with the daemon's reason.
    EXPECT_FALSE(service.removeKnownNetworkProfile(*profiles->front(), WiFiInterface::removedByUser, &error));
    EXPECT_EQ(error.domain, outside::wifi::errorDomain);
}

TEST_F(WiFiInterfaceTest, ChangesAreReportedAsEventsAndOneHeldWhileSuspendedComesOnResuming) {
    EventCount count;
    WiFiInterface service;
    service.setEventHandler(count.handler());
    service.activate();
    outside::Error error;
    ASSERT_TRUE(service.startMonitoringEventType(WiFiInterface::profilesChanged, &error));
    ASSERT_TRUE(service.startMonitoringEventType(WiFiInterface::currentNetworkChanged, &error));
    auto waitForEvents = [&](int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) { return count.waitFor(n, limit); };
    // The matches are installed by the event thread: announce until the first event is seen.
    for (int i = 0; i < 50; ++i) {
        daemon->add(wpa2("u-" + std::to_string(i), "Net", "pw"));
        if (waitForEvents(1, std::chrono::milliseconds(200))) break;
    }
    ASSERT_TRUE(waitForEvents(1));
    count.reset();
    daemon->setActive("u-0");
    EXPECT_TRUE(waitForEvents(1));

    service.suspend();
    count.reset();
    daemon->add(wpa2("u-held", "Held", "pw"));
    service.resume();
    EXPECT_TRUE(waitForEvents(1));
}

// Listening is asked for kind by kind, while the event thread runs: each kind is listened for
// from the moment it is asked for, and a change made before listening took hold still reaches
// the handler (it hears of a change once listening starts, so its owner reads afresh).
TEST_F(WiFiInterfaceTest, EachKindIsListenedForOnceAskedForAndAChangeBeforeListeningTookHoldIsNotLost) {
    daemon->add(wpa2("u-home", "Home Net", "pw"));
    EventCount count;
    WiFiInterface service;
    service.setEventHandler(count.handler());
    auto waitForEvents = [&](int n) { return count.waitFor(n); };
    auto reset = [&] { count.reset(); };
    service.activate();
    outside::Error error;
    ASSERT_TRUE(service.startMonitoringEventType(WiFiInterface::profilesChanged, &error));
    daemon->add(wpa2("u-new", "New Net", "pw"));  // at once, before the match may have taken hold
    ASSERT_TRUE(waitForEvents(1)) << "a connection saved as listening began was never heard of";
    // Current-network events are asked for only now, long after the first kind took hold.
    ASSERT_TRUE(service.startMonitoringEventType(WiFiInterface::currentNetworkChanged, &error));
    ASSERT_TRUE(waitForEvents(2));
    reset();
    daemon->setActive("u-home");
    EXPECT_TRUE(waitForEvents(1)) << "the joined network changed unheard";
}

}  // namespace
