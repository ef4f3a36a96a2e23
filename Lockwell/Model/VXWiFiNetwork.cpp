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
    return seed;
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
