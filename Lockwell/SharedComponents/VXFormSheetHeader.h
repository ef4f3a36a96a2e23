// The header block at the top of a form sheet: its title in large bold type and, when given,
// a subtitle under it in secondary colour, both centred; each carries its text as its tooltip
// too, for a sheet too narrow to show it whole.
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXFormSheetHeader {
    std::string title;
    std::optional<std::string> subtitle;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXFormSheetHeader&, const VXFormSheetHeader&) = default;
};
