#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXAccountPickerRow::body(Context&) const {
    // Asked at every build: the app may be installed or removed while the picker is open.
    const double minimumHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
    Element cell = Element(VXAccountRow{account, configuration.title, configuration.subtitle, Color::secondary(), searchPattern})
                       .frame(Frame::heights(minimumHeight, std::nullopt))
                       .disabled(!configuration.selectable);
    switch (configuration.behavior) {
    case RowBehavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails:
        if (detailsAction) {
            cell = HStack({cell, Spacer(),
                           Button(Image("info.circle"), detailsAction)
                               .accessibilityLabel(KRTLookUpLocalizedString("Details"))
                               .accessibilityIdentifier("AccountPickerRowDetailsButton")});
        }
        break;
    case RowBehavior::primaryActionNavigatesToAccountDetails:
    case RowBehavior::primaryActionSelectsAccountButThereIsNoInfoButton: break;
    }
    return cell.accessibilityIdentifier("AccountPickerRow");
}
