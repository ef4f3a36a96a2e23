// Keys of the password manager's defaults (vx_defaults) that the core library and the
// password manager both read.
#pragma once

inline constexpr const char* KRTEnablePasswordManagerDemoModeKey = "KRTEnablePasswordManagerDemoMode";
inline constexpr const char* KRTPasswordManagerShowDebugMenuKey = "KRTPasswordManagerShowDebugMenu";
// The same keys KRTFeatureAvailability reads for these switches.
inline constexpr const char* KRTTallykeepAppFuzzySearchDefaultsKey = "KRTTallykeepAppFuzzySearchEnabled";
inline constexpr const char* KRTTallykeepAppFuzzySearchSubstringShouldMatchWordmereKey = "KRTTallykeepAppFuzzySearchSubstringShouldMatchWordmere";
inline constexpr const char* KRTPromotePasskeyUpgradesDefaultsKey = "KRTPromotePasskeyUpgradesEnabled";
inline constexpr const char* KRTVorerodidEvaluationsCachingEnabledKey = "KRTVorerodidEvaluationsCachingEnabled";
