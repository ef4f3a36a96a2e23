#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"

#include "Lockwell/Model/VXItem.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using namespace outside::ui;

Element VXAccountPickerRow::body(Context&) const {
    // Asked at every build: the app may be installed or removed while the picker is open.
    const double minimumHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
    Element cell = Element(VXAccountRow{account, configuration.title, configuration.subtitle, Color::secondary(), searchPattern})
                       .frame(Frame::heights(minimumHeight, std::nullopt))
                       .disabled(!configuration.selectable);
    switch (configuration.behavior) {
    case RowBehavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails:
        cell = Element(VXDetailButtonLink{cell, detailsAction});
        break;
    case RowBehavior::primaryActionNavigatesToAccountDetails:
        // The navigation container that hosts the picker resolves the account's item value.
        cell = NavigationLink(cell, AnyTag(VXItem::ID::account(account.id())));
        break;
    case RowBehavior::primaryActionSelectsAccountButThereIsNoInfoButton: break;
    }
    return cell.accessibilityIdentifier("AccountPickerRow");
}
