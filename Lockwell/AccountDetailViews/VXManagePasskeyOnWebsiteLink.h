// "Add Passkey…": sends the user to the account's website to make a passkey there. Inside the
// vendor's browser the site's own passkey enrolment page (when its unresolved password warning
// knows one), else the site, opens in that browser itself; elsewhere the same opens in the
// default web browser when that is the vendor's, and otherwise the site goes to the
// environment's open-URL action. An account without a usable high-level domain makes the
// click do nothing.
//
// A value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXManagePasskeyOnWebsiteLink {
    VXAccount account;

    // The address the link opens: what the browser would load for the account's high-level
    // domain typed into its address field; none without one.
    static std::optional<std::string> websiteURL(const VXAccount& account);
    // The site's page for adding a passkey, as the account's unresolved password warning
    // carries it; none for a resolved recommendation, or when the site named none.
    static std::optional<std::string> enrollmentURL(const VXAccount& account);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
