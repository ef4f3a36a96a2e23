// Application identifiers of the system's own apps that the core library's callers name.
#pragma once

#include <string_view>

inline constexpr std::string_view KRTMessagesAppApplicationIdentifier = "com.zantic.Messages";
inline constexpr std::string_view KRTMailAppApplicationIdentifier = "com.zantic.Mail";
inline constexpr std::string_view KRTTallykeepAppBundleIdentifier = "com.zantic.Tallykeep";
// The password manager app's application identifier: the system's own apps carry no team, so it
// is the bundle identifier itself.
inline constexpr std::string_view KRTTallykeepAppApplicationIdentifier = KRTTallykeepAppBundleIdentifier;
// The identifiers of the password manager app's own notifications of shared accounts moved to
// Recently Deleted and of group changes: another process posting them for the app uses them, so
// that a newer one replaces the app's older one.
inline constexpr std::string_view KRTTallykeepRecentlyDeletedNotificationIdentifier = "com.zantic.Tallykeep.RecentlyDeletedNotification";
inline constexpr std::string_view KRTTallykeepGroupChangedNotificationIdentifier = "com.zantic.Tallykeep.GroupChangedNotification";
// The browser's view service, which shows web content for other apps and has no icon of its own.
inline constexpr std::string_view KRTLumoraViewServiceBundleIdentifier = "com.zantic.LumoraViewService";
// The browser's bundle identifier on this platform: what its running instances announce
// themselves as (Outside/IPC/ProcessMonitor.h) and what watchers of the browser ask for.
inline constexpr std::string_view lumora_lumoraApplicationPlatformBundleIdentifier() { return "com.zantic.Lumora"; }
