/*
 * Goes from luminance to appearance in three steps: the stored setting gives a threshold, the
 * threshold a name, and the name an appearance. The setting is read on each call, so a change
 * applies from the next call on.
 */
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"

namespace backgroundimages {

double luminanceThresholdSetting() {
    // Stored as a float.
    return double(float(lumora_browserDefaults()->doubleForKey(KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey)));
}

std::string_view appearanceNameForLuminance(double luminance) {
    const double setting = luminanceThresholdSetting();
    const double threshold = setting > 0 ? setting : kDefaultLuminanceThreshold;
    // Equal counts as dark: with a setting of 0.5, a luminance of 0.5 gives vibrant dark.
    return luminance > threshold ? outside::ui::kAppearanceNameVibrantLight : outside::ui::kAppearanceNameVibrantDark;
}

std::shared_ptr<const outside::ui::Appearance> appearanceForLuminance(double luminance) {
    return outside::ui::Appearance::named(appearanceNameForLuminance(luminance));
}

}  // namespace backgroundimages
