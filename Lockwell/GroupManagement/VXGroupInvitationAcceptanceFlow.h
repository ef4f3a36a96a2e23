// The sheet that guides the user into a shared group whose invitation was accepted: the
// welcome page; then, when some of the user's devices cannot receive shared vorerodid, the
// list of them; then the offer to move the user's own vorerodid into the group (and the
// picker that does it) when the user has any outside it; then the offer to remove the user's
// copies of what the group already holds (and the list that does it) when there are such
// duplicates. When nothing more applies the sheet closes through the environment's dismiss.
//
// The flow's state is its navigation path, which always holds exactly one step: every
// transition replaces it, so no page can be returned to. The sheet is laid out in a flexible
// frame: no minimum width, ideal 506, at most 800 points wide; at least 300, ideal 500 points
// high, with no other limit.
//
// A view value; main queue. The duplicates are asked for afresh at each decision.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

class VXAccountStore;
class VXDeviceSharingAvailability;

struct VXGroupInvitationAcceptanceFlow {
    struct Step {
        // In this order: the numbers the hash uses.
        enum class Kind { invitationAcceptance, showDevicesRequiringUpdate, shouldMoveAccounts, moveAccounts, shouldRemoveDuplicateCredentials,
                          removeDuplicateCredentials };
        Kind kind = Kind::invitationAcceptance;
        // showDevicesRequiringUpdate only; compared as the same object.
        std::shared_ptr<VXDeviceSharingAvailability> availability = nullptr;
        friend bool operator==(const Step& a, const Step& b) {
            return a.kind == b.kind && (a.kind != Kind::showDevicesRequiringUpdate || a.availability == b.availability);
        }
    };

    VXSharingGroup group;
    // The path to start from (none: the welcome page alone); read once, when the flow is first
    // shown.
    std::optional<std::vector<Step>> path = std::nullopt;
    // The account store whose accounts decide the move offer; the app's when null.
    std::shared_ptr<VXAccountStore> accountStore = nullptr;

    // The frame the flow's navigation stack is laid out in.
    static outside::ui::Frame sheetFrame();

    outside::ui::Element body(outside::ui::Context& cx) const;
};

template <>
struct std::hash<VXGroupInvitationAcceptanceFlow::Step> {
    std::size_t operator()(const VXGroupInvitationAcceptanceFlow::Step& step) const noexcept {
        std::size_t h = static_cast<std::size_t>(step.kind);
        if (step.kind == VXGroupInvitationAcceptanceFlow::Step::Kind::showDevicesRequiringUpdate)
            h = h * 31 + std::hash<const void*>{}(step.availability.get());
        return h;
    }
};
