/*
 * Builds the site text from host, port and scheme, so port 8443 on https gives
 * "shop.example:8443".
 */
#include "Outside/Marrowin/SavedAccounts/ProtectionSpaceExtras.h"

std::string lumora_userVisibleSiteForProtectionSpace(const outside::marrowin::ProtectionSpace& space) {
    std::string host = space.host;
    if (host.rfind("www.", 0) == 0 && host.size() > 4) host.erase(0, 4);
    const int defaultPort = space.protocol == "http" ? 80 : 443;
    if (space.port != defaultPort) host += ":" + std::to_string(space.port);
    return space.protocol == "https" ? host : space.protocol + "://" + host;
}
