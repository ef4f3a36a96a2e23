// The title-and-description block at the top of the automatic fix screens.
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXAutomaticSecurityUpgradesHeader {
    std::string title;
    std::optional<std::string> description;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAutomaticSecurityUpgradesHeader&, const VXAutomaticSecurityUpgradesHeader&) = default;
};
