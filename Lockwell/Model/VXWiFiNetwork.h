// A saved Wi-Fi network as the password manager lists it. A plain value; any thread.
//
// Made from the Wi-Fi configuration service's known-network profile (make) or by hand (demo
// networks, tests). A network read from the service carries no password until the person
// reveals or shares it: `hasPassword` tells whether there is one to read, and the Wi-Fi
// networks store reads it (VXWiFiNetworksStore::readPassword).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/WiFiConfiguration/WiFiInterface.h"

class VXWiFiNetwork {
public:
    struct ID {
        std::string rawValue;
        friend auto operator<=>(const ID&, const ID&) = default;
        friend bool operator==(const ID&, const ID&) = default;
    };

    ID id;
    std::string ssid;
    std::optional<std::string> password;
    std::optional<outside::Date> addedAtDate;
    std::optional<outside::Date> lastJoinedDate;
    bool isManagedByProfile = false;
    bool isHidden = false;
    // The Wi-Fi configuration service's security bits (1 WEP, 2 WAPI, 4/16/64 WPA, WPA2, WPA3
    // Personal, 8/32/128 their Enterprise kinds, 256 and 512 unsecured).
    std::uint64_t supportedSecurityTypes = 0;
    std::uint64_t strongestSupportedSecurityType = 0;
    bool isPersonalHotspot = false;
    // The profile the network was made from, kept so that the store can forget it and read its
    // password; none for demo networks.
    outside::wifi::KnownNetworkProfilePtr profile;

    // The network of `profile`, with `password` as read from the service: none without an
    // identifier, or without a network name (or, for a Passpoint profile, its operator's).
    // A managed network keeps no password.
    static std::optional<VXWiFiNetwork> make(const outside::wifi::KnownNetworkProfilePtr& profile, std::optional<std::string> password);

    // Whether the network has a password: one it carries, or one the service keeps for it.
    bool hasPassword() const;

    // Every field, the profile by its value.
    friend bool operator==(const VXWiFiNetwork& a, const VXWiFiNetwork& b);
    std::size_t hash() const;

    // The localised name of the strongest security type ("Security Unknown" for no known type).
    std::string localizedSecurityType() const;
    // The localised subtitle of a list row; `isActive` tells whether this is the joined network.
    std::string userVisibleType(bool isActive) const;
    // The "WIFI:" join payload a QR code encodes (VXWiFiQRCodeGenerator); none for a managed
    // network and for security types the payload cannot describe.
    std::optional<std::string> qrCodeURI() const;
};

template <>
struct std::hash<VXWiFiNetwork::ID> {
    std::size_t operator()(const VXWiFiNetwork::ID& id) const noexcept { return std::hash<std::string>{}(id.rawValue); }
};
