// Lowers the prominence of the badges inside a row drawn in the sidebar's source list, and
// keeps the standard prominence elsewhere (also where no row style is set). The group row and
// the group invitations row apply it to their badges.
//
// A view modifier; main queue.
#pragma once

#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Outside/UI/UI.h"

struct VXSourceBadgeProminence {
    outside::ui::Element apply(outside::ui::Context& cx, outside::ui::Element content) const {
        const bool sourceList = cx.environment(sourceRowStyle) == VXSourceRowStyle::sourceList;
        return content.style("badgeProminence", std::string(sourceList ? "decreased" : "standard"));
    }
};
