// The sidebar tile that leads to the security recommendations: their number, a check mark in
// grey when there are none or an exclamation mark in red, and a spinner until they have
// loaded. It remembers in the password manager's defaults
// ("SecurityTileLastShowedZeroRecommendations") whether it last showed zero
// recommendations, so that before loading it shows the last known look.
//
// A view value; main queue. Every published change of the store re-evaluates it.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAccountStore;

struct VXSecuritySourceTile {
    outside::ui::Binding<bool> isSelected;
    std::shared_ptr<VXAccountStore> accountStore;

    // The warning colour: Display P3 red 225, green 69, blue 53.
    static outside::ui::Color warningColor() { return outside::ui::Color::displayP3(225, 69, 53); }

    outside::ui::Element body(outside::ui::Context& cx) const;
};
