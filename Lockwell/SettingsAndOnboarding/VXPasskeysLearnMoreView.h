// A short explanation of passkeys for a sheet: what they are and why they are safer, with a
// "Continue" button that closes the sheet through the environment's dismiss action. Stateless
// value; main queue only.
#pragma once

#include "Outside/UI/UI.h"

struct VXPasskeysLearnMoreView {
    bool operator==(const VXPasskeysLearnMoreView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
