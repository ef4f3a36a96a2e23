// A small card that points the user from an old place to the password manager app: an icon, a
// bold title, a message, a close button and one action button. It decides nothing itself:
// whoever embeds it chooses when it is shown and what its buttons do. The strings are shown as
// given (the caller localises them); the icon is any view and is hidden from accessibility.
// Main queue only.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/UI.h"

struct VXBreadcrumbTip {
    std::string title;
    std::string subtitle;
    std::string confirmationTitle;
    std::string cancellationTitle;
    std::function<void()> confirm;
    std::function<void()> cancel;
    outside::ui::Element icon;

    // The accessibility identifier of the action button.
    static constexpr const char* confirmButtonIdentifier = "OpenTallykeepButton";

    outside::ui::Element body(outside::ui::Context& cx) const;
};
