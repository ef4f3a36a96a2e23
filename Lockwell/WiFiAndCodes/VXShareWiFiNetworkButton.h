// The share button of a saved Wi-Fi network: it would hand a text with the network's name (and
// its password, when there is one) to the desktop's share sheet, with the network's icon drawn
// at 128 points as the preview. This desktop has no share sheet, so the button stands in the
// toolbar switched off; the text and the preview are built as they would be shared.
//
// A view value; main queue. `shareText` is a pure function; any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

struct VXShareWiFiNetworkButton {
    VXWiFiNetwork network;
    bool isActive = false;

    // "Network Name: <name>\nPassword: <password>", or the name line alone without a password.
    static std::string shareText(const std::string& ssid, const std::optional<std::string>& password);
    // The preview picture: the network's icon, square and unrounded, in `scheme` whatever the
    // system's appearance is.
    static outside::ui::Element preview(const VXWiFiNetwork& network, bool isActive, outside::ui::ColorScheme scheme);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXShareWiFiNetworkButton&, const VXShareWiFiNetworkButton&) = default;
};
