// The square tile that stands for a Wi-Fi network: a rounded plate with the Wi-Fi symbol (the
// personal-hotspot symbol for a hotspot), drawn in the "active" colour when the computer is
// joined to the network, else in a grey of the environment's appearance. Rows, the large-type
// sheet and the details show it at their own sizes.
//
// A view value; main queue.
#pragma once

#include <optional>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

struct VXWiFiIconMetrics {
    double cornerRadius = 0;
    outside::imaging::Size size;  // the plate's frame
    double fontSize = 0;
};

struct VXWiFiIcon {
    VXWiFiIconMetrics metrics;
    std::optional<VXWiFiNetwork> network;  // only whether it is a personal hotspot is read
    bool isActive = false;

    // In Display P3: active, red 97, green 173, blue 216 under white; not active, grey 230 under
    // grey 172 when light, grey 57 under grey 107 when dark.
    static outside::ui::Color plateColor(bool isActive, outside::ui::ColorScheme scheme);
    static outside::ui::Color symbolColor(bool isActive, outside::ui::ColorScheme scheme);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
