// The picker through which one account moves into a shared group, out of its group, or into a
// group yet to be created. It never moves anything itself: choosing a group or "Stop Sharing"
// fills the move-to-group alert's configuration (which confirms and moves, or explains why the
// move cannot be made), and choosing "New Group…" names the account as the one moving into a
// new group, which presents the new-group flow. After either ends, the picker shows the
// account's group again.
//
// Whether an option can be chosen comes from a cache of the account store's answers, filled off
// the main queue each time the picker is shown; until it holds an answer, an option counts as
// choosable only where the embedding view says so (`assumeCanMoveToGroup`; never with the
// picker's own state). Evaluating the picker never asks the account store; a choice does, once,
// when the cache has no answer for it.
//
// What it presents lives in a PresentationState: the picker's own (it then attaches the alert
// and the sheet to itself) or the embedding view's, through a binding; that view then attaches
// them to a view of its own that stays when the picker goes (a menu closing), with
// moveAccountToGroupPickerPresentations.
//
// Main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupAlert.h"
#include "Outside/UI/UI.h"

struct VXMoveAccountToGroupPicker {
    using GroupID = KRTSavedAccount::GroupID;

    // An option: a group (none: "Not Shared"), leaving the group, or a new group.
    struct Selection {
        enum class Kind { group, stopSharing, newGroup };
        Kind kind = Kind::group;
        std::optional<GroupID> groupID;
        static Selection group(std::optional<GroupID> id) { return {Kind::group, std::move(id)}; }
        static Selection stopSharing() { return {Kind::stopSharing, std::nullopt}; }
        static Selection newGroup() { return {Kind::newGroup, std::nullopt}; }
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    struct PresentationState {
        std::optional<VXMoveAccountToGroupAlert::Configuration> moveAccountToGroupAlertConfiguration;
        std::optional<VXAccount> accountMovingToNewGroup;
        friend bool operator==(const PresentationState&, const PresentationState&) = default;
    };

    VXAccount account;
    std::string title;
    bool displaysSectionHeader = false;
    bool displaysLabelIcons = false;
    // The embedding view's state; none: the picker keeps its own.
    std::optional<outside::ui::Binding<PresentationState>> presentationState;
    // With the embedding view's state: whether options count as choosable while the cache
    // holds no answer for them.
    bool assumeCanMoveToGroup = false;
    // Taken from the dependency store when the picker is made. The account store answers the
    // move questions and hears when the new-group flow comes and goes; every publication of
    // either store evaluates the picker again. Last, so that the embedding views' positional
    // creation stays as it is.
    std::shared_ptr<VXAccountStore> accountStore = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    std::shared_ptr<VXGroupsStore> groupsStore = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// By case and group.
template <>
struct std::hash<VXMoveAccountToGroupPicker::Selection> {
    std::size_t operator()(const VXMoveAccountToGroupPicker::Selection& selection) const noexcept {
        std::size_t seed = std::hash<int>{}(static_cast<int>(selection.kind));
        if (selection.groupID) seed ^= std::hash<std::string>{}(selection.groupID->rawValue) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// `content` presenting, in this order, the move-to-group alert and the new-group sheet of
// `state`. `onNewGroupFlowPresentationChange`, when given, hears true each time the sheet's
// content is built and false once when the sheet closes.
outside::ui::Element moveAccountToGroupPickerPresentations(outside::ui::Element content,
                                                           outside::ui::Binding<VXMoveAccountToGroupPicker::PresentationState> state,
                                                           std::function<void(bool)> onNewGroupFlowPresentationChange = nullptr);
