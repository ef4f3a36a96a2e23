// The sheet in which the user creates a shared password group: the introduction (skipped for
// a user who already has a group), the create-group form, the user's devices that cannot
// receive shared items yet (when there are any), then the end. One account given at creation
// is moved into the new group; a failed move shows "Unable to Move" and the flow goes on.
// When it ends, the groups store's newlyCreatedGroup names the new group (and the moved
// account), the review controller hears of the group and the flow dismisses itself through
// the environment's dismiss action. Cancelling the introduction or the form creates nothing.
//
// The accounts picker and the message to invited members are not part of this desktop
// build: there is no messaging service to send one, so those steps are never shown.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXNewGroupContext.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

class VXAccount;
class VXAccountStore;
class VXCreateGroupViewModel;
class VXGroupsStore;
class VXDeviceSharingAvailability;

struct VXNewGroupFlow {
    struct MoveAccountsConfiguration {
        // The account to move into the new group; none: the user picks accounts.
        std::shared_ptr<const VXAccount> account;
        static MoveAccountsConfiguration moveAccount(VXAccount account);
        static MoveAccountsConfiguration showAccountsPicker() { return {}; }
    };

    struct Step {
        enum class Kind { onboarding, createGroup, showDevicesRequiringUpdate, shareAccounts, composeMessage };
        Kind kind = Kind::onboarding;
        std::optional<VXSharingGroup> group = std::nullopt;
        std::shared_ptr<VXDeviceSharingAvailability> availability = nullptr;
        friend bool operator==(const Step&, const Step&) = default;
    };

    MoveAccountsConfiguration moveAccountsConfiguration;
    VXNewGroupContext context;
    // Tests hand the form its model; the app's model otherwise.
    std::function<std::shared_ptr<VXCreateGroupViewModel>(std::string name, std::vector<VXGroupMember> members)> makeCreateGroupModel = nullptr;
    // The stores the flow works on, taken by whoever builds it; null: the dependency store's,
    // read when the flow is evaluated.
    std::shared_ptr<VXAccountStore> accountStore = nullptr;
    std::shared_ptr<VXGroupsStore> groupsStore = nullptr;

    // The group's members other than the user, in the group's order.
    static std::vector<VXGroupMember> invitedMembers(const VXSharingGroup& group);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
