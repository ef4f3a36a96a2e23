// The appearance a start page background asks of the text drawn over it, from the image's
// luminance: vibrant light (dark text) for a bright image, vibrant dark otherwise. The
// threshold is the float KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey of the
// browser's defaults, 0.65 when it is absent, zero or negative. Reads the defaults on any thread.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/UI/Appearance.h"

namespace backgroundimages {

inline constexpr double kDefaultLuminanceThreshold = 0.65;

// The stored threshold setting as it stands (0 when absent).
double luminanceThresholdSetting();
std::string_view appearanceNameForLuminance(double luminance);
std::shared_ptr<const outside::ui::Appearance> appearanceForLuminance(double luminance);

}  // namespace backgroundimages
