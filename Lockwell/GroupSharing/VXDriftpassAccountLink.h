// The control that sends one account to a nearby device: enabled only where sending is
// available and the account may be sent once; it warns first when the password is reused on
// other websites, asks the person to authenticate with a sheet on the current window, and then
// hands the account to the one-time sharing service, which shows the nearby sharing. When the
// link goes because the password interface locked, the open sharing is taken down.
//
// View value; main queue.
#pragma once

#include <memory>

#include "Lockwell/AppState/VXOneTimeSharingService.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXDriftpassAccountLink {
    VXAccount account;
    outside::ui::Element label;
    // Made once by the creator of the link and kept in its view state.
    std::shared_ptr<VXOneTimeSharingService> sharingService;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // Sending is available here and the account may be sent once.
    static bool canSend(const VXAccount& account);
    // The account's live password warning says the password is reused (a resolved one does not).
    static bool hasReusedPasswordWarning(const VXAccount& account);
};
