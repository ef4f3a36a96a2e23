// One value of a registration form: a label whose title is a detail text in a given style
// (one space when there is no detail) and whose icon is any view; a label style where the cell
// stands decides what shows (the title-only style drops the icon). Stateless value; main
// queue only.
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
