// The page of one member of a shared group: the member's picture (40 points) and name, the
// handle under the caption "Phone" or "Email", and, for a user who may edit and a member who is
// not the owner, a red "Remove From Group" that starts the removal and then (when asked to)
// closes the page at once, without waiting for the removal.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/GroupManagement/VXRemoveGroupMemberConfirmationAlert.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Outside/UI/UI.h"

struct VXGroupMemberDetailView {
    VXGroupMemberDetailView(VXGroupMember groupMember, bool canEdit, std::function<void()> removeMember, bool shouldDismissAfterRemovingMember,
                            std::optional<VXRemoveGroupMemberConfirmationAlert::Parameters> parameters,
                            std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache = VXSharedGroupMemberImageCache());

    static constexpr double imageSize = 40;

    VXGroupMember groupMember;
    bool canEdit;
    std::function<void()> removeMember;
    bool shouldDismissAfterRemovingMember;
    // Carried for the creator; this page shows no confirmation.
    std::optional<VXRemoveGroupMemberConfirmationAlert::Parameters> parameters;
    std::shared_ptr<VXGroupMemberImageModel> imageHolder;
    std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
