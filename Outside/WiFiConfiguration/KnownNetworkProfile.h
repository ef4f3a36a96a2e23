// One saved Wi-Fi network as the desktop's network settings service keeps it (a "known-network
// profile"): what the password manager reads of it, and where the service keeps it. Made only by
// the service's interface (WiFiInterface) from the saved connection; a plain value otherwise.
//
// The security types are one bit each: 1 WEP, 2 WAPI, 4/16/64 WPA/WPA2/WPA3 Personal, 8/32/128
// their Enterprise kinds, 256 an open network, 512 an open network with opportunistic
// encryption; a kind this stand-in cannot name is the bit `unknownSecurityType`.
//
// Any thread; a plain value once made (a removal sets the system mode on a copy of its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "Outside/Dispatch/Date.h"

namespace outside::wifi {

inline constexpr std::uint64_t unknownSecurityType = 1u << 20;

struct KnownNetworkProfile {
    std::optional<std::string> identifier;  // the saved connection's UUID
    std::optional<std::string> networkName;
    bool isPasspoint = false;
    std::optional<std::string> displayedOperatorName;
    // 10 when the network was installed by the system's administrator (a read-only connection
    // file the user cannot change), else 0.
    int addReason = 0;
    bool isProfileBased = false;
    std::optional<Date> addedAt;
    std::optional<Date> lastJoinedOnAnyDeviceAt;
    int hiddenState = 0;  // 1: the network does not broadcast its name
    std::uint64_t supportedSecurityTypes = 0;
    std::uint64_t strongestSupportedSecurityType = 0;
    bool isPersonalHotspot = false;

    // Where the service keeps the connection (its D-Bus object path), and whether it keeps a
    // password for it (read only on request: passwordForKnownNetworkProfile).
    std::string objectPath;
    bool hasSavedPassword = false;
    // Which copy of the password a removal removes: the one kept for this user (false) or the
    // one kept system-wide (true). Set on a copy of the profile made for the removal, since
    // the profile itself is shared by every value made from it.
    bool systemMode = true;
    void setSystemMode(bool on) { systemMode = on; }

    // Every field but the system mode, which names a removal's target rather than the network.
    friend bool operator==(const KnownNetworkProfile& a, const KnownNetworkProfile& b) {
        auto fields = [](const KnownNetworkProfile& p) {
            return std::tie(p.identifier, p.networkName, p.isPasspoint, p.displayedOperatorName, p.addReason, p.isProfileBased,
                            p.addedAt, p.lastJoinedOnAnyDeviceAt, p.hiddenState, p.supportedSecurityTypes,
                            p.strongestSupportedSecurityType, p.isPersonalHotspot, p.objectPath, p.hasSavedPassword);
        };
        return fields(a) == fields(b);
    }
};

// The security bits of a saved connection's key management ("none" for WEP keys, "wpa-psk",
// "sae", "owe", "wpa-eap", ...; empty for no security at all) and protocols ("wpa", "rsn"):
// every kind it supports and the strongest of them.
struct SecurityTypes {
    std::uint64_t supported = 0;
    std::uint64_t strongest = 0;
    friend bool operator==(const SecurityTypes&, const SecurityTypes&) = default;
};
SecurityTypes securityTypesOf(const std::string& keyManagement, bool hasSecuritySettings, bool wpa, bool rsn);

}  // namespace outside::wifi
