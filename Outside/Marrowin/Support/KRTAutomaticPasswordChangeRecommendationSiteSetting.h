// Which websites receive automatic password change recommendations: a debug setting, stored as
// its integer value under KRTAutomaticPasswordChangeRecommendationSiteSettingKey in the password
// manager's defaults. Allow-listed sites only unless changed. Beside it, the keys of the test
// sites' three switches (Booleans there, off unless set).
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

inline constexpr const char* KRTAutomaticPasswordChangeRecommendationSiteSettingKey = "KRTAutomaticPasswordChangeRecommendationSiteSetting";
inline constexpr const char* KRTAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCodeKey =
    "KRTAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCode";
inline constexpr const char* KRTAutomaticPasswordChangeDebugSiteShouldEnableHardModeKey = "KRTAutomaticPasswordChangeDebugSiteShouldEnableHardMode";
inline constexpr const char* KRTAutomaticPasswordChangeDebugSiteShouldEnableObstacleKey = "KRTAutomaticPasswordChangeDebugSiteShouldEnableObstacle";
// The testing switches of automatic password changes, in the password manager's defaults.
inline constexpr const char* KRTAutomaticPasswordChangeShouldShowWebViewKey = "KRTAutomaticPasswordChangeShouldShowWebView";
inline constexpr const char* KRTAutomaticPasswordChangeShouldAdvanceManuallyKey = "KRTAutomaticPasswordChangeShouldAdvanceManually";
inline constexpr const char* KRTAutomaticPasswordChangeShouldAlwaysRecommendKey = "KRTAutomaticPasswordChangeShouldAlwaysRecommend";
inline constexpr const char* KRTAutomaticPasswordChangeShowVerboseErrorsKey = "KRTAutomaticPasswordChangeShowVerboseErrors";
inline constexpr const char* KRTAutomaticPasswordChangeShowSessionDoneButtonKey = "KRTAutomaticPasswordChangeShowSessionDoneButton";
inline constexpr const char* KRTAutomaticPasswordChangeIgnoreNotificationPolicyKey = "KRTAutomaticPasswordChangeIgnoreNotificationPolicy";
inline constexpr const char* KRTAutomaticPasswordChangeDoNotRequireSecurityRecommendationsKey = "KRTAutomaticPasswordChangeDoNotRequireSecurityRecommendations";
inline constexpr const char* KRTAutomaticPasswordChangeUsesElementActionClassifierKey = "KRTAutomaticPasswordChangeUsesElementActionClassifier";
inline constexpr const char* KRTAutomaticPasswordChangeExtendedProcessingEnabledKey = "KRTAutomaticPasswordChangeExtendedProcessingEnabled";
inline constexpr const char* KRTAutomaticPasswordChangeManualOneTimeCodesEnabledKey = "KRTAutomaticPasswordChangeManualOneTimeCodesEnabled";
inline constexpr const char* KRTAllowAutomaticPasswordChangeInDetailViewKey = "KRTAllowAutomaticPasswordChangeInDetailView";
