// What the full details view does when the user acts, apart from how its controls look: the
// confirmed deletion, the Save button's enablement, "Visit Website" of the code deletion, the
// items of the recover menu, and which sharing routes the share button offers. Every decision
// reads or writes the details model; nothing here keeps state.
//
// Main queue only; the deletion's store work answers there.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/MultiSelection/VXAccountDetailsContext.h"
#include "Outside/UI/UI.h"

struct VXCombinedAccountDetailsActions {
    // Carries out the deletion the confirmation asked for (the model's accountDetailDeletionKind);
    // afterwards an account that went to Recently Deleted leaves edit mode. `done` when finished.
    static void performConfirmedDeletion(const std::shared_ptr<VXCombinedAccountDetailsModel>& model, std::function<void()> done = {});
    // Whether the account store accepts the change the inputs make (Save is disabled otherwise).
    static bool canSave(const VXCombinedAccountDetailsModel& model);
    // Opens the site of the account whose code is being deleted; nothing without a usable site.
    static void visitWebsite(const VXAccount& account, const outside::ui::OpenURLAction& openURL);
    // "Recover and Stop Sharing": asks for confirmation of recovering exactly the shown account.
    static void askToRecoverAndStopSharing(VXCombinedAccountDetailsModel& model);

    static bool isShownAsRecentlyDeleted(const VXAccount& account, const VXAccountDetailsContext& context);
    static bool canShareWithGroups(const VXAccount& account, bool editingDisabled, bool shownAsRecentlyDeleted);
    // `oneTimeSharingAvailable`: whether device-to-device sharing can be used on this computer.
    static bool canShareWithDriftpass(const VXAccount& account, bool editingDisabled, bool shownAsRecentlyDeleted,
                                      bool oneTimeSharingAvailable);
};
