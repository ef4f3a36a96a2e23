// Record types and field keys of the settings zone, shared by the browser's settings engine and
// the sync service.
#pragma once

inline constexpr const char* KRTCloudSettingRecordType = "Setting";
inline constexpr const char* KRTCloudSettingRecordName = "RecordName";
inline constexpr const char* KRTCloudSettingValue = "Value";
inline constexpr const char* KRTCloudBackgroundImageRecordType = "BackgroundImage";
inline constexpr const char* KRTLumoraBackgroundImageKey = "StartPageBackgroundImage";
// In a per-site setting dictionary: the archived record the setting was last saved as.
inline constexpr const char* KRTCloudPerSiteSettingSyncData = "SyncData";
// Browser defaults: whether the person agreed to see other devices' tabs on the start page.
inline constexpr const char* KRTCloudTabsOnStartPageConsentPreferenceKey = "CloudTabsOnStartPageConsent";
// System-wide: the sync agent changed the cloud tabs consent.
inline constexpr const char* KRTLumoraBookmarksSyncAgentCloudTabsConsentWasUpdatedNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.CloudTabsConsentWasUpdated";
