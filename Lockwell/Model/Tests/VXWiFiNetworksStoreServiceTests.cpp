// The app's Wi-Fi networks store over the Wi-Fi configuration service, against a network
// settings daemon of the test's own on a private bus: what it lists, that a password is asked
// for only when wanted, what forgetting removes there, changes made elsewhere, and the demo set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/NetworkManagerStandIn.h"
#include "Outside/WiFiConfiguration/WiFiInterface.h"

using outside::testing::NetworkManagerStandIn;

namespace {

// Builds a password-protected network in the shape the daemon stores it. An empty password is
// allowed: the office connection in SetUp passes one.
NetworkManagerStandIn::Connection personal(std::string uuid, std::string ssid, std::string password) {
    NetworkManagerStandIn::Connection c;
    c.uuid = std::move(uuid);
    c.ssid = std::move(ssid);
    c.keyManagement = "wpa-psk";
    c.protocols = {"rsn"};
    c.password = std::move(password);
    return c;
}

// Keeps the order of the list, so comparing the result also checks the order the store publishes.
std::vector<std::string> idsOf(const std::vector<VXWiFiNetwork>& networks) {
    std::vector<std::string> ids;
    for (const auto& n : networks) ids.push_back(n.id.rawValue);
    return ids;
}

// Each test gets its own private bus and daemon, and a store that talks to them. Two clocks are in
// play: the daemon answers in real time, so its effects are awaited with until, while the store's
// two-second pause runs on the scheduler and passes when a test calls advance.
class WiFiServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.emplace();
        // The check comes before the dereference below: without a daemon there is nothing to point
        // at, and a fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(settings->daemon) << "dbus-daemon runs the private bus (scripts/packages.txt installs it)";
        daemon = &*settings->daemon;
        daemon->add(personal("u-home", "Home Net", "garden-gate-42"));
        NetworkManagerStandIn::Connection cafe;
        cafe.uuid = "u-cafe";
        cafe.ssid = "Cafe";
        daemon->add(cafe);
        // The file name under /usr/lib is what sets the office connection apart; the tests expect
        // it to be listed as managed.
        auto office = personal("u-office", "Office", "");
        office.filename = "/usr/lib/NetworkManager/system-connections/office.nmconnection";
        daemon->add(office);
        daemon->setActive("u-home");
    }
    // Order matters: the store goes first, then the queue is drained while the bus is still there,
    // and the settings go last because daemon points into them.
    void TearDown() override {
        store.reset();
        scheduler.runUntilIdle();
        vx_defaults()->removeObject("ShowDemoWiFiNetworks");
        settings.reset();
    }
    // Waits for the joined network as well as the list, so it needs an active connection in the
    // daemon; with none the wait would run to its limit.
    void open() {
        store = VXWiFiNetworksStore::make();
        ASSERT_TRUE(until([&] { return store->loadedNetworks.get() && store->activeWiFiNetwork.get(); }));
    }
    // Runs the scheduler until the condition holds and answers false if 20 seconds of real time
    // pass first.
    bool until(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, std::chrono::seconds(20)); }

    outside::dispatch::TestScheduler scheduler;
    std::optional<outside::testing::PrivateNetworkSettings> settings;
    NetworkManagerStandIn* daemon = nullptr;
    std::shared_ptr<VXWiFiNetworksStore> store;
};

TEST_F(WiFiServiceStoreTest, ReportsItselfLoadedOnlyOnceTheServicesNetworksAreApplied) {
    store = VXWiFiNetworksStore::make();
    std::vector<std::vector<std::string>> listedWhenLoaded;
    // The observer copies the list at the moment loaded turns true. One recorded entry with all
    // three ids shows that the list was filled before the flag changed and that the flag changed
    // once.
    auto watch = store->loadedNetworks.observe([&](bool, bool loaded) {
        if (loaded) listedWhenLoaded.push_back(idsOf(store->savedNetworks.get()));
    });
    EXPECT_FALSE(store->loadedNetworks.get());
    ASSERT_TRUE(until([&] { return store->loadedNetworks.get(); }));
    EXPECT_EQ(listedWhenLoaded, (std::vector<std::vector<std::string>>{{"u-home", "u-cafe", "u-office"}}))
        << "lists waiting for the networks are told once, with them";
}

TEST_F(WiFiServiceStoreTest, ListsTheSavedNetworksAndTheJoinedOneWithoutReadingAPassword) {
    open();
    EXPECT_EQ(idsOf(store->savedNetworks.get()), (std::vector<std::string>{"u-home", "u-cafe", "u-office"}));
    ASSERT_TRUE(store->activeWiFiNetwork.get());
    EXPECT_EQ(store->activeWiFiNetwork.get()->ssid, "Home Net");
    const auto home = *store->savedNetwork({"u-home"});
    EXPECT_FALSE(home.password);
    // The network is known to have a password although none was read: hasPassword does not depend
    // on the password field being filled.
    EXPECT_TRUE(home.hasPassword());
    EXPECT_FALSE(store->savedNetwork({"u-cafe"})->hasPassword());
    EXPECT_TRUE(store->savedNetwork({"u-office"})->isManagedByProfile);
    EXPECT_TRUE(daemon->requests().empty()) << "a password was read before anyone asked";

    // The outer optional tells whether the callback came, the inner one whether it brought a
    // password.
    std::optional<std::optional<std::string>> read;
    store->readPassword(home, [&](std::optional<std::string> password) { read = std::move(password); });
    ASSERT_TRUE(until([&] { return read.has_value(); }));
    EXPECT_EQ(*read, "garden-gate-42");
    EXPECT_EQ(daemon->requests(), std::vector<std::string>{"GetSecrets u-home"});
}

TEST_F(WiFiServiceStoreTest, ForgettingRemovesTheConnectionsThereButLeavesAManagedOne) {
    open();
    bool done = false;
    store->forgetNetworks({{"u-home"}, {"u-office"}, {"u-unknown"}}, [&] { done = true; });
    // Waiting for three requests means that the removal of u-home has been asked for in full
    // before the clock moves. The managed and the unknown id add no request.
    ASSERT_TRUE(until([&] { return daemon->requests().size() == 3; }));
    // The store gives the daemon two seconds to settle before it reloads.
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(until([&] { return done; }));
    EXPECT_EQ(daemon->savedUUIDs(), (std::vector<std::string>{"u-cafe", "u-office"}));
    EXPECT_EQ(daemon->requests(), (std::vector<std::string>{"ClearSecrets u-home", "ClearSecrets u-home", "Delete u-home"}));
    EXPECT_EQ(idsOf(store->savedNetworks.get()), (std::vector<std::string>{"u-cafe", "u-office"}));
}

TEST_F(WiFiServiceStoreTest, ANetworkSavedElsewhereAppearsAndOneDeletedElsewhereGoes) {
    open();
    daemon->add(personal("u-new", "New Net", "pw"));
    EXPECT_TRUE(until([&] { return store->contains({"u-new"}); }));
    // Deleted by another program: the daemon announces it and the list follows.
    outside::wifi::WiFiInterface other;
    // A second client of the service plays the other program. Its first profile is expected to be
    // u-home, the connection added first.
    const auto profiles = other.knownNetworkProfiles();
    ASSERT_TRUE(profiles && !profiles->empty());
    ASSERT_TRUE(other.removeKnownNetworkProfile(*profiles->front(), outside::wifi::WiFiInterface::removedByUser, nullptr));
    EXPECT_TRUE(until([&] { return !store->contains({"u-home"}); }));
}

TEST_F(WiFiServiceStoreTest, TurningTheDemoPreferenceOnOrOffSwapsTheListsAtOnce) {
    open();
    // No event of the daemon comes: the preference itself is observed.
    vx_defaults()->setBool(true, "ShowDemoWiFiNetworks");
    ASSERT_TRUE(until([&] { return store->contains({"Home Wi-Fi"}); }));
    const auto demo = store->savedNetworks.get();
    ASSERT_GE(demo.size(), 3u);
    EXPECT_EQ(demo[1].ssid, "Caf\u00e9 Wi-Fi");
    EXPECT_FALSE(store->contains({"u-home"}));
    EXPECT_EQ(store->activeWiFiNetwork.get()->id.rawValue, "Home Wi-Fi");
    // Forgetting does nothing while the demo set shows.
    bool forgotten = false;
    store->forgetNetwork(demo.front(), [&] { forgotten = true; });
    ASSERT_TRUE(until([&] { return forgotten; }));
    EXPECT_TRUE(store->contains({"Home Wi-Fi"}));

    vx_defaults()->setBool(false, "ShowDemoWiFiNetworks");
    EXPECT_TRUE(until([&] { return store->contains({"u-home"}) && !store->contains({"Home Wi-Fi"}); }));
    EXPECT_EQ(store->activeWiFiNetwork.get()->id.rawValue, "u-home");
    // Neither the swap nor the forget request on the demo set reached the daemon as a password
    // read or a deletion.
    EXPECT_TRUE(daemon->requests().empty());
}

TEST_F(WiFiServiceStoreTest, AReloadLeavesTheDemoSetAsItIsSoAnOpenPaneKeepsItsNetwork) {
    open();
    vx_defaults()->setBool(true, "ShowDemoWiFiNetworks");
    ASSERT_TRUE(until([&] { return store->contains({"Home Wi-Fi"}); }));
    const auto demo = store->savedNetworks.get();
    // Forgetting several ends with a reload, later than the demo set's dates.
    bool done = false;
    store->forgetNetworks({{"Home Wi-Fi"}}, [&] { done = true; });
    // Work already queued runs before the clock moves, so a pause that starts from it is counting
    // by the time advance is called.
    scheduler.runUntilIdle();
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(until([&] { return done; }));
    // Whole networks are compared here, not just their ids.
    EXPECT_EQ(store->savedNetworks.get(), demo);
}

TEST_F(WiFiServiceStoreTest, AStoreReleasedWhileForgettingIsNotKeptAliveByItsPendingWait) {
    open();
    bool done = false;
    store->forgetNetworks({{"u-home"}}, [&] { done = true; });
    ASSERT_TRUE(until([&] { return daemon->requests().size() == 3; }));
    std::weak_ptr<VXWiFiNetworksStore> released = store;
    // This drops the owning pointer the test holds. A pause that captured a shared pointer to the
    // store would keep the weak pointer from expiring.
    store.reset();
    EXPECT_TRUE(released.expired());
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_TRUE(until([&] { return done; })) << "the caller still hears that forgetting ended";
}

// What the service refuses is logged with the error's log description: its domain and code.
TEST_F(WiFiServiceStoreTest, AFailedPasswordReadAndAFailedMonitoringAreLoggedWithTheErrorsLogDescription) {
    // The lock lets messages arrive from more than one thread.
    std::mutex mutex;
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(mutex);
        if (record.level == outside::log::Level::Error) logged.push_back(record.message);
    });
    open();
    std::optional<std::optional<std::string>> read;
    // u-cafe was saved without a password, so the read fails: the callback still comes, with
    // nothing in it.
    store->readPassword(*store->savedNetwork({"u-cafe"}), [&](std::optional<std::string> password) { read = std::move(password); });
    ASSERT_TRUE(until([&] { return read.has_value(); }));
    EXPECT_FALSE(*read);

    // A store whose system bus is not there cannot monitor; it still loads (nothing).
    const std::string privateBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    auto unmonitored = VXWiFiNetworksStore::make();
    // The result is kept and checked later, because an ASSERT here would return before the bus
    // address is restored and the sink taken out, and the sink refers to locals of this test.
    const bool loaded = until([&] { return unmonitored->loadedNetworks.get(); });
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", privateBus.c_str(), 1);
    unmonitored.reset();
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(loaded);
    const auto described = [](outside::wifi::ErrorCode code, const char* description) {
        return outside::Error::withDescription(outside::wifi::errorDomain, int(code), description).debugDescription();
    };
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Failed to read the password for a known Wi-Fi network profile. " +
                              described(outside::wifi::ErrorCode::noPassword, "the network has no saved password"),
                          "Failed to start monitoring Wi-Fi network events. " +
                              described(outside::wifi::ErrorCode::noService, "the interface is not active or there is no system bus")}));
}

}  // namespace
