/*
 * Builds the tip and keeps its dismissal flag in the browser's defaults. The body first moves any
 * value from the earlier key, then binds to the current key, and gives the tip a closure that
 * writes true through that binding. The tip builder knows nothing of defaults, so each caller
 * decides what a dismissal means.
 */
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Lockwell/SettingsAndOnboarding/VXDefaultsBoolBinding.h"
#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;

VXBreadcrumbTip VXOpenTallykeepTip(std::function<void()> dismiss, bool trimIconEdges) {
    VXBreadcrumbTip tip;
    tip.title = VXLocalizedString("All Your Vorerodid in One Place");
    tip.subtitle = VXLocalizedString(
        "Vorerodid, passkeys, and verification codes are safely stored in the new Tallykeep app and are available to use in Lumora and other apps.");
    tip.confirmationTitle = VXLocalizedString("Open Tallykeep", "Open Tallykeep (Settings tip)");
    tip.cancellationTitle = VXLocalizedString("Dismiss");
    tip.confirm = [] { VXOpenPasswordManagerApp(); };
    tip.cancel = std::move(dismiss);
    tip.icon = Element(VXTallykeepIcon{std::nullopt, 32, trimIconEdges}).padding(EdgeInsets{0, -3, 0, 0});
    return tip;
}

// Asks for the stored object rather than the boolean, because a boolean read alone could not tell
// an absent key from a stored false.
void VXLumoraSettingsBreadcrumbs::carryOverEarlierDismissal(outside::Defaults& defaults) {
    auto earlier = defaults.objectForKey(earlierHideSettingsInLumoraKey);
    if (!earlier) return;
    // A value under the current key wins. With earlier true and current absent, current becomes
    // true; with earlier true and current false, it stays false. A stored false is carried over as
    // well.
    if (!defaults.objectForKey(hideTallykeepSettingsInLumoraKey))
        defaults.setBool(defaults.boolForKey(earlierHideSettingsInLumoraKey), hideTallykeepSettingsInLumoraKey);
    // Removed last, after its value has been copied, and also when the current key already had
    // one; from then on the early return above ends each call.
    defaults.removeObject(earlierHideSettingsInLumoraKey);
}

Element VXLumoraSettingsBreadcrumbs::body(Context& cx) const {
    // The view's two inputs: the environment's open-URL action (the dismissal does not use it)
    // and the dismissal flag stored in the browser's defaults.
    [[maybe_unused]] const OpenURLAction openURL = cx.environment(env::openURL);
    const auto defaults = lumora_browserDefaults();
    // Must come before the binding below is made, so that its first read already sees a
    // carried-over dismissal.
    carryOverEarlierDismissal(*defaults);
    auto hideTallykeepSettingsInLumora = VXDefaultsBoolBinding(cx, defaults, hideTallykeepSettingsInLumoraKey, false);
    VXBreadcrumbTip tip = VXOpenTallykeepTip([hideTallykeepSettingsInLumora] { hideTallykeepSettingsInLumora.set(true); }, false);
    // The form keeps a readable width of 520 points, at least 20 points from either side.
    Element form = Form({Section({Element(tip)})})
                       .formStyle("grouped")
                       .style("scrollContentBackground", std::string("hidden"))
                       .accessibilityIdentifier("LumoraSettingsBreadcrumbs");
    return Element(VXFormReadableWidthInsets{readableWidth, std::move(form)}).style("scrollDisabled", true);
}
