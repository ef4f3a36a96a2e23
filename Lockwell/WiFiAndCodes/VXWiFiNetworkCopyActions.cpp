#include "Lockwell/WiFiAndCodes/VXWiFiNetworkCopyActions.h"

#include <chrono>

#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Pasteboard.h"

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
        outside::ui::Pasteboard::general().setString(network.ssid, false, std::nullopt);
    } else if (network.hasPassword()) {
        // A network read from the service has its password read now, when it is copied.
        auto write = [](std::optional<std::string> password) {
            if (password) outside::ui::Pasteboard::general().setString(*password, true, std::chrono::seconds(60));
        };
        if (auto store = network.password ? nullptr : VXWiFiNetworksStore::current()) store->readPassword(network, write);
        else write(network.password);
    }
}

}  // namespace VXWiFiNetworkCopyActions
