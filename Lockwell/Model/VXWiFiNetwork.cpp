#include "Lockwell/Model/VXWiFiNetwork.h"

#include <functional>
#include <utility>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXWiFiQRCodeGenerator.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"

std::size_t VXWiFiNetwork::hash() const {
    std::size_t seed = 0;
    auto mix = [&](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(id.rawValue));
    mix(std::hash<std::string>{}(ssid));
    mix(password ? 1 + std::hash<std::string>{}(*password) : 0);
    mix(addedAtDate ? 1 + std::hash<double>{}(addedAtDate->secondsSinceReferenceDate) : 0);
    mix(lastJoinedDate ? 1 + std::hash<double>{}(lastJoinedDate->secondsSinceReferenceDate) : 0);
    mix(isManagedByProfile);
    mix(isHidden);
    mix(supportedSecurityTypes);
    mix(strongestSupportedSecurityType);
    mix(isPersonalHotspot);
    mix(profile ? 1 + std::hash<std::string>{}(profile->objectPath) : 0);
    return seed;
}

bool operator==(const VXWiFiNetwork& a, const VXWiFiNetwork& b) {
    const bool sameProfile = a.profile == b.profile || (a.profile && b.profile && *a.profile == *b.profile);
    return a.id == b.id && a.ssid == b.ssid && a.password == b.password && a.addedAtDate == b.addedAtDate &&
           a.lastJoinedDate == b.lastJoinedDate && a.isManagedByProfile == b.isManagedByProfile && a.isHidden == b.isHidden &&
           a.supportedSecurityTypes == b.supportedSecurityTypes && a.strongestSupportedSecurityType == b.strongestSupportedSecurityType &&
           a.isPersonalHotspot == b.isPersonalHotspot && sameProfile;
}

std::optional<VXWiFiNetwork> VXWiFiNetwork::make(const outside::wifi::KnownNetworkProfilePtr& profile, std::optional<std::string> password) {
    if (!profile || !profile->identifier) return std::nullopt;
    VXWiFiNetwork network;
    network.id = ID{*profile->identifier};
    if (profile->isPasspoint && profile->displayedOperatorName) network.ssid = *profile->displayedOperatorName;
    else if (profile->networkName) network.ssid = *profile->networkName;
    else return std::nullopt;
    network.isManagedByProfile = profile->addReason == 9 || profile->addReason == 10 || profile->isProfileBased;
    if (!network.isManagedByProfile && password && !password->empty()) network.password = std::move(password);
    network.addedAtDate = profile->addedAt;
    network.lastJoinedDate = profile->lastJoinedOnAnyDeviceAt;
    network.isHidden = profile->hiddenState == 1;
    network.supportedSecurityTypes = profile->supportedSecurityTypes;
    network.strongestSupportedSecurityType = profile->strongestSupportedSecurityType;
    network.isPersonalHotspot = profile->isPersonalHotspot;
    network.profile = profile;
    return network;
}

bool VXWiFiNetwork::hasPassword() const {
    if (isManagedByProfile) return false;
    return password.has_value() || (profile && profile->hasSavedPassword);
}


std::string VXWiFiNetwork::localizedSecurityType() const {
    switch (strongestSupportedSecurityType) {
        case 1: return VXLocalizedString("WEP");
        case 2: return VXLocalizedString("WAPI");
        case 4: return VXLocalizedString("WPA Personal");
        case 8: return VXLocalizedString("WPA Enterprise");
        case 16: return VXLocalizedString("WPA2 Personal");
        case 32: return VXLocalizedString("WPA2 Enterprise");
        case 64: return VXLocalizedString("WPA3 Personal");
        case 128: return VXLocalizedString("WPA3 Enterprise");
        case 256:
        case 512: return VXLocalizedString("Unsecured Network");
        default: return VXLocalizedString("Security Unknown");
    }
}

std::string VXWiFiNetwork::userVisibleType(bool isActive) const {
    if (isManagedByProfile) return VXLocalizedString(isActive ? "Managed (Connected)" : "Managed");
    if (isPersonalHotspot) return VXLocalizedString(isActive ? "Personal Hotspot (Connected)" : "Personal Hotspot");
    if (!isActive) return localizedSecurityType();
    const std::string security = localizedSecurityType();
    // A translation that does not fit its variable shows the plain type rather than a half-filled text.
    auto filled = outside::formatLocalized(VXLocalizedString("%@ (Connected)"), {outside::Value(security)});
    return filled.ok() ? std::move(filled).value() : security;
}

std::optional<std::string> VXWiFiNetwork::qrCodeURI() const {
    if (isManagedByProfile) return std::nullopt;
    return VXWiFiQRCodeGenerator::payload(*this);
}
