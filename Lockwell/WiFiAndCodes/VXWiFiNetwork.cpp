#include "Lockwell/WiFiAndCodes/VXWiFiNetwork.h"

#include <functional>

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
