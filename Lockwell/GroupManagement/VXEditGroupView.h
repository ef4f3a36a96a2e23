// The sheet on which the user manages one shared password group. The owner renames it,
// invites people, removes members, changes permissions and deletes the group; any other member
// sees it read-only and can only leave. Done saves a changed name while the window lock is
// held off; members are written as they change. The sheet never closes itself: outcomes go to
// actionPerformed (invitedMembers with the members just added, none after Done, deletedGroup,
// leftGroup).
//
// Alerts: the remove-member confirmation, then "may still have access", the update, leave and
// delete failures (offline or general titles), the failed moves of the user's own accounts
// with the offer to go on, the leave and delete confirmations and "Cannot Change Permission".
// Leaving (deleting) first moves the accounts the user contributed back to the personal store;
// only then is the group left (deleted), the host told, and, when other people were in it,
// their names handed to the app state for its warning.
//
// Main queue only. The model is made on first use and kept for the view's identity; a new
// group from the host replaces the shown name and members.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

class KRTSavedAccountStore;
class VXEditGroupViewModel;

struct VXEditGroupView {
    struct Action {
        enum class Kind { invitedMembers, none, deletedGroup, leftGroup };
        Kind kind = Kind::none;
        std::vector<VXGroupMember> members;  // invitedMembers only
        friend bool operator==(const Action&, const Action&) = default;
    };

    VXSharingGroup group;
    std::function<void(const Action&)> actionPerformed;
    // Holds the window lock off while a save runs; read from the dependency store when the view
    // is made.
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer =
        VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get();
    // Null: the production members provider and group manager.
    std::function<std::shared_ptr<VXEditGroupViewModel>(const VXSharingGroup&)> makeModel = nullptr;
    // Null: the shared saved-account store.
    std::shared_ptr<KRTSavedAccountStore> accountStore = nullptr;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
