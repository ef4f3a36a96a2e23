// One member of a shared group in a list: the member's picture, name and a short subtitle
// ("Owner", "Invited", "View only"; none for a member who may make changes) and, when asked
// for, a "More…" menu: the handle, the contact actions ("Show Contact Card", or "Add to
// Contacts…" for somebody else without a card), the copy of the handle and, for a user who
// may edit the group and a member who is not its owner, the permission toggles (when the
// browser's read-only permission default is on) and "Remove From Group". Removal and
// permission changes go to the closures the row is given; the row changes nothing itself.
//
// VXAddToContactsViewAnchor holds the menu, and its proxy offers the handle to the contacts
// through the create-contact action of the data-detector actions it is given (on this desktop
// the contacts file's own: a popover at the menu that adds the contact only when the person
// confirms); without such an action the request is logged and the desktop's alert sound plays.
//
// View values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXAddToContactsViewAnchor.h"
#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/UI/UI.h"

class VXGroupMemberImageCache;

// The row's observable object; it holds nothing, so it never announces a change.
class VXGroupMemberRowModel {
public:
    outside::Subject<void> objectWillChange;
};

// Whether the contacts take `handle` for a phone number.
bool VXIsPhoneNumberHandle(const std::string& handle);

struct VXGroupMemberRow {
    VXGroupMemberRow(VXGroupMember member, bool showsMenu, bool canEdit, bool isForInvitationFromUnknownSender,
                     std::function<void()> removeMember, std::function<void(VXGroupMember::PermissionLevel)> updatePermission,
                     bool shouldShowMeLabel, std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache = VXSharedGroupMemberImageCache());

    static constexpr double imageSize = 32;

    VXGroupMember member;
    bool showsMenu;
    bool canEdit;
    bool isForInvitationFromUnknownSender;
    std::function<void()> removeMember;
    std::function<void(VXGroupMember::PermissionLevel)> updatePermission;
    bool shouldShowMeLabel;
    std::shared_ptr<VXGroupMemberImageModel> imageHolder;
    std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache;

    std::string title() const;
    std::optional<std::string> subtitle() const;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
