// The centred header at the top of an item's detail form: the icon, the title in large bold
// type and an optional subtitle. While editing, a field bound to `editableTitle` takes the
// title's place; both are always there (only which one shows, and whether the field can be
// used, changes), so the header keeps its size when editing starts or ends. Committing the
// edited title is the caller's business.
//
// A value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXAccountDetailHeaderView {
    std::string title;   // verbatim
    std::string prompt;  // verbatim
    outside::ui::Binding<std::string> editableTitle;
    std::optional<std::string> subtitle;
    bool isEditing = false;
    // Whether the title field has keyboard focus; absent when the caller does not follow it.
    std::optional<outside::ui::Binding<bool>> isTitleFocused;
    outside::ui::Element icon;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
