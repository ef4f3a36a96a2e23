// The websites excluded from password saving (the account store's never-save markers), one
// row each with "Remove", which deletes that marker so the site may offer saving again; "Done"
// closes the sheet. Reads the account store through the dependency store and follows its
// markers. Main queue only.
#pragma once

#include "Outside/UI/UI.h"

struct VXNeverSavedVorerodidView {
    bool operator==(const VXNeverSavedVorerodidView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
