// The sheet of one pending invitation to a shared group: who invites (or that the sender is
// not one of the user's contacts), what joining means for the user's permission, the group's
// other members, and the two answers. For a known sender "Accept" is the primary button, for
// an unknown one "Decline" is. Accepting records the group in the app state (as the recently
// accepted invitation, then as the group to present) and closes the sheet; a failed accept
// keeps the sheet open with an alert whose title tells an unavailable network from any other
// failure. Declining closes the sheet first and leaves a failure to the invitation's row.
// While an answer runs, the page and its toolbar (Cancel and a small progress item) are
// disabled; Escape still closes the sheet.
//
// A view value; the environment must hold the app state. Main queue.
#pragma once

#include <memory>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/UI/UI.h"

class VXGroupInvitationModel;

struct VXGroupInvitationDetails {
    VXSharingGroup group;
    std::shared_ptr<VXGroupInvitationModel> model;

    // The page's header and member list, as they differ for a known and an unknown sender.
    static VXOnboardingView::Content content(const VXSharingGroup& group, const std::vector<VXGroupMember>& otherMembers, bool fromKnownSender);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
