// The section of the group screens that lists a group's members, one member row each, with
// "Add People" for a user who may edit and the sheet in which people are chosen. The section is
// the members as its content, an empty header and the footer it is given. Removing a member and
// changing a permission go to the list's closures with the member's handle. With the accelerated add-members flow
// asked for above it, the sheet opens by itself the first time the list comes on screen;
// closing the sheet leaves it closed.
//
// View values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXGroupMembersListEnvironment.h"
#include "Lockwell/GroupManagement/VXRemoveGroupMemberConfirmationAlert.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/UI/UI.h"

// Whose detail page a row leads to, and whether the user may edit: what detailView draws.
struct VXGroupMemberDetailDestination {
    VXGroupMember member;
    bool canEdit = false;
    friend bool operator==(const VXGroupMemberDetailDestination&, const VXGroupMemberDetailDestination&) = default;
};

template <>
struct std::hash<VXGroupMemberDetailDestination> {
    std::size_t operator()(const VXGroupMemberDetailDestination& d) const noexcept { return std::hash<VXGroupMember>()(d.member) ^ d.canEdit; }
};

struct VXGroupMembersList {
    std::vector<VXGroupMember> groupMembers;
    // Rows show their "More…" menu.
    bool showsMenu = false;
    bool canEdit = false;
    // Rows mark the current user with "(You)".
    bool shouldShowMeLabel = false;
    // Each row leads to the member's page: any member for an editor, else only the user's own
    // (the others lead to an empty page).
    bool canShowGroupMemberDetails = false;
    bool isForInvitationFromUnknownSender = false;
    outside::ui::Element footer;
    // The handles chosen in the add-members sheet.
    std::function<void(std::vector<VXUserHandle>)> addMembers;
    std::function<void(const VXUserHandle&)> removeMember;
    bool shouldDismissAfterRemovingMember = false;
    std::function<void(const VXUserHandle&, VXGroupMember::PermissionLevel)> updatePermission;
    // Handed to the detail pages unchanged.
    std::optional<VXRemoveGroupMemberConfirmationAlert::Parameters> parameters;

    outside::ui::Element body(outside::ui::Context& cx) const;
    // The page a row's link leads to.
    outside::ui::Element detailView(const VXGroupMemberDetailDestination& destination) const;
};
