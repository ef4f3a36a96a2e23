#include "Lockwell/WiFiAndCodes/VXWiFiNetworkCopyActions.h"

#include <chrono>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Pasteboard.h"

namespace VXWiFiNetworkCopyActions {

bool canCopy(const VXWiFiNetwork& network, VXWiFiNetworkCopyMember member) {
    return member == VXWiFiNetworkCopyMember::name || network.password.has_value();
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
    } else if (network.password) {
        outside::ui::Pasteboard::general().setString(*network.password, true, std::chrono::seconds(60));
    }
}

}  // namespace VXWiFiNetworkCopyActions
