#include "Lockwell/WiFiAndCodes/VXShareWiFiNetworkButton.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

std::string VXShareWiFiNetworkButton::shareText(const std::string& ssid, const std::optional<std::string>& password) {
    const std::string format = password ? KRTLookUpLocalizedString("Network Name: %1$@\nPassword: %2$@")
                                        : KRTLookUpLocalizedString("Network Name: %1$@");
    std::vector<outside::Value> arguments{outside::Value(ssid)};
    if (password) arguments.emplace_back(*password);
    auto text = outside::formatLocalized(format, arguments);
    return text.ok() ? std::move(text).value() : ssid;
}

Element VXShareWiFiNetworkButton::preview(const VXWiFiNetwork& network, bool isActive, ColorScheme scheme) {
    return Element(VXWiFiIcon{{0, 128, 128, 78}, network, isActive}).environment(env::colorScheme, scheme);
}

Element VXShareWiFiNetworkButton::body(Context&) const {
    // Nothing is shared here, so the password is never read for it.
    return Button(Label(VXLocalizedString("Share"), "square.and.arrow.up"), [] {}).disabled(true).accessibilityIdentifier("ShareNetworkButton");
}
