// The agent proxy against a service speaking the sync service's protocol in this process: what
// each call sends, how each reply reaches its completion, and a service that is not there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"

namespace {

// The longest a test waits for one reply or message before the expectation on it fails.
constexpr auto kSyncAgentProxyWait = std::chrono::seconds(10);

// Serves the extension calls: records what arrives and answers with what the test put in.
struct SyncAgentProxyTestService : outside::ipc::ListenerDelegate {
    // Guards `received`, which the handlers append to and the test reads. The answer fields below
    // are set without it: the test sets them before sending a call and waits for the replies
    // before changing them again.
    std::mutex mutex;
    std::vector<std::pair<std::string, outside::Value::Array>> received;
    outside::Value::Array fetchReply;
    outside::Value errorReply;  // null: success
    bool encrypted = true;
    outside::Value cloudTabDevices;  // the service's answer: an array, or null
    // A promise can be fulfilled only once, so one service object can take a single one-way
    // message.
    std::promise<void> oneWayArrived;

    // Gives each accepted connection its own method table. The handlers hold a plain `this`, so
    // the service has to outlive its connections; the test declares it ahead of the listener and
    // the proxy, which are therefore destroyed first.
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        namespace protocol = KRTLumoraBookmarksSyncAgentProtocol;
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // The handlers take this lambda by copy, since it is a local that is gone once the
        // connection has been accepted.
        auto record = [this](outside::ipc::Invocation& i) {
            std::lock_guard lock(mutex);
            received.emplace_back(i.selector, i.arguments);
        };
        for (const char* selector : {protocol::saveExtensionStates, protocol::saveExtensionDevice, protocol::deleteCloudExtensionDevices})
            table->on(selector, [this, record](outside::ipc::Invocation& i) {
                // Recording comes before the reply, so the entry is already in `received` when the
                // completion runs in the test.
                record(i);
                i.reply({errorReply});
            });
        table->on(protocol::getCloudExtensionStates, [this, record](outside::ipc::Invocation& i) {
            record(i);
            i.reply(fetchReply);
        });
        // This call and the next are answered without being recorded; the test checks them by
        // their completions alone.
        table->on(protocol::getCloudSettingsContainerMorwenState, [this](outside::ipc::Invocation& i) { i.reply({outside::Value(encrypted)}); });
        table->on(protocol::getCloudTabDevices, [this](outside::ipc::Invocation& i) { i.reply({cloudTabDevices}); });
        table->on(protocol::userDidUpdateVimbleExtensionsDatabase, [this, record](outside::ipc::Invocation& i) {
            record(i);
            oneWayArrived.set_value();
        });
        // The interface and the handlers are in place before resume, so the first message finds
        // them.
        connection->setExportedInterface(protocol::interface());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

// Waits with a limit and then takes the value out. get() leaves the future without a state, so
// each future can be passed here once.
template <typename T>
T syncAgentProxyAwait(std::future<T>& future) {
    EXPECT_EQ(future.wait_for(kSyncAgentProxyWait), std::future_status::ready);
    return future.get();
}

}  // namespace

TEST(KRTLumoraBookmarksSyncAgentProxyTest, ForwardsTheExtensionCallsAndTheirReplies) {
    // The process ID keeps test processes running at the same time from claiming one another's
    // service name.
    const std::string serviceName = "com.zantic.test.LumoraBookmarksSyncAgent" + std::to_string(::getpid());
    auto service = std::make_shared<SyncAgentProxyTestService>();
    auto listener = outside::ipc::Listener::startForService(serviceName, service);
    ASSERT_TRUE(listener.ok());
    // Stops the listener on every way out of the test, including the early return of a failed
    // ASSERT further down.
    struct ListenerStop {
        outside::ipc::Listener::Ptr listener;
        ~ListenerStop() { listener->invalidate(); }
    } listenerStop{*listener};
    KRTLumoraBookmarksSyncAgentProxy proxy(serviceName);
    const outside::Value::Dictionary device{{"DeviceUUIDString", outside::Value("me")}};
    const outside::Value::Dictionary states{{"e (T)", outside::Value(outside::Value::Dictionary{{"DisplayName", outside::Value("E")}})}};

    // Saves and deletions: the arguments as given, and the error, if any, back.
    for (bool fails : {false, true}) {
        service->errorReply = fails ? outside::Value(outside::Error("TestDomain", 3)) : outside::Value();
        // The completions refer to these locals, so all three are awaited before the round ends
        // and the promises are destroyed.
        std::promise<std::optional<outside::Error>> saved, savedDevice, deleted;
        // The three calls go out without waiting in between, and the checks on `received` below
        // expect them to arrive in this order.
        proxy.saveExtensionStatesWithDictionaryRepresentation(states, device, [&](auto e) { saved.set_value(e); });
        proxy.saveExtensionDeviceWithDictionaryRepresentation(device, [&](auto e) { savedDevice.set_value(e); });
        proxy.deleteCloudExtensionDevicesWithUUIDStrings({"a", "b"}, [&](auto e) { deleted.set_value(e); });
        for (auto* promise : {&saved, &savedDevice, &deleted}) {
            auto future = promise->get_future();
            auto error = syncAgentProxyAwait(future);
            EXPECT_EQ(error.has_value(), fails);
            if (error) {
                EXPECT_TRUE(error->is("TestDomain", 3));
            }
        }
    }
    {
        // Two rounds of three calls make six entries: 0 to 2 from the successful round, 3 to 5
        // from the failing one. The contents are checked for the first round.
        std::lock_guard lock(service->mutex);
        ASSERT_EQ(service->received.size(), 6u);
        EXPECT_EQ(service->received[0].first, KRTLumoraBookmarksSyncAgentProtocol::saveExtensionStates);
        EXPECT_EQ(service->received[0].second, (outside::Value::Array{outside::Value(states), outside::Value(device)}));
        EXPECT_EQ(service->received[1].second, (outside::Value::Array{outside::Value(device)}));
        // Both identifiers have to arrive inside a single array argument.
        EXPECT_EQ(service->received[2].second, (outside::Value::Array{outside::Value(outside::Value::Array{outside::Value("a"), outside::Value("b")})}));
    }

    // The fetch: states and devices, or the error alone; a malformed reply reads as empty.
    struct FetchCase {
        const char* name;
        outside::Value::Array reply;
        // The expected sizes, not contents. In "error wins" one state is sent, yet 0 states are
        // expected because the error at index 2 discards the rest. In "nothing stored" the three
        // nulls are neither dictionary, array nor error, which gives 0, 0 and no error.
        std::size_t states, devices;
        bool error;
    } fetchCases[] = {
        {"both", {outside::Value(states), outside::Value(outside::Value::Array{outside::Value(device)}), outside::Value()}, 1, 1, false},
        {"error wins", {outside::Value(states), outside::Value(outside::Value::Array{}), outside::Value(outside::Error("TestDomain", 8))}, 0, 0, true},
        {"nothing stored", {outside::Value(), outside::Value(), outside::Value()}, 0, 0, false},
    };
    for (const auto& c : fetchCases) {
        // Set before the call, since the handler reads it when the message arrives.
        service->fetchReply = c.reply;
        std::promise<std::tuple<std::size_t, std::size_t, bool>> fetched;
        proxy.getCloudExtensionStatesWithCompletionHandler(
            [&](outside::Value::Dictionary s, outside::Value::Array d, std::optional<outside::Error> e) { fetched.set_value({s.size(), d.size(), e.has_value()}); });
        auto future = fetched.get_future();
        EXPECT_EQ(syncAgentProxyAwait(future), std::make_tuple(c.states, c.devices, c.error)) << c.name;
    }

    for (bool encrypted : {true, false}) {
        service->encrypted = encrypted;
        std::promise<std::optional<bool>> answered;
        proxy.getCloudSettingsContainerMorwenStateWithCompletionHandler([&](std::optional<bool> supported) { answered.set_value(supported); });
        auto future = answered.get_future();
        // An empty optional equals neither true nor false, so this also fails if the answer false
        // is turned into nothing.
        EXPECT_EQ(syncAgentProxyAwait(future), encrypted);
    }

    // The other devices' tabs: the array as the service keeps it, or nothing.
    const outside::Value::Array devices{outside::Value(outside::Value::Dictionary{
        {"UUIDString", outside::Value("D1")}, {"Dictionary", outside::Value(outside::Value::Dictionary{{"DeviceName", outside::Value("Laptop")}})}})};
    for (const auto& kept : {std::optional(devices), std::optional<outside::Value::Array>()}) {
        // In the second round the service answers with a null, which is no array, so the proxy has
        // to report nothing although the service was reached.
        service->cloudTabDevices = kept ? outside::Value(*kept) : outside::Value();
        std::promise<std::optional<outside::Value::Array>> answered;
        proxy.getCloudTabDevicesWithCompletionHandler([&](std::optional<outside::Value::Array> d) { answered.set_value(std::move(d)); });
        auto future = answered.get_future();
        EXPECT_EQ(syncAgentProxyAwait(future), kept);
    }

    // A one-way call has no completion, so its arrival is observed at the service through this
    // promise.
    auto arrived = service->oneWayArrived.get_future();
    proxy.userDidUpdateVimbleExtensionsDatabase();
    EXPECT_EQ(arrived.wait_for(kSyncAgentProxyWait), std::future_status::ready);
}

TEST(KRTLumoraBookmarksSyncAgentProxyTest, AServiceThatIsNotThereAnswersEveryCallOnce) {
    // No listener is started under this name, so the answers have to come from the proxy's
    // connection error handlers.
    KRTLumoraBookmarksSyncAgentProxy proxy("com.zantic.test.NoSuchSyncAgent" + std::to_string(::getpid()));
    // Setting a promise a second time throws, so a completion that ran twice while its promise is
    // alive would not go unnoticed.
    std::promise<bool> fetched, saved;
    std::promise<std::optional<bool>> encrypted;
    std::promise<std::optional<outside::Value::Array>> tabs;
    proxy.getCloudTabDevicesWithCompletionHandler([&](std::optional<outside::Value::Array> d) { tabs.set_value(std::move(d)); });
    proxy.getCloudExtensionStatesWithCompletionHandler(
        [&](outside::Value::Dictionary, outside::Value::Array, std::optional<outside::Error> e) { fetched.set_value(e.has_value()); });
    // An empty device record is enough here, since the proxy forwards the dictionary without
    // looking into it.
    proxy.saveExtensionDeviceWithDictionaryRepresentation({}, [&](std::optional<outside::Error> e) { saved.set_value(e.has_value()); });
    proxy.getCloudSettingsContainerMorwenStateWithCompletionHandler([&](std::optional<bool> supported) { encrypted.set_value(supported); });
    // These two completions have an error parameter and must receive one.
    for (auto* promise : {&fetched, &saved}) {
        auto future = promise->get_future();
        EXPECT_TRUE(syncAgentProxyAwait(future)) << "answered with the connection's error";
    }
    // The remaining two have no error parameter, so the proxy drops the error and passes an empty
    // optional. For the encryption state that differs from false, which would be a statement about
    // the container.
    auto future = encrypted.get_future();
    EXPECT_EQ(syncAgentProxyAwait(future), std::nullopt) << "nothing known about the container";
    auto tabsFuture = tabs.get_future();
    EXPECT_EQ(syncAgentProxyAwait(tabsFuture), std::nullopt) << "no devices known";
}
