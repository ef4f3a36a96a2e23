// The desktop's Wi-Fi configuration service: the saved Wi-Fi connections of the network settings
// daemon (NetworkManager, on the system bus) as known-network profiles, the network joined now,
// a profile's password, forgetting a profile, and events when any of these change.
//
// The system bus is the one libsystemd opens (DBUS_SYSTEM_BUS_ADDRESS names another, as tests
// do). Where there is no bus or no daemon, every list is empty and every call fails with an
// error; nothing blocks longer than the bus's call time-out.
//
// Event types: `profilesChanged` (a connection added, changed or removed) and
// `currentNetworkChanged` (the active connections changed).
//
// Queue contract: make it anywhere; call it from one queue at a time (the caller's serial
// queue). The event handler runs on the interface's own event thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/WiFiConfiguration/KnownNetworkProfile.h"

namespace outside::wifi {

using KnownNetworkProfilePtr = std::shared_ptr<KnownNetworkProfile>;

inline constexpr const char* errorDomain = "outside.WiFiConfiguration";
enum class ErrorCode { noService = 1, callFailed = 2, noPassword = 3 };

class WiFiInterface {
public:
    static constexpr int profilesChanged = 30;
    static constexpr int currentNetworkChanged = 2;
    // The reason `removeKnownNetworkProfile` takes for a person's request.
    static constexpr int removedByUser = 2;

    WiFiInterface();
    virtual ~WiFiInterface();  // invalidates
    WiFiInterface(const WiFiInterface&) = delete;
    WiFiInterface& operator=(const WiFiInterface&) = delete;

    void setEventHandler(std::function<void()> handler);
    void activate();
    bool startMonitoringEventType(int type, Error* error);

    // Every saved Wi-Fi connection in the daemon's order; none when the daemon cannot be asked.
    std::optional<std::vector<KnownNetworkProfilePtr>> knownNetworkProfiles();
    KnownNetworkProfilePtr currentKnownNetworkProfile();
    std::optional<std::string> passwordForKnownNetworkProfile(const KnownNetworkProfile& profile, Error* error);
    // With no password: removes the saved password (the connection stays).
    bool setPassword(const std::optional<std::string>& password, const KnownNetworkProfile& profile, Error* error);
    bool removeKnownNetworkProfile(const KnownNetworkProfile& profile, int reason, Error* error);

    // While suspended, events are held; resume delivers one when any arrived meanwhile.
    void suspend();
    void resume();
    void invalidate();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::wifi
