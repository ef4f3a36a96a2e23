/*
 * Talks to NetworkManager through two system bus connections: one carries the caller's method
 * calls, the other belongs to a thread that listens for signals. Saved connections are read as
 * nested setting maps and turned into profiles, whose object path later calls use to fetch or
 * clear a password or delete the connection. Signals carry no detail to the handler, which only
 * learns that something changed and has to read again. A single mutex guards what the two threads
 * share: the handler, the suspension state and the kinds of event asked for. Activation comes
 * before monitoring, since monitoring is refused until the event connection exists.
 */
#include "Outside/WiFiConfiguration/WiFiInterface.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "Outside/Base/SessionBusCalls.h"

namespace outside::wifi {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
// Serves both as the value of a connection's "type" and as the name of its group of Wi-Fi
// settings.
constexpr const char* kWirelessType = "802-11-wireless";
constexpr const char* kSecuritySetting = "802-11-wireless-security";
// Connection files under this folder come with the system and cannot be changed by the user.
constexpr std::string_view kReadOnlyConnections = "/usr/lib/";
// Secret flags: the secret is never saved, or not needed.
constexpr std::uint32_t kSecretNotSaved = 2, kSecretNotRequired = 4;

// The values of a connection's settings this interface reads.
using SettingValue = std::variant<std::monostate, std::string, bool, std::uint64_t, std::vector<std::string>>;
using Settings = std::map<std::string, std::map<std::string, SettingValue>>;

// Prefers the daemon's message, then the error's name. With neither, the negative errno that
// sd-bus returns is shown as a positive number: status -110 ends the text with "(110)".
Error busError(ErrorCode code, const sd_bus_error& error, int status) {
    std::string text = error.message ? error.message : (error.name ? error.name : "");
    if (text.empty()) text = "the network settings service did not answer (" + std::to_string(-status) + ")";
    return Error::withDescription(errorDomain, static_cast<std::int64_t>(code), text);
}

// Reads one variant's value (the message stands before the variant).
SettingValue readVariant(const SessionBusCalls& bus, sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    // Anything but a variant gives an empty value and leaves the message where it stood.
    if (bus.peekType(m, &type, &contents) <= 0 || type != 'v' || !contents) return {};
    if (bus.enterContainer(m, 'v', contents) < 0) return {};
    SettingValue value;
    const std::string signature(contents);
    if (signature == "s" || signature == "o") {
        const char* s = nullptr;
        if (bus.readBasic(m, signature[0], &s) >= 0 && s) value = std::string(s);
    } else if (signature == "b") {
        // sd-bus writes a boolean as an int, so reading straight into a bool would overrun it.
        int b = 0;
        if (bus.readBasic(m, 'b', &b) >= 0) value = b != 0;
    } else if (signature == "u") {
        std::uint32_t u = 0;
        // Widened so that 32-bit flags and 64-bit timestamps can both be looked up as
        // std::uint64_t.
        if (bus.readBasic(m, 'u', &u) >= 0) value = std::uint64_t(u);
    } else if (signature == "t") {
        std::uint64_t t = 0;
        if (bus.readBasic(m, 't', &t) >= 0) value = t;
    } else if (signature == "ay") {
        const void* bytes = nullptr;
        size_t size = 0;
        // An SSID arrives as bytes, not text. Building the string with its size keeps any zero
        // bytes inside it.
        if (bus.readArray(m, 'y', &bytes, &size) >= 0) value = std::string(static_cast<const char*>(bytes), size);
    } else if (signature == "as") {
        std::vector<std::string> list;
        if (bus.enterContainer(m, 'a', "s") >= 0) {
            const char* s = nullptr;
            while (bus.readBasic(m, 's', &s) > 0) list.emplace_back(s ? s : "");
            bus.exitContainer(m);
        }
        value = std::move(list);
    } else {
        // Types not read here, such as nested dictionaries, must still be stepped over: sd-bus
        // refuses to leave a container that has unread contents, and the rest of the settings
        // would be lost. The value stays std::monostate.
        bus.skip(m, contents);
    }
    bus.exitContainer(m);
    return value;
}

// Reads a{sa{sv}}.
Settings readSettings(const SessionBusCalls& bus, sd_bus_message* m) {
    Settings settings;
    if (bus.enterContainer(m, 'a', "{sa{sv}}") < 0) return settings;
    // Entering gives 0 at the end of the array and a negative number on failure, so either one
    // ends the loop with what was read so far.
    while (bus.enterContainer(m, 'e', "sa{sv}") > 0) {
        const char* name = nullptr;
        bus.readBasic(m, 's', &name);
        // Creates the group even if it turns out to hold no keys; profileAt takes the mere
        // presence of the security group to mean a secured network.
        auto& group = settings[name ? name : ""];
        if (bus.enterContainer(m, 'a', "{sv}") >= 0) {
            while (bus.enterContainer(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                bus.readBasic(m, 's', &key);
                group[key ? key : ""] = readVariant(bus, m);
                bus.exitContainer(m);
            }
            bus.exitContainer(m);
        }
        bus.exitContainer(m);
    }
    bus.exitContainer(m);
    return settings;
}

// Gives nothing when the group or key is missing, and also when the value was stored as another
// type, so callers need only one fallback for all three.
template <typename T>
std::optional<T> setting(const Settings& settings, const std::string& group, const std::string& key) {
    auto g = settings.find(group);
    if (g == settings.end()) return std::nullopt;
    auto v = g->second.find(key);
    if (v == g->second.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&v->second)) return *value;
    return std::nullopt;
}

// Reads an array of object paths, either from a method's reply or from a property's value. A
// message of another shape gives an empty list.
std::vector<std::string> readObjectPaths(const SessionBusCalls& bus, sd_bus_message* m) {
    std::vector<std::string> paths;
    if (bus.enterContainer(m, 'a', "o") >= 0) {
        const char* path = nullptr;
        while (bus.readBasic(m, 'o', &path) > 0) paths.emplace_back(path ? path : "");
        bus.exitContainer(m);
    }
    return paths;
}

}  // namespace

// Maps NetworkManager's key management to bits: "wpa-psk" with only rsn gives 16 for both fields,
// while with neither protocol named it gives supported 4 | 16 = 20 and strongest 16. Key
// management is ignored when the connection has no security group, which means an open network.
SecurityTypes securityTypesOf(const std::string& keyManagement, bool hasSecuritySettings, bool wpa, bool rsn) {
    if (!hasSecuritySettings) return {256, 256};
    // Neither protocol named: the connection accepts both.
    if (!wpa && !rsn) wpa = rsn = true;
    // At least one protocol is true by now, so a bit is always set. Where both are accepted, the
    // rsn bit counts as the stronger.
    auto both = [&](std::uint64_t wpaBit, std::uint64_t rsnBit) {
        SecurityTypes t;
        if (wpa) t.supported |= wpaBit;
        if (rsn) t.supported |= rsnBit;
        t.strongest = rsn ? rsnBit : wpaBit;
        return t;
    };
    if (keyManagement == "none") return {1, 1};
    if (keyManagement == "owe") return {512, 512};
    if (keyManagement == "wpa-psk" || keyManagement == "wpa-none") return both(4, 16);
    if (keyManagement == "sae") return {64, 64};
    if (keyManagement == "wpa-eap") return both(8, 32);
    if (keyManagement == "wpa-eap-suite-b-192") return {128, 128};
    // A secured connection with unrecognised key management, "ieee8021x" for one, is reported as
    // unknown rather than open.
    return {unknownSecurityType, unknownSecurityType};
}

struct WiFiInterface::Impl {
    const SessionBusCalls& bus = sessionBusCalls();
    sd_bus* calls = nullptr;  // used on the caller's queue only
    // Guards handler, suspended, heldEvent and the two monitor flags. It is not recursive, so it
    // must be released before deliver() is called.
    std::mutex mutex;
    std::function<void()> handler;
    bool suspended = false;
    bool heldEvent = false;
    std::atomic<bool> stop{false};
    std::thread events;
    sd_bus* eventBus = nullptr;  // used on the event thread only (after activation)
    bool monitorProfiles = false, monitorCurrent = false;

    // Without a usable bus, calls stays null, and each request checks for that before using it.
    Impl() {
        if (bus.complete() && bus.openSystem(&calls) < 0) calls = nullptr;
    }
    ~Impl() { close(); }

    // The thread must be joined before its connection is released, because it uses eventBus until
    // it ends. Pointers are cleared so that a second close, from the destructor after
    // invalidate(), does nothing. Must not run on the event thread, which cannot join itself.
    void close() {
        stop = true;
        if (events.joinable()) events.join();
        if (eventBus) bus.flushCloseUnref(eventBus);
        eventBus = nullptr;
        if (calls) bus.flushCloseUnref(calls);
        calls = nullptr;
    }

    // Sends either no arguments or exactly one, described by types. On success the caller owns the
    // reply and must unref it.
    bool call(const char* path, const char* interface, const char* member, sd_bus_message** reply, Error* error,
              const char* types = nullptr, const char* argument = nullptr) {
        if (!calls) {
            if (error) *error = Error::withDescription(errorDomain, int(ErrorCode::noService), "there is no system bus");
            return false;
        }
        sd_bus_error e = SD_BUS_ERROR_NULL;
        const int r = types ? bus.callMethod(calls, kService, path, interface, member, &e, reply, types, argument)
                            : bus.callMethod(calls, kService, path, interface, member, &e, reply, "");
        // The text is copied into the Error before errorFree releases the strings it came from.
        if (r < 0 && error) *error = busError(ErrorCode::callFailed, e, r);
        bus.errorFree(&e);
        return r >= 0;
    }

    // A property of type `type` ("s" or "o").
    std::optional<std::string> stringProperty(const char* path, const char* interface, const char* name, const char* type) {
        if (!calls) return std::nullopt;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<std::string> value;
        // The reply stands inside the property's variant.
        if (bus.getProperty(calls, kService, path, interface, name, &e, &reply, type) >= 0) {
            const char* s = nullptr;
            // Copied because s points into the reply, which is released below.
            if (bus.readBasic(reply, type[0], &s) >= 0 && s) value = std::string(s);
        }
        if (reply) bus.messageUnref(reply);
        bus.errorFree(&e);
        return value;
    }

    // Gives null when the settings cannot be read or the connection is not Wi-Fi; callers skip
    // such paths. Secrets are not requested here.
    KnownNetworkProfilePtr profileAt(const std::string& path) {
        sd_bus_message* reply = nullptr;
        if (!call(path.c_str(), kConnectionInterface, "GetSettings", &reply, nullptr)) return nullptr;
        const Settings settings = readSettings(bus, reply);
        bus.messageUnref(reply);
        // A missing type compares unequal too, so it is rejected in the same way.
        if (setting<std::string>(settings, "connection", "type") != std::string(kWirelessType)) return nullptr;
        auto profile = std::make_shared<KnownNetworkProfile>();
        profile->objectPath = path;
        profile->identifier = setting<std::string>(settings, "connection", "uuid");
        if (auto ssid = setting<std::string>(settings, kWirelessType, "ssid"); ssid && !ssid->empty()) profile->networkName = ssid;
        // A missing or zero timestamp is not taken as a join date, which would otherwise show as
        // 1970.
        if (auto joined = setting<std::uint64_t>(settings, "connection", "timestamp"); joined && *joined > 0)
            profile->lastJoinedOnAnyDeviceAt = Date::fromUnixSeconds(double(*joined));
        profile->hiddenState = setting<bool>(settings, kWirelessType, "hidden").value_or(false) ? 1 : 0;
        profile->isPersonalHotspot = setting<std::string>(settings, kWirelessType, "mode") == std::string("ap");
        const bool secured = settings.count(kSecuritySetting) > 0;
        const std::string keyManagement = setting<std::string>(settings, kSecuritySetting, "key-mgmt").value_or("");
        bool wpa = false, rsn = false;
        // A missing "proto" list leaves both flags false, which securityTypesOf reads as accepting
        // both.
        for (const auto& proto : setting<std::vector<std::string>>(settings, kSecuritySetting, "proto").value_or(std::vector<std::string>{})) {
            wpa = wpa || proto == "wpa";
            rsn = rsn || proto == "rsn";
        }
        const SecurityTypes security = securityTypesOf(keyManagement, secured, wpa, rsn);
        profile->supportedSecurityTypes = security.supported;
        profile->strongestSupportedSecurityType = security.strongest;
        // WEP keys and passphrases keep their flags under different names. Missing flags count as
        // 0, meaning the secret is saved.
        const char* secretFlags = keyManagement == "none" ? "wep-key-flags" : "psk-flags";
        const auto flags = setting<std::uint64_t>(settings, kSecuritySetting, secretFlags).value_or(0);
        const bool hasSecret = keyManagement == "none" || keyManagement == "wpa-psk" || keyManagement == "sae" || keyManagement == "wpa-none";
        // Worked out from the flags alone, so listing never asks for a password. The mask is 2 | 4
        // = 6: flags of 2 give 2 and no saved password, while flags of 1 give 0 and count as
        // saved.
        profile->hasSavedPassword = secured && hasSecret && (flags & (kSecretNotSaved | kSecretNotRequired)) == 0;
        // rfind with position 0 tests only the start of the path: "/usr/lib/NetworkManager/..."
        // matches, "/etc/NetworkManager/..." does not. If the file name cannot be read, the
        // profile is not marked.
        if (auto file = stringProperty(path.c_str(), kConnectionInterface, "Filename", "s"); file && file->rfind(kReadOnlyConnections, 0) == 0) {
            profile->isProfileBased = true;
            profile->addReason = 10;
        }
        return profile;
    }

    // Runs on the event thread for signals and on the caller's thread from resume(). The handler
    // is copied under the lock and run after it, so it may itself call setEventHandler or suspend
    // without deadlock.
    void deliver() {
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            if (suspended) {
                // A flag, not a count: five signals while suspended become one event on resuming.
                heldEvent = true;
                return;
            }
            run = handler;
        }
        if (run) run();
    }

    // Shared by all the matches, as the signal's contents are not needed. Returning 0 lets sd-bus
    // go on to other callbacks.
    static int onSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<Impl*>(userdata)->deliver();
        return 0;
    }
};

WiFiInterface::WiFiInterface() : impl_(std::make_unique<Impl>()) {}
WiFiInterface::~WiFiInterface() { invalidate(); }

// A delivery that has already copied the previous handler still runs that one.
void WiFiInterface::setEventHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void WiFiInterface::activate() {
    auto& d = *impl_;
    // Does nothing while a thread already exists. Failure to open the bus is silent here and shows
    // up as the error from startMonitoringEventType.
    if (d.events.joinable() || !d.bus.complete() || d.bus.openSystem(&d.eventBus) < 0) return;
    d.events = std::thread([&d] {
        // Each kind of event is listened for once it is asked for, whenever that is (the two are
        // usually asked for one after the other, while this thread already runs).
        bool matchedProfiles = false, matchedCurrent = false;
        // Each pass looks for new requests, handles what has arrived and waits briefly, so a
        // request or a stop is noticed without waking the thread.
        while (!d.stop) {
            // Remembered until the lock is released, because deliver() takes the same mutex.
            bool matchedNow = false;
            {
                std::lock_guard lock(d.mutex);
                if (d.monitorProfiles && !matchedProfiles) {
                    d.bus.matchSignal(d.eventBus, nullptr, kService, kSettingsPath, kSettingsInterface, "NewConnection", &Impl::onSignal, &d);
                    d.bus.matchSignal(d.eventBus, nullptr, kService, kSettingsPath, kSettingsInterface, "ConnectionRemoved", &Impl::onSignal, &d);
                    // No path is given, since each saved connection sends "Updated" from its own
                    // object.
                    d.bus.matchSignal(d.eventBus, nullptr, kService, nullptr, kConnectionInterface, "Updated", &Impl::onSignal, &d);
                    matchedProfiles = matchedNow = true;
                }
                if (d.monitorCurrent && !matchedCurrent) {
                    // Matches a change to any of the manager's properties, not just its active
                    // connections, so the handler may hear of events that leave the current
                    // network as it was.
                    d.bus.matchSignal(d.eventBus, nullptr, kService, kManagerPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                      &Impl::onSignal, &d);
                    matchedCurrent = matchedNow = true;
                }
            }
            // A change made between the request to listen and the match taking hold was never
            // signalled to us: the handler hears of one now, so the caller reads afresh.
            if (matchedNow) d.deliver();
            // A positive result means something was handled and more may be queued, so waiting is
            // put off until the queue is empty. onSignal runs inside this call.
            if (d.bus.process(d.eventBus, nullptr) > 0) continue;
            // In microseconds: at most 100 ms, which also bounds how long an idle thread delays
            // close().
            d.bus.wait(d.eventBus, 100000);
        }
    });
}

// Only records the request; the event thread installs the matches on its next pass. Asking twice
// for the same kind adds nothing.
bool WiFiInterface::startMonitoringEventType(int type, Error* error) {
    auto& d = *impl_;
    if (!d.eventBus) {
        if (error) *error = Error::withDescription(errorDomain, int(ErrorCode::noService), "the interface is not active or there is no system bus");
        return false;
    }
    std::lock_guard lock(d.mutex);
    if (type == profilesChanged) d.monitorProfiles = true;
    else if (type == currentNetworkChanged) d.monitorCurrent = true;
    else {
        if (error) *error = Error::withDescription(errorDomain, int(ErrorCode::callFailed), "unknown event type " + std::to_string(type));
        return false;
    }
    return true;
}

// Nothing at all means the daemon could not be asked, while an empty list means it has no Wi-Fi
// connections. Connections that fail to read are left out without failing the rest.
std::optional<std::vector<KnownNetworkProfilePtr>> WiFiInterface::knownNetworkProfiles() {
    auto& d = *impl_;
    sd_bus_message* reply = nullptr;
    if (!d.call(kSettingsPath, kSettingsInterface, "ListConnections", &reply, nullptr)) return std::nullopt;
    const auto paths = readObjectPaths(d.bus, reply);
    d.bus.messageUnref(reply);
    std::vector<KnownNetworkProfilePtr> profiles;
    for (const auto& path : paths)
        if (auto profile = d.profileAt(path)) profiles.push_back(std::move(profile));
    return profiles;
}

KnownNetworkProfilePtr WiFiInterface::currentKnownNetworkProfile() {
    auto& d = *impl_;
    if (!d.calls) return nullptr;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> active;
    if (d.bus.getProperty(d.calls, kService, kManagerPath, kManagerInterface, "ActiveConnections", &e, &reply, "ao") >= 0)
        active = readObjectPaths(d.bus, reply);
    if (reply) d.bus.messageUnref(reply);
    d.bus.errorFree(&e);
    // Wired or VPN connections may be active as well, so the first Wi-Fi one with a readable
    // profile is taken.
    for (const auto& path : active) {
        if (d.stringProperty(path.c_str(), kActiveInterface, "Type", "s") != std::string(kWirelessType)) continue;
        // An active connection is a separate object from the saved one; its "Connection" property
        // leads to the path that profileAt needs.
        if (auto connection = d.stringProperty(path.c_str(), kActiveInterface, "Connection", "o"))
            if (auto profile = d.profileAt(*connection)) return profile;
    }
    return nullptr;
}

// Asks for the security group's secrets only, and takes a WPA passphrase before the first WEP key.
// A network with neither gives noPassword, as distinct from callFailed when the daemon refuses.
std::optional<std::string> WiFiInterface::passwordForKnownNetworkProfile(const KnownNetworkProfile& profile, Error* error) {
    auto& d = *impl_;
    sd_bus_message* reply = nullptr;
    if (!d.call(profile.objectPath.c_str(), kConnectionInterface, "GetSecrets", &reply, error, "s", kSecuritySetting)) return std::nullopt;
    const Settings secrets = readSettings(d.bus, reply);
    d.bus.messageUnref(reply);
    std::optional<std::string> password = setting<std::string>(secrets, kSecuritySetting, "psk");
    if (!password) password = setting<std::string>(secrets, kSecuritySetting, "wep-key0");
    if (!password && error) *error = Error::withDescription(errorDomain, int(ErrorCode::noPassword), "the network has no saved password");
    return password;
}

bool WiFiInterface::setPassword(const std::optional<std::string>& password, const KnownNetworkProfile& profile, Error* error) {
    // Refused before the bus is touched, so the saved password is unchanged.
    if (password) {
        if (error) *error = Error::withDescription(errorDomain, int(ErrorCode::callFailed), "setting a password is not offered");
        return false;
    }
    sd_bus_message* reply = nullptr;
    const bool ok = impl_->call(profile.objectPath.c_str(), kConnectionInterface, "ClearSecrets", &reply, error);
    if (reply) impl_->bus.messageUnref(reply);
    return ok;
}

// The reason is not used. A profile whose connection is already gone still holds the old path, so
// the daemon's refusal comes back as callFailed.
bool WiFiInterface::removeKnownNetworkProfile(const KnownNetworkProfile& profile, int, Error* error) {
    sd_bus_message* reply = nullptr;
    const bool ok = impl_->call(profile.objectPath.c_str(), kConnectionInterface, "Delete", &reply, error);
    if (reply) impl_->bus.messageUnref(reply);
    return ok;
}

// Signals are still received while suspended; deliver() notes them instead of running the handler.
void WiFiInterface::suspend() {
    std::lock_guard lock(impl_->mutex);
    impl_->suspended = true;
}

void WiFiInterface::resume() {
    bool held = false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->suspended = false;
        // Taken and cleared in one step under the lock, so the held event is delivered once.
        held = std::exchange(impl_->heldEvent, false);
    }
    if (held) impl_->deliver();
}

// The handler is cleared first so that signals handled while closing do not reach it; one already
// running finishes before the join returns. Later requests find no connection and fail, and
// calling this again is harmless.
void WiFiInterface::invalidate() {
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->handler = nullptr;
    }
    impl_->close();
}

}  // namespace outside::wifi
