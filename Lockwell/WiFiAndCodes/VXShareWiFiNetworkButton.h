// The share button of a saved Wi-Fi network: it hands a text with the network's name (and its
// password, when there is one) to the share sheet, with the network's icon drawn at 128 points
// and three pixels a point as the preview picture, in the appearance of the button's own
// environment. The picture is drawn again whenever the button is; the text is made when the
// person presses the button (see body()).
//
// A view value; main queue. `shareText` is a pure function; any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/ShareLink.h"
#include "Outside/UI/UI.h"

struct VXShareWiFiNetworkButton {
    VXWiFiNetwork network;
    bool isActive = false;

    // "Network Name: <name>\nPassword: <password>", or the name line alone without a password.
    static std::string shareText(const std::string& ssid, const std::optional<std::string>& password);
    // The preview picture: the network's icon, square and unrounded, in `scheme` whatever the
    // system's appearance is.
    static outside::ui::Element preview(const VXWiFiNetwork& network, bool isActive, outside::ui::ColorScheme scheme);
    // What the share sheet is given for the network with `password`: the share text as the item
    // and as the preview's title, `picture` as the preview's image (the title alone without
    // one); with a password the item is a secret.
    static outside::ui::ShareItem shareItem(const VXWiFiNetwork& network, const std::optional<std::string>& password,
                                            std::optional<outside::ui::BitmapImage> picture);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXShareWiFiNetworkButton&, const VXShareWiFiNetworkButton&) = default;
};
