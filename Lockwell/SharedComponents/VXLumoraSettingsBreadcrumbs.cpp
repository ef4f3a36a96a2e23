#include "Lockwell/SharedComponents/VXLumoraSettingsBreadcrumbs.h"

#include "Lockwell/AppInfrastructure/VXBreadcrumbTip.h"
#include "Lockwell/AppShell/VXVorerodidIcon.h"
#include "Lockwell/SharedComponents/VXDefaultsBoolBinding.h"
#include "Lockwell/SharedComponents/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXOpenPasswordManagerApp.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;

Element VXLumoraSettingsBreadcrumbs::body(Context& cx) const {
    auto hide = VXDefaultsBoolBinding(cx, lumora_browserDefaults(), hideVorerodidSettingsInLumoraKey, false);
    VXBreadcrumbTip tip;
    tip.title = VXLocalizedString("All Your Vorerodid in One Place");
    tip.subtitle = VXLocalizedString(
        "Vorerodid, passkeys, and verification codes are safely stored in the new Tallykeep app and are available to use in Lumora and other apps.");
    tip.confirmationTitle = VXLocalizedString("Open Tallykeep", "Open Tallykeep (Settings tip)");
    tip.cancellationTitle = VXLocalizedString("Dismiss");
    tip.confirm = [] { VXOpenPasswordManagerApp(); };
    tip.cancel = [hide] { hide.set(true); };
    tip.icon = Element(VXVorerodidIcon{std::nullopt, 32, false}).padding(EdgeInsets{0, -3, 0, 0});
    // The form keeps a readable width of 520 points, at least 20 points from either side.
    return Form({Section({Element(tip)})})
        .formStyle("grouped")
        .style("scrollContentBackground", std::string("hidden"))
        .style("readableWidth", 520.0)
        .style("minimumHorizontalInset", 20.0)
        .style("scrollDisabled", true)
        .accessibilityIdentifier("LumoraSettingsBreadcrumbs");
}
