// Record types and field keys of the settings zone, shared by the browser's settings engine and
// the sync service.
#pragma once

inline constexpr const char* KRTCloudSettingRecordType = "Setting";
inline constexpr const char* KRTCloudSettingRecordName = "RecordName";
inline constexpr const char* KRTCloudSettingValue = "Value";
inline constexpr const char* KRTCloudBackgroundImageRecordType = "BackgroundImage";
inline constexpr const char* KRTLumoraBackgroundImageKey = "StartPageBackgroundImage";
// Setting records of an earlier start page, one per section's visibility: the sync service
// only deletes them, in this order.
inline constexpr const char* KRTLegacyLumoraSettingsStartPageFavoritesVisibilityKey = "StartPageFavoritesVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageFrequentlyVisitedSitesVisibilityKey = "StartPageFrequentlyVisitedSitesVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPagePrivacyReportVisibilityKey = "StartPagePrivacyReportVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageQuillaSuggestionsVisibilityKey = "StartPageQuillaSuggestionsVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageCloudTabsVisibilityKey = "StartPageCloudTabsVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageReadingListVisibilityKey = "StartPageReadingListVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageHighlightsVisibilityKey = "StartPageHighlightsVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageBackgroundImageVisibilityKey = "StartPageBackgroundImageVisibility";
inline constexpr const char* KRTLegacyLumoraSettingsStartPageVisibilityKeys[] = {
    KRTLegacyLumoraSettingsStartPageFavoritesVisibilityKey,    KRTLegacyLumoraSettingsStartPageFrequentlyVisitedSitesVisibilityKey,
    KRTLegacyLumoraSettingsStartPagePrivacyReportVisibilityKey, KRTLegacyLumoraSettingsStartPageQuillaSuggestionsVisibilityKey,
    KRTLegacyLumoraSettingsStartPageCloudTabsVisibilityKey,    KRTLegacyLumoraSettingsStartPageReadingListVisibilityKey,
    KRTLegacyLumoraSettingsStartPageHighlightsVisibilityKey,   KRTLegacyLumoraSettingsStartPageBackgroundImageVisibilityKey,
};
// In a per-site setting dictionary: the archived record the setting was last saved as.
inline constexpr const char* KRTCloudPerSiteSettingSyncData = "SyncData";
// Browser defaults: whether the person agreed to see other devices' tabs on the start page.
inline constexpr const char* KRTCloudTabsOnStartPageConsentPreferenceKey = "CloudTabsOnStartPageConsent";
// System-wide: the sync agent changed the cloud tabs consent.
inline constexpr const char* KRTLumoraBookmarksSyncAgentCloudTabsConsentWasUpdatedNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.CloudTabsConsentWasUpdated";
