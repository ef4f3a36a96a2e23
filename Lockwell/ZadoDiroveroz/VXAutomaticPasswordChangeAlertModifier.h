// The alert that tells the user the automatic password change of one account has failed for
// good (the failure is committed to the secure item store), and offers to change the password
// on the website instead. It is shown when a change session that the view saw running ends
// and the manager reports such a failure for the account: the error's short status as title,
// its explanation naming the account as message, "Change Password On Website" and "OK" (the
// default action). A failure only staged, a success, another account's failure or no status
// shows nothing.
//
// `vxAutomaticPasswordChangeAlert(content, account)` decorates a view showing the account; the
// manager is the dependency store's, asked for its session state (a manager without it never
// shows the alert). A value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"
#include "Outside/UI/UI.h"

struct VXAutomaticPasswordChangeAlertModifier {
    outside::ui::Element content;
    VXAccount account;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

outside::ui::Element vxAutomaticPasswordChangeAlert(outside::ui::Element content, VXAccount account);
