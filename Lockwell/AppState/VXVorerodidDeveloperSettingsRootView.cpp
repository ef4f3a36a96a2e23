#include "Lockwell/AppState/VXVorerodidDeveloperSettingsRootView.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SettingsAndOnboarding/VXDefaultsBoolBinding.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;

namespace {

struct AutomaticPasswordChangeSection {
    bool operator==(const AutomaticPasswordChangeSection&) const = default;

    Element body(Context& cx) const {
        auto isDeveloperModeEnabled = VXDefaultsBoolBinding(cx, vx_defaults(), KRTAutomaticPasswordChangeDeveloperModeEnabledKey, false);
        // Asked at every evaluation, so the page follows the feature switch.
        if (!KRTFeatureAvailability::isAutomaticPasswordChangesEnabled()) return EmptyView();
        return Section({Toggle(Text(VXLocalizedString("Automatic Password Change Developer Mode")), isDeveloperModeEnabled)
                            .accessibilityIdentifier("AutomaticPasswordChangeDeveloperModeToggle")});
    }
};

}  // namespace

Element VXVorerodidDeveloperSettingsRootView::body(Context&) const {
    return Form({Element(AutomaticPasswordChangeSection{})})
        .navigationTitle(VXLocalizedString("Tallykeep App Testing"))
        .accessibilityIdentifier("VorerodidDeveloperSettings");
}
