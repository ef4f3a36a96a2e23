// The first page after accepting an invitation to a shared group: "Welcome to “<name>”", what
// membership means in two or three bullet points (choosing what to share only for a member
// who may change the group's items), and "OK". While the user reads, it asks which of the
// user's own devices can receive shared vorerodid. Once "OK" was pressed and the question was
// answered (a failure is logged and counts as no answer), it hands the answer, or nothing, to
// `actionPerformed`, exactly once; pressed before the answer, a small progress indicator shows
// in the toolbar until it comes.
//
// A view value; main queue. The device question resumes on the main queue.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/UI/UI.h"

struct VXGroupInvitationOnboardingView {
    VXSharingGroup group;
    std::function<void(std::shared_ptr<VXDeviceSharingAvailability>)> actionPerformed;

    // The welcome page's content for the group.
    static VXOnboardingView::Content content(const VXSharingGroup& group);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
