// The menu from which the user picks, among several accounts, the one whose existing password
// to change: one section headed "Change Existing Password", one entry per account in the given
// order (identified by the account's identifier, so two alike accounts stay two entries),
// labelled with the user name ("no user name" without one) over the account's domain (a saved
// account without a domain shows its title). Picking an entry reports that account.
//
// A plain view value; main queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXChangePasswordMenuContent {
    std::vector<VXAccount> accounts;
    std::function<void(const VXAccount&)> changePasswordAction;

    // The two lines of an account's entry.
    static std::string firstLine(const VXAccount& account);
    static std::string secondLine(const VXAccount& account);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
