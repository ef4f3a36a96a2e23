// One row of a registration form: an icon and a detail text in a given style (one space when
// there is no detail). Stateless value; main queue only.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXPasskeyAccountRegistrationFieldCell {
    std::optional<std::string> detail;
    outside::ui::Element icon;
    outside::ui::Color detailForegroundStyle = outside::ui::Color::secondary();

    outside::ui::Element body(outside::ui::Context& cx) const;
};
