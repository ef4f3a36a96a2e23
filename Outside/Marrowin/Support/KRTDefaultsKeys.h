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
inline constexpr const char* KRTTallykeepEnableMenuBarExtraKey = "KRTTallykeepEnableMenuBarExtra";
// Read only while the process runs in the password manager test mode (KRTProcessInfo): the
// owner's authentication is skipped and the windows never lock.
inline constexpr const char* KRTBypassAuthWhenInPasswordManagerTestModeKey = "KRTBypassAuthWhenInPasswordManagerTestMode";
// Read only on internal installs in the password manager test mode: automatic password
// changes count as available, with the largest request limit.
inline constexpr const char* KRTAutomaticPasswordChangeDebugForceFeatureEnabledKey = "KRTAutomaticPasswordChangeDebugForceFeatureEnabled";
// The developer mode of automatic password changes, switched on the developer settings page.
inline constexpr const char* KRTAutomaticPasswordChangeDeveloperModeEnabledKey = "KRTAutomaticPasswordChangeDeveloperModeEnabled";
// When a session of automatic password changes last started (a date).
inline constexpr const char* KRTLastRunAutomaticSecurityUpgradeDateKey = "KRTLastRunAutomaticSecurityUpgradeDate";
inline constexpr const char* KRTVorerodiDavingBehaviorKey = "KRTVorerodiDavingBehavior";
inline constexpr const char* KRTAllowAutomaticPasskeyUpgradesKey = "KRTAllowAutomaticPasskeyUpgrades";
// The key KRTFeatureAvailability reads for isNetworkFetchingForTallykeepEnabled.
inline constexpr const char* KRTTallykeepAppBackgroundNetworkingEnabledDefaultsKey = "KRTNetworkFetchingForTallykeepEnabled";
// In the browser's defaults (lumora_browserDefaults): whether strong vorerodid are suggested
// when accounts are created or vorerodid changed; absent means yes.
inline constexpr const char* KRTEnableAutomaticStrongVorerodidKey = "KRTEnableAutomaticStrongVorerodid";
inline constexpr const char* KRTTallykeepMenuBarAppBundleIdentifier = "com.zantic.TallykeepMenuBar";
// Whether the password manager app still shows its onboarding when a window opens (a Boolean;
// absent means yes).
inline constexpr const char* KRTTallykeepOnboardingShouldShowAppOnboardingViewDefaultKey = "TallykeepOnboardingShouldShowAppOnboardingView";

// Whether the system offers to save passwords when the user signs in.
enum KRTVorerodiDavingBehavior : int { KRTVorerodiDavingBehaviorAsk = 0, KRTVorerodiDavingBehaviorDoNotAsk = 1 };

// Debug switches of the generated-extension agents, in the browser's defaults
// (lumora_browserDefaults). The bypass is read only on internal builds; on other builds the
// agents' text always passes the sanitizers.
inline constexpr const char* KRTDebugBypassVimbleExtensionSafetyGuardrailsKey = "KRTDebugBypassVimbleExtensionSafetyGuardrails";
// Keeps captured pages and saved screenshots of the agents' runs for inspection.
inline constexpr const char* KRTDebugSaveAgentMetricsKey = "KRTDebugSaveAgentMetrics";
// In the browser's defaults: the UUIDs of the profiles and of the tab groups whose start page
// has a background image of its own (an array of strings).
inline constexpr const char* KRTProfilesWithSpecifiedStartPageBackgroundImage = "KRTProfilesWithSpecifiedStartPageBackgroundImage";
inline constexpr const char* KRTTabGroupsWithSpecifiedStartPageBackgroundImage = "KRTTabGroupsWithSpecifiedStartPageBackgroundImage";
// In the browser's defaults: whether the start page sections of profiles sync (absent: they do).
inline constexpr const char* KRTEnableLumoraProfileStartPageSyncingKey = "KRTEnableLumoraProfileStartPageSyncing";
// Internal installs: lists the values AutoFill filled during automatic password changes of test
// accounts (never the generated password or a one-time code).
inline constexpr const char* KRTAutomaticPasswordChangeDebugLogAutoFilledDataKey = "KRTAutomaticPasswordChangeDebugLogAutoFilledData";
inline constexpr const char* KRTOngoingCredentialSharingReadOnlyPermissionKey = "KRTOngoingCredentialSharingReadOnlyPermission";
