/*
 * Builds a menu of up to two entries and wraps it in the presentations that the move picker asks
 * for. The picker writes its request into the presentation state, the wrapper around the menu
 * presents from that state, and the change handlers answer by replacing the picker's identity.
 * State and identity come from the creator's bindings or from the button's own view state.
 */
#include "Lockwell/GroupSharing/VXShareAccountButton.h"

#include "Lockwell/GroupSharing/VXDriftpassAccountLink.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;
using PickerState = VXMoveAccountToGroupPicker::PresentationState;

Element VXShareAccountButton::body(Context& cx) const {
    const Binding<PickerState> state = groupPickerPresentationState
                                           ? *groupPickerPresentationState
                                           : cx.lazyState<PickerState>("groupPickerPresentationState", [] { return PickerState{}; }).binding();
    // Chosen separately from the state above, so a creator may supply either binding alone. The
    // identity has to outlast a single render, since a fresh one each time would remake the picker
    // on every update.
    const Binding<outside::UUID> pickerID =
        groupPickerID ? *groupPickerID : cx.lazyState<outside::UUID>("groupPickerID", [] { return outside::UUID::random(); }).binding();
    const auto observer = cx.environment(VXDriftpassTransfersObserverEnvironmentKey);

    std::vector<Element> items;
    if (shareToGroups) {
        items.push_back(Element(VXMoveAccountToGroupPicker{account, VXLocalizedString("Move to Group", "Move to Group (Move to group picker)"), false,
                                                           true, state, true})
                            .id(AnyTag(pickerID.get().uuidString()))
                            .style("pickerStyle", std::string("menu"))
                            .disabled(account.userIsNeverSaveMarker()));
    }
    if (shareViaDriftpass) {
        // The service is kept in view state, so later renders reuse it together with the observer
        // that was in the environment when it was made.
        auto service = cx.lazyState<std::shared_ptr<VXOneTimeSharingService>>("driftpassSharingService", [observer] {
                           return VXOneTimeSharingService::make(observer);
                       }).get();
        items.push_back(Element(VXDriftpassAccountLink{account, Label(VXLocalizedString("Share with Driftpass…"), "shareplay"), service}));
    }
    Element menu = Menu(Label(VXLocalizedString("Share…"), "square.and.arrow.up").style("labelStyle", std::string("iconOnly")), std::move(items))
                       .fixedSize(true, true)
                       .style("menuIndicator", std::string("hidden"))
                       .accessibilityIdentifier("ShareButton");

    const PickerState shown = state.get();
    // Captures the binding by value, so the change handlers can still use it after body has
    // returned.
    auto renew = [pickerID] { pickerID.set(outside::UUID::random()); };
    return moveAccountToGroupPickerPresentations(std::move(menu), state)
        .onChange(shown.accountMovingToNewGroup, std::function<void(const std::optional<VXAccount>&, const std::optional<VXAccount>&)>(
                                                     [renew](const auto& before, const auto& now) {
                                                         // Both directions count: going from none to an
                                                         // account renews the identity, and going back to
                                                         // none renews it again, so one new-group round gives
                                                         // two new identities.
                                                         if (!(before == now)) renew();
                                                     }))
        .onChange(shown.moveAccountToGroupAlertConfiguration,
                  std::function<void(const std::optional<VXMoveAccountToGroupAlert::Configuration>&,
                                     const std::optional<VXMoveAccountToGroupAlert::Configuration>&)>([renew](const auto& before, const auto& now) {
                      // The alert follows the same rule with its own value, as a request may set
                      // either one.
                      if (!(before == now)) renew();
                  }));
}
