// The list row of one saved Wi-Fi network, shaped like an account row: the network's icon,
// its name as the title and its kind as the subtitle, each marked when it matches the list's
// search text. A plain value; evaluate on the main queue.
#pragma once

#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/UI.h"

struct VXWiFiNetworkRow {
    VXWiFiNetwork network;
    std::string searchPattern;  // empty when the list is not searched
    bool isActive = false;      // the network the computer is joined to

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXWiFiNetworkRow&, const VXWiFiNetworkRow&) = default;
};
