// The sidebar tile of the Wi-Fi source: "Wi-Fi" ("WLAN" where the device names wireless
// networks so), how many networks are saved, and a spinner until the store has loaded them.
// Without a store it shows the spinner and a count of 0.
//
// A view value; main queue. Every published change of the store's networks or loading flag
// re-evaluates it.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXWiFiNetworksStore;

struct VXWiFiSourceTile {
    outside::ui::Binding<bool> isSelected;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore;

    // The tile's colour: red 97, green 173, blue 216 in Display P3.
    static outside::ui::Color tileColor() { return outside::ui::Color::displayP3(97, 173, 216); }

    outside::ui::Element body(outside::ui::Context& cx) const;
};
