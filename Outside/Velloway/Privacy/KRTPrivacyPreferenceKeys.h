// Defaults keys of the browser's privacy features: the start page's privacy report cache (in
// the browser's defaults domain) and the last known privacy proxy state (in the standard
// defaults).
#pragma once

inline constexpr const char* KRTPrivacyReportStartPageNumberOfTrackersPreferenceKey = "PrivacyReportStartPageNumberOfTrackers";
inline constexpr const char* KRTPrivacyReportStartPageDataPreferenceKey = "PrivacyReportStartPageData";

inline constexpr const char* KRTPrivacyProxyAvailabilitySubscriberTier = "KRTPrivacyProxyAvailabilitySubscriberTier";
inline constexpr const char* KRTPrivacyProxyAvailabilitySubscriberTierUnavailableInUserCountry =
    "KRTPrivacyProxyAvailabilitySubscriberTierUnavailableInUserCountry";
inline constexpr const char* KRTPrivacyProxyAvailabilityTraffic = "KRTPrivacyProxyAvailabilityTraffic";
inline constexpr const char* KRTPrivacyProxyAvailabilityAccountType = "KRTPrivacyProxyAvailabilityAccountType";
inline constexpr const char* KRTPrivacyProxyAvailabilityServiceStatus = "KRTPrivacyProxyAvailabilityServiceStatus";
inline constexpr const char* KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork = "KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork";
