#include "Lockwell/WiFiAndCodes/VXShareWiFiNetworkButton.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/ImageRenderer.h"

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
    return Element(VXWiFiIcon{{0, {128, 128}, 78}, network, isActive}).environment(env::colorScheme, scheme);
}

ShareItem VXShareWiFiNetworkButton::shareItem(const VXWiFiNetwork& network, const std::optional<std::string>& password,
                                              std::optional<BitmapImage> picture) {
    auto text = shareText(network.ssid, password);
    // A shared password leaves the clipboard as a copied one does.
    return ShareItem{text, SharePreview{text, std::move(picture)}, password.has_value(),
                     password ? std::optional<std::chrono::nanoseconds>(hz_sensitiveStringLifetime) : std::nullopt};
}

Element VXShareWiFiNetworkButton::body(Context& cx) const {
    auto picture = renderImage(preview(network, isActive, cx.environment(env::colorScheme)), /*scale=*/3);
    // A network read from the service carries no password (its passwords are read only when the
    // person asks for one), so the text to share is made when the person presses the button:
    // the password is read then, not every time the button is drawn.
    auto prepare = [network = network, picture = std::move(picture)](std::function<void(ShareItem)> hand) {
        auto share = [network, picture, hand](std::optional<std::string> password) { hand(shareItem(network, password, picture)); };
        auto store = network.password || !network.hasPassword() ? nullptr : VXWiFiNetworksStore::current();
        if (store) store->readPassword(network, share);
        else share(network.password);
    };
    return Element(ShareLink{Label(VXLocalizedString("Share"), "square.and.arrow.up"), std::move(prepare)})
        .accessibilityIdentifier("ShareNetworkButton");
}
