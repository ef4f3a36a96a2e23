// The sheet in which the user creates a shared password group: a header, the group's name
// and the members list (the user first, then the people to invite, each row with its menu of
// permissions and removal; "Add People" opens the add-members sheet).
// Create starts the creation through the model while the window lock is held off; the sheet
// reports groupCreated or cancel through actionPerformed and never closes itself. A failed
// creation shows an alert and leaves the name and members as they were.
//
// Main queue only. The model is made on the first render and kept for the sheet's life.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Marrowin/SavedAccounts/KRTOngoingSharingLimits.h"
#include "Outside/UI/UI.h"

class VXCreateGroupViewModel;
class VXDeviceSharingAvailability;
class VXSecureWindowLockPolicyEnforcer;

struct VXCreateGroupView {
    struct Action {
        enum class Kind { groupCreated, cancel };
        Kind kind = Kind::cancel;
        VXSharingGroup group;  // groupCreated only
        // Absent when the device list could not be fetched.
        std::shared_ptr<VXDeviceSharingAvailability> deviceSharingAvailability = nullptr;
    };

    // The longest group name kept (in characters); longer text is cut to it.
    static constexpr std::size_t maxGroupNameCharacterCount = KRTOngoingSharingMaxGroupNameCharacterCount;

    // The sheet's model is made on first use as VXCreateGroupViewModel::make(groupName, members);
    // the window lock's enforcer is read from the dependency store now.
    VXCreateGroupView(std::string groupName, std::vector<VXGroupMember> members, std::function<void(const Action&)> actionPerformed);

    std::function<void(const Action&)> actionPerformed;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    // Makes the model; run once, on the sheet's first render, and the model it makes is kept in
    // the sheet's state (slot "model") for the sheet's life. A host that brings its own group
    // manager replaces it before the sheet is shown.
    std::function<std::shared_ptr<VXCreateGroupViewModel>()> model;
    // The focus state (slot "focusElement") holds an optional FocusElement; empty at first.

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    enum class FocusElement { groupNameField };
};

// The environment value shouldShowAcceleratedAddMembersFlow, read and written under
// VXShouldShowAcceleratedAddMembersFlowEnvironmentKey (false where nobody set it). The members
// list reads it; the create sheet leaves it as it finds it.
bool shouldShowAcceleratedAddMembersFlow(const outside::ui::EnvironmentValues& environment);
// The same for a view being evaluated, which is evaluated again when an ancestor changes it.
bool shouldShowAcceleratedAddMembersFlow(outside::ui::Context& cx);
void setShouldShowAcceleratedAddMembersFlow(outside::ui::EnvironmentValues& environment, bool value);
