// The section of the group screens that lists a group's members, with "Add People" for a user
// who may edit and the sheet in which people are chosen. The section is the members as its
// content, an empty header and the footer it is given. With the accelerated add-members flow
// asked for above it, the sheet opens by itself the first time the list comes on screen;
// closing the sheet leaves it closed.
//
// VXCollapsibleSection is a section whose header is a plain button with its title (shown as
// given, no case change) and a forward chevron that shows or hides the content (shown at
// first); the chevron turns to point down while the content shows. It has no footer.
//
// View values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXGroupMembersListEnvironment.h"
#include "Outside/UI/LayoutDirection.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/UI/UI.h"

namespace outside::contacts {
class ContactStore;
}

struct VXGroupMembersList {
    std::vector<VXGroupMember> groupMembers;
    bool canEdit = false;
    outside::ui::Element footer;
    // The handles chosen in the add-members sheet.
    std::function<void(std::vector<VXUserHandle>)> addMembers;
    // What the add-members sheet works with; null: the shared managers and the user's contacts.
    std::shared_ptr<VXAddGroupMembersViewModel> addMembersModel;
    std::shared_ptr<outside::contacts::ContactStore> contacts;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXCollapsibleSection {
    std::string title;
    outside::ui::Element content;

    // The header chevron's turn, in radians: none while collapsed, a quarter turn to point down
    // while expanded (the other way round in right-to-left layouts).
    static double chevronAngle(bool isExpanded, outside::ui::LayoutDirection direction);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
