// The sidebar tile of the "Codes" source: how many accounts have a verification code (all of
// them, whatever the search), and a spinner until the accounts have loaded. Without an
// account store it shows the spinner and no count.
//
// A view value; main queue. Every published change of the store's code list or loading flag
// re-evaluates it.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAccountStore;

struct VXVerificationCodesSourceTile {
    outside::ui::Binding<bool> isSelected;
    std::shared_ptr<VXAccountStore> accountStore;

    // The tile's colour: Display P3 red 237, green 196, blue 66.
    static outside::ui::Color tileColor() { return outside::ui::Color::displayP3(237, 196, 66); }

    outside::ui::Element body(outside::ui::Context& cx) const;
};
