// The sheet in which the user creates a shared password group: a header, the group's name
// and the members list (the user first, then the people to invite, each row with its menu of
// permissions and removal; "Add People" opens the add-members sheet).
// Create starts the creation through the model while the window lock is held off; the sheet
// reports groupCreated or cancel through actionPerformed and never closes itself. A failed
// creation shows an alert and leaves the name and members as they were.
//
// Main queue only. The model is made on the first render (from groupName and members, or by
// makeModel when set) and kept for the sheet's life.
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
    enum class FocusElement { groupNameField };

    std::string groupName;
    std::vector<VXGroupMember> members;
    std::function<void(const Action&)> actionPerformed;
    std::function<std::shared_ptr<VXCreateGroupViewModel>()> makeModel = nullptr;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
