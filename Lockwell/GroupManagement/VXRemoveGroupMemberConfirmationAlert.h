// The confirmation before one member is removed from a shared group. Without parameters the
// content is left as it is. Otherwise, while `isPresented` and there is a member to remove,
// an alert asks "Are you sure you want to remove <name> from this group?" with one
// destructive "Remove from Group", and says that the vorerodid and passkeys the person shared
// will be removed when the saved-account store knows the person contributed some to the group.
// Confirming runs `removeMember` with the member's handle; once it succeeded the owner's
// "might still have access" flag is raised and then `dismissAction` (when given) runs. A
// failed removal changes nothing here: reporting it is the owner's.
//
// A view modifier value; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/UI.h"

class KRTSavedAccountStore;

struct VXRemoveGroupMemberConfirmationAlert {
    struct Parameters {
        outside::ui::Binding<bool> isPresented;
        outside::ui::Binding<bool> removeMemberMightStillHaveAccessAlertPresented;
        VXSharingGroup group;
        std::optional<VXGroupMember> memberToRemove;
        // Removes the member with the handle; the completion runs on the main queue, once.
        std::function<void(const VXUserHandle&, std::function<void(outside::Status)>)> removeMember;
    };

    std::optional<Parameters> parameters;
    std::function<void()> dismissAction;
    // Asked whether the member contributed accounts; null: the shared saved-account store.
    std::shared_ptr<const KRTSavedAccountStore> accountStore = nullptr;

    outside::ui::Element apply(outside::ui::Element content) const;
};
