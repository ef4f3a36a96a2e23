// The sheet in which the user manages a shared group from the accounts list: the edit-group
// view first (pushed on an empty root, with no back button), replaced after the user invited
// people, when the messaging service can be used, by the offer to send them a message (with no
// way back). The flow closes its sheet and then tells its presenter whether the group is gone
// (groupRemoved after leaving or deleting, none otherwise). Inviting while the messaging
// service cannot be used leaves the edit view on screen and tells nobody.
//
// A view value; main queue. The path lives in the flow's own state, made anew for each sheet.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/GroupManagement/VXChirplineAvailabilityProvider.h"
#include "Lockwell/GroupManagement/VXEditGroupView.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

struct VXEditGroupFlow {
    enum class Action { none, groupRemoved };

    struct Step {
        enum class Kind { composeMessage, edit };
        Kind kind = Kind::edit;
        std::vector<VXGroupMember> members;  // composeMessage only
        friend bool operator==(const Step&, const Step&) = default;
    };

    VXSharingGroup group;
    std::function<void(Action)> actionPerformed;
    std::shared_ptr<const VXChirplineAvailabilityProvider> chirplineAvailabilityProvider = std::make_shared<VXChirplineAvailabilityProviderMain>();
    // The path to start with; none: the edit step alone.
    std::optional<std::vector<Step>> path = std::nullopt;
    // Handed to the edit view (tests); null there: its production pieces.
    VXEditGroupView editView = {};

    outside::ui::Element body(outside::ui::Context& cx) const;
    // The flow's path state, made the first time this identity asks: `path` when given, else
    // the edit step alone.
    static outside::ui::State<std::vector<Step>> makePathState(outside::ui::Context& cx, const std::optional<std::vector<Step>>& path);
    // What the flow does with each outcome of its edit step, over its path and dismiss action.
    std::function<void(const VXEditGroupView::Action&)> editActionHandler(outside::ui::Binding<std::vector<Step>> path,
                                                                         outside::ui::DismissAction dismiss) const;
};

template <>
struct std::hash<VXEditGroupFlow::Step> {
    std::size_t operator()(const VXEditGroupFlow::Step& step) const noexcept {
        std::size_t h = static_cast<std::size_t>(step.kind);
        for (const auto& member : step.members) h = h * 31 + std::hash<VXGroupMember>()(member);
        return h;
    }
};
