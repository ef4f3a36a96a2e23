// The page after members were invited to a shared group: it offers to send them a message about
// the invitation ("Send Message"), or to skip it. It reports `messageSent` once the environment's
// send action has handed the message over, `cancel` for the secondary button; a failed send
// is logged (a cancelled one, ECANCELED, silently dropped) and reports nothing, so the user may
// try again or skip. It never navigates itself.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/UI/UI.h"

struct VXNotifyGroupMembersView {
    enum class Action { cancel, messageSent };

    VXSharingGroup group;
    std::vector<VXGroupMember> invitedMembers;
    std::function<void(Action)> actionPerformed;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
