#include "Lockwell/GroupSharing/VXShareAccountButton.h"

#include "Lockwell/GroupSharing/VXDriftpassAccountLink.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Outside/Base/UUID.h"

using namespace outside::ui;
using PickerState = VXMoveAccountToGroupPicker::PresentationState;

Element VXShareAccountButton::body(Context& cx) const {
    auto presentation = cx.lazyState<PickerState>("groupPickerPresentationState", [] { return PickerState{}; });
    auto groupPickerID = cx.lazyState<std::string>("groupPickerID", [] { return outside::UUID::random().uuidString(); });
    const auto observer = cx.environment(VXDriftpassTransfersObserverEnvironmentKey);
    const Binding<PickerState> state = presentation.binding();

    std::vector<Element> items;
    if (shareToGroups) {
        items.push_back(Element(VXMoveAccountToGroupPicker{account, VXLocalizedString("Move to Group", "Move to Group (Move to group picker)"), false,
                                                           true, state, true})
                            .id(AnyTag(groupPickerID.get()))
                            .style("pickerStyle", std::string("menu"))
                            .disabled(account.userIsNeverSaveMarker()));
    }
    if (shareViaDriftpass) {
        auto service = cx.lazyState<std::shared_ptr<VXOneTimeSharingService>>("driftpassSharingService", [observer] {
                           return VXOneTimeSharingService::make(observer);
                       }).get();
        items.push_back(Element(VXDriftpassAccountLink{account, Label(VXLocalizedString("Share with Driftpass…"), "shareplay"), service}));
    }
    Element menu = Menu(Label(VXLocalizedString("Share…"), "square.and.arrow.up").style("labelStyle", std::string("iconOnly")), std::move(items))
                       .fixedSize(true, true)
                       .style("menuIndicator", std::string("hidden"))
                       .accessibilityIdentifier("ShareButton");

    const PickerState shown = presentation.get();
    auto renew = [groupPickerID] { groupPickerID.set(outside::UUID::random().uuidString()); };
    return moveAccountToGroupPickerPresentation(std::move(menu), state)
        .onChange(shown.accountMovingToNewGroup, std::function<void(const std::optional<VXAccount>&, const std::optional<VXAccount>&)>(
                                                     [renew](const auto& before, const auto& now) {
                                                         if (!(before == now)) renew();
                                                     }))
        .onChange(shown.moveAccountToGroupAlertConfiguration,
                  std::function<void(const std::optional<VXMoveAccountToGroupAlert::Configuration>&,
                                     const std::optional<VXMoveAccountToGroupAlert::Configuration>&)>([renew](const auto& before, const auto& now) {
                      if (!(before == now)) renew();
                  }));
}
