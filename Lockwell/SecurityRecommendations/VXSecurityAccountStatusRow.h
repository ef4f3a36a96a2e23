// The row of an account with one status line under its title: an account row whose subtitle
// is the status text (and an optional trailing symbol) in the given colour. The title names
// the user as well when the caller prefers that, or when the account has neither a custom
// title nor a site to name it by; titleLayout() is that decision.
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Outside/UI/UI.h"

struct VXSecurityAccountStatusRow {
    VXAccount account;
    bool preferShowingUserName = false;
    std::optional<std::string> status;
    std::optional<std::string> statusImageName;
    outside::ui::Color statusColor = outside::ui::Color::secondary();
    std::string searchPattern;

    static VXAccountRow::TitleLayout titleLayout(const VXAccount& account, bool preferShowingUserName);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXSecurityAccountStatusRow&, const VXSecurityAccountStatusRow&) = default;
};
