// The sheet in which the user creates a shared password group: the introduction (skipped for
// a user who already has a group), the create-group form, the user's devices that cannot
// receive shared items yet (when there are any), the accounts picker (when no account was
// given and the user has accounts), the message to the invited members (when there are some
// and a messaging service is there), then the end. One account given at creation is moved
// into the new group; a failed move shows "Unable to Move" and the flow goes on. When it
// ends, the groups store's newlyCreatedGroup names the new group (and the moved account), the
// review controller hears of the group and the flow dismisses itself through the
// environment's dismiss action. Cancelling the introduction or the form creates nothing.
//
// Messaging is available when an application handles "sms:" links (the message is sent from
// it); without one the message step never shows and the flow ends instead.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXNewGroupContext.h"
#include "Lockwell/GroupManagement/VXChirplineAvailabilityProvider.h"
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
        // Equal when both pick accounts, or both move equal accounts.
        friend bool operator==(const MoveAccountsConfiguration& a, const MoveAccountsConfiguration& b);
    };

    struct Step {
        enum class Kind { onboarding, createGroup, showDevicesRequiringUpdate, shareAccounts, composeMessage };
        Kind kind = Kind::onboarding;
        std::optional<VXSharingGroup> group = std::nullopt;
        std::shared_ptr<VXDeviceSharingAvailability> availability = nullptr;
        friend bool operator==(const Step&, const Step&) = default;
    };
    // What the failure alert of a move into the new group is about.
    struct MoveAccountFailureAlertData {
        std::shared_ptr<const VXAccount> account;
        VXSharingGroup group;
    };

    MoveAccountsConfiguration moveAccountsConfiguration;
    VXNewGroupContext context;
    // Where the flow starts, and the failure alert it starts with; none: the introduction, and
    // no alert data. The flow's navigation path holds one step at a time.
    std::optional<std::vector<Step>> initialPath = std::nullopt;
    std::optional<MoveAccountFailureAlertData> initialMoveAccountFailureAlertData = std::nullopt;
    // Tests hand the form its model; the app's model otherwise.
    std::function<std::shared_ptr<VXCreateGroupViewModel>(std::string name, std::vector<VXGroupMember> members)> makeCreateGroupModel = nullptr;
    // The stores the flow works on, taken by whoever builds it; null: the dependency store's,
    // read when the flow is evaluated.
    std::shared_ptr<VXAccountStore> accountStore = nullptr;
    std::shared_ptr<VXGroupsStore> groupsStore = nullptr;

    // Whether the messaging service is available to send the invited members a message (its
    // isAvailable); asked only when there are invited members. Null: never available.
    std::shared_ptr<const VXChirplineAvailabilityProvider> chirplineAvailabilityProvider =
        std::make_shared<VXChirplineAvailabilityProviderMain>();
    // The message step's screen for the group and its invited members (the notify-members page
    // when none is given); `done` ends the flow whether a message went or not.
    std::function<outside::ui::Element(const VXSharingGroup& group, std::vector<VXGroupMember> invitedMembers, std::function<void()> done)>
        composeMessage = nullptr;

    // The members of the user's family who can take part in shared groups, for a family group:
    // asked of the group sharing (none known counts as none) and described by the member data
    // manager. The completion is called once, on the main queue.
    static void fetchFamilyGroupMembers(std::function<void(std::vector<VXGroupMember>)> completion);

    // The group's members other than the user, in the group's order.
    static std::vector<VXGroupMember> invitedMembers(const VXSharingGroup& group);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
