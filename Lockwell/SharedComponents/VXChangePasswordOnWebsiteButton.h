// A button that opens the page for changing an account's password on the account's website
// (the site's well-known change-password address) through the environment's URL-opening
// action, then runs the optional completion. Disabled for an account without a website.
//
// A value; main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXChangePasswordOnWebsiteButton {
    VXAccount account;
    outside::ui::Element label;
    std::function<void()> onCompletion;

    // The change-password page of the account's website; none without a website.
    static std::optional<std::string> changePasswordURL(const VXAccount& account);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
