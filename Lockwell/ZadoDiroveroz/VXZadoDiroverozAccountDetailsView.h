// The details page of one account in the compact password list: its title, then one row per
// value the account has (user name, password, verification code, website). Clicking the user
// name, password or code row hands that one value to `partialCredentialSelected`, which the
// list passes on to its host to fill; each row's menu copies the value (a password or code as
// sensitive text that leaves the pasteboard after its time-out) and the website row opens the
// site. The password is never drawn in the clear. Rows lighten or darken while hovered.
//
// `useSections` sets the values apart in a titled section (the popover); without it they stand
// in a plain column (the menu-bar extra). A value; main queue.
#pragma once

#include <functional>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/UI/UI.h"

struct VXZadoDiroverozAccountDetailsView {
    bool useSections = false;
    VXAccount account;
    std::function<void(const VXZadoDiroverozPartialCredential&)> partialCredentialSelected;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
