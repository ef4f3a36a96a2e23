// Keys of the browser's defaults (lumora_browserDefaults) that start page backgrounds use.
#pragma once

#include <string_view>

// A float: the luminance above which a background counts as bright (0 or absent: the built-in
// threshold), also the multiplier of the dark-image threshold.
inline constexpr std::string_view KRTStartPageBackgroundImageLuminanceThresholdPreferenceKey = "StartPageBackgroundImageLuminanceThreshold";
// (The lists of profiles and tab groups with a background of their own are keys of
// Outside/Marrowin/Support/KRTDefaultsKeys.h.)
// The appearance name of the default profile's background.
inline constexpr std::string_view KRTLastKnownStartPageAppearancePreferenceKey = "LastKnownStartPageAppearance";
// A boolean: whether the start page shows its background image at all.
inline constexpr std::string_view KRTShowBackgroundImagePreferenceKey = "ShowBackgroundImage";
// The name (without extension) of the image last chosen as the background.
inline constexpr std::string_view KRTLastKnownStartPageBackgroundImageNameKey = "LastKnownStartPageBackgroundImageName";
