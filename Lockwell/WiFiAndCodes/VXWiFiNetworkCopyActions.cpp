#include "Lockwell/WiFiAndCodes/VXWiFiNetworkCopyActions.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace VXWiFiNetworkCopyActions {

bool canCopy(const VXWiFiNetwork& network, VXWiFiNetworkCopyMember member) {
    return member == VXWiFiNetworkCopyMember::name || network.hasPassword();
}

std::string copyTitle(VXWiFiNetworkCopyMember member) {
    if (member == VXWiFiNetworkCopyMember::name) {
        return KRTLookUpLocalizedString("Copy Network Name", std::string_view("Copy Network Name (from context menu/menu bar item)"));
    }
    return KRTLookUpLocalizedString("Copy Password", std::string_view("Copy Password (from Wi-Fi context menu/menu bar item)"));
}

void copy(const VXWiFiNetwork& network, VXWiFiNetworkCopyMember member) {
    if (member == VXWiFiNetworkCopyMember::name) {
        hz_writeString(VXPasteboard::general().platformPasteboard(), network.ssid, /*isSensitive=*/false);
    } else if (network.hasPassword()) {
        // A network read from the service has its password read now, when it is copied.
        auto write = [](std::optional<std::string> password) {
            hz_writeString(VXPasteboard::general().platformPasteboard(), password, /*isSensitive=*/true);
        };
        if (auto store = network.password ? nullptr : VXWiFiNetworksStore::current()) store->readPassword(network, write);
        else write(network.password);
    }
}

}  // namespace VXWiFiNetworkCopyActions
