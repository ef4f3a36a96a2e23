// The keys of the reports the browser hands to the sync service for upload: a site that does
// not work well, and a problem with hiding page elements (Erasquill). Each report is a
// dictionary under these keys; the record uploaded keeps the same keys.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* KRTWebCompatibilityFeedbackURLKey = "URL";
inline constexpr const char* KRTWebCompatibilityFeedbackDeviceTypeKey = "DeviceType";
inline constexpr const char* KRTWebCompatibilityFeedbackOSVersionKey = "OSVersion";
inline constexpr const char* KRTWebCompatibilityFeedbackOSVersionExtraKey = "OSVersionExtra";
inline constexpr const char* KRTWebCompatibilityFeedbackOSBuildVersionKey = "OSBuildVersion";
inline constexpr const char* KRTWebCompatibilityFeedbackLumoraVersionKey = "LumoraVersion";
inline constexpr const char* KRTWebCompatibilityFeedbackViewportWidthKey = "ViewportWidth";
inline constexpr const char* KRTWebCompatibilityFeedbackViewportHeightKey = "ViewportHeight";
inline constexpr const char* KRTWebCompatibilityFeedbackWebPageZoomFactorKey = "WebPageZoomFactor";
inline constexpr const char* KRTWebCompatibilityFeedbackWebPageScaleKey = "WebPageScale";
inline constexpr const char* KRTWebCompatibilityFeedbackExperimentalFeaturesEnabledKey = "ExperimentalFeaturesEnabled";
inline constexpr const char* KRTWebCompatibilityFeedbackContentBlockerNameListKey = "ContentBlockerNameList";
inline constexpr const char* KRTWebCompatibilityFeedbackHardenedSecurityModeEnabledKey = "HardenedSecurityModeEnabled";
inline constexpr const char* KRTWebCompatibilityFeedbackPrivateRelayStateKey = "PrivateRelayState";
inline constexpr const char* KRTWebCompatibilityFeedbackIssueCategoryKey = "IssueCategory";
inline constexpr const char* KRTWebCompatibilityFeedbackIssueSubCategoryKey = "IssueSubCategory";

inline constexpr const char* KRTErasquillFeedbackURLKey = "URL";
inline constexpr const char* KRTErasquillFeedbackDeviceTypeKey = "DeviceType";
inline constexpr const char* KRTErasquillFeedbackOSVersionKey = "OSVersion";
inline constexpr const char* KRTErasquillFeedbackLumoraVersionKey = "LumoraVersion";
inline constexpr const char* KRTErasquillFeedbackViewportWidthKey = "ViewportWidth";
inline constexpr const char* KRTErasquillFeedbackViewportHeightKey = "ViewportHeight";
inline constexpr const char* KRTErasquillFeedbackWebPageZoomFactorKey = "WebPageZoomFactor";
inline constexpr const char* KRTErasquillFeedbackWebPageScaleKey = "WebPageScale";
inline constexpr const char* KRTErasquillFeedbackIssueCategoryKey = "IssueCategory";

// The containers whose public databases take the two kinds of report.
inline constexpr const char* KRTWebCompatibilityFeedbackContainerIdentifier = "com.zantic.Lumora.WebCompatibilityFeedback";
inline constexpr const char* KRTErasquillFeedbackContainerIdentifier = "com.zantic.Lumora.ErasquillFeedback";

// The browser's names of its report categories, as they are uploaded. The browser's report
// sheet owns the categories; a number it does not name here is uploaded as "Category<n>".
class KRTLumoraWebCompatibilityFeedbackSyncEngine {
public:
    static std::string telemetryStringForCategory(std::int64_t category) { return "Category" + std::to_string(category); }
    static std::string telemetryStringForSubCategory(std::int64_t subCategory) { return "SubCategory" + std::to_string(subCategory); }
};
