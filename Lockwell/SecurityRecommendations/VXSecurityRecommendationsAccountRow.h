// The row of one account in the security recommendations list: the account with a one-line
// description of its recommendation, and the badge of a hidden recommendation. The status
// text and colour are statusText() and statusColor(), tested without a view.
//
// Outside the app itself a high-priority row also offers changing the password on its website
// (the shared website button, in the plain style).
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/UI/UI.h"

struct VXSecurityRecommendationsAccountRow {
    VXAccount account;
    VXSecurityRecommendation securityRecommendation;
    std::string searchPattern;

    static std::optional<std::string> statusText(const VXSecurityRecommendation& recommendation, VXAccountsNavigationStyle style);
    static outside::ui::Color statusColor(const VXSecurityRecommendation& recommendation);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXSecurityRecommendationsAccountRow&, const VXSecurityRecommendationsAccountRow&) = default;
};
