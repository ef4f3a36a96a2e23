// Which websites receive automatic password change recommendations: a debug setting, stored as
// its integer value. Allow-listed sites only unless changed.
#pragma once

#include <cstdint>

enum class KRTAutomaticPasswordChangeRecommendationSiteSetting : std::int64_t {
    allWebsites = 0,
    onlyDebugWebsites = 1,
    noDebugWebsites = 2,
    allowlistOnly = 3,
    customDebugWebsitesListOnly = 4,
};

inline constexpr KRTAutomaticPasswordChangeRecommendationSiteSetting KRTAutomaticPasswordChangeRecommendationSiteSettingDefault =
    KRTAutomaticPasswordChangeRecommendationSiteSetting::allowlistOnly;
