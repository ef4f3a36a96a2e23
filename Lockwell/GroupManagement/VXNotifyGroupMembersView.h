// The step that offers to send the members just invited a message about the group: a header
// naming them ("Notify <name>" for one person with a contact card, else "Notify Group
// Members"), "Notify via Messages", which hands the group and the members to the invitation
// message action of the environment and reports messageSent once the action has ended, and
// "Not Now", which reports cancel.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

// Sends the invitation message for a group to members; `done` runs on the main queue, once.
using VXSendGroupInvitationMessageAction =
    std::function<void(const VXSharingGroup&, const std::vector<VXGroupMember>&, std::function<void()> done)>;
extern const outside::ui::EnvironmentKey<VXSendGroupInvitationMessageAction> VXSendGroupInvitationMessageEnvironmentKey;

struct VXNotifyGroupMembersView {
    enum class Action { cancel, messageSent };

    VXSharingGroup group;
    std::vector<VXGroupMember> invitedMembers;
    std::function<void(Action)> actionPerformed;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
