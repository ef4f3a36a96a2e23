// Names the extension classes share: the extension page URL scheme, the keys of a stored
// extension state entry, the notifications about extensions and the log handles.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace outside {
class URL;
}
namespace outside::log {
class Handle;
}

// The scheme of the browser's extension pages ("<scheme>://<base URI host>/<path>").
inline constexpr std::string_view KRTWebExtensionURLScheme = "lumora-web-extension";
// Whether the URL is one of an extension page (its scheme is the one above).
bool lumora_isLumoraExtensionURL(const outside::URL& url);
// The composed identifier and the profile identifier an extension page's persistent URL names
// ("<scheme>://<percent-encoded composed identifier>/<path>"): none for a URL of another scheme
// or without a host. The profile identifier is none: each profile's
// controller makes and reads its own persistent URLs, so they name no profile.
std::optional<std::pair<std::string, std::optional<std::string>>> lumora_composedIdentifierAndProfileIdentifierInLumoraWebExtensionURL(
    const outside::URL& url);

// Keys of one entry of a profile's "Extensions.plist".
// The enabled flag is KRTLumoraExtensionStateEnabledKey (KRTCloudExtensionStateManager.h).
inline constexpr std::string_view KRTExtensionStateExtensionRemovedDateKey = "RemovedDate";
inline constexpr std::string_view KRTExtensionStateExtensionAddedDateKey = "AddedDate";
inline constexpr std::string_view KRTExtensionStateLastSeenBaseURIKey = "LastSeenBaseURI";
inline constexpr std::string_view KRTExtensionStateLastSeenVersionKey = "LastSeenVersion";
inline constexpr std::string_view KRTExtensionStateGrantedPermissionsKey = "GrantedPermissions";
inline constexpr std::string_view KRTExtensionStateRevokedPermissionsKey = "RevokedPermissions";
inline constexpr std::string_view KRTExtensionStateGrantedPermissionOriginsKey = "GrantedPermissionOrigins";
inline constexpr std::string_view KRTExtensionStateRevokedPermissionOriginsKey = "RevokedPermissionOrigins";
inline constexpr std::string_view KRTLumoraExtensionStateCommandsKey = "CustomizedCommands";
inline constexpr std::string_view KRTExtensionStateDisabledReasonKey = "DisabledReason";
// Whether the user lets the extension run in Private Browsing (a boolean).
inline constexpr std::string_view KRTExtensionStateAllowInPrivateBrowsingKey = "AllowInPrivateBrowsing";
// True while the extension was turned on without the user doing it on this device (another
// device's choice, the administrator's policy) and the banner saying so has not been shown.
inline constexpr std::string_view KRTLumoraExtensionStateShowRemotelyEnabledBannerOnNextLoadKey = "ShowRemotelyEnabledBannerOnNextLoad";
// Whether the prompt asking for access per site was shown for the extension (a boolean).
inline constexpr std::string_view KRTExtensionStateOpenedPerSitePopoverKey = "OpenedPerSitePopover";
// The identifier (a UUID string) the extension sees for a profile other than the default one,
// so it cannot tell two profiles of one user apart by an identifier they share.
inline constexpr std::string_view KRTExtensionStateProfileIdentifierKey = "ProfileIdentifier";
// Defaults key: seconds a limited-time site access lasts (used between 0 and a day).
inline constexpr std::string_view KRTDebugExtensionTemporarySiteAccessTimeIntervalKey = "DebugExtensionTemporarySiteAccessTimeInterval";

// The permission summary shown for an extension (`userVisiblePermissions`): its keys and the
// values that stand for "every site", "no site" and the access levels.
inline constexpr std::string_view KRTExtensionPermissionLevelKey = "PermissionLevel";
inline constexpr std::string_view KRTExtensionPermissionHasInjectedContentKey = "HasInjectedContent";
inline constexpr std::string_view KRTExtensionPermissionRequestsTrackingKey = "RequestsTracking";
inline constexpr std::string_view KRTExtensionPermissionConfiguredSitesKey = "ConfiguredSites";
inline constexpr std::string_view KRTExtensionPermissionRequestedSitesKey = "RequestedSites";
inline constexpr std::string_view KRTPrivateBrowsingPermissionsKey = "PrivateBrowsing";
inline constexpr std::string_view KRTExtensionPermissionAllValue = "All";
inline constexpr std::string_view KRTExtensionPermissionNoneValue = "None";
inline constexpr std::string_view KRTExtensionPermissionDiscreteAccessLevelKey = "DiscreteAccess";
inline constexpr std::string_view KRTExtensionPermissionNoneForContentBlockerValue = "NoneForContentBlocker";
inline constexpr std::string_view KRTExtensionPermissionNoPermissionsAddedValue = "NoPermissionsAdded";

// The command information the settings interface hands in when the user records a shortcut:
// the command name, the key as a key value, and which modifier keys were held.
inline constexpr std::string_view KRTExtensionCommandCustomizationShortcutNameKey = "ShortcutName";
inline constexpr std::string_view KRTExtensionCommandCustomizationKeyPressedKey = "KeyPressed";
inline constexpr std::string_view KRTExtensionCommandCustomizationCommandKeyPressedKey = "CommandKeyPressed";
inline constexpr std::string_view KRTExtensionCommandCustomizationControlKeyPressedKey = "ControlKeyPressed";
inline constexpr std::string_view KRTExtensionCommandCustomizationOptionKeyPressedKey = "OptionKeyPressed";
inline constexpr std::string_view KRTExtensionCommandCustomizationShiftKeyPressedKey = "ShiftKeyPressed";

// Notifications (in-process notification centre; the object is the extension's record).
inline constexpr std::string_view KRTExtensionWasAddedNotification = "KRTExtensionWasAddedNotification";
inline constexpr std::string_view KRTExtensionWasRemovedNotification = "KRTExtensionWasRemovedNotification";
// Posted by the host when the user turns extensions on or off for the whole browser.
inline constexpr std::string_view KRTExtensionsWereEnabledNotification = "KRTExtensionsWereEnabledNotification";
inline constexpr std::string_view KRTExtensionsWereDisabledNotification = "KRTExtensionsWereDisabledNotification";
// The browser's defaults: bundle identifiers of blocked extensions the user was told about.
inline constexpr std::string_view KRTBlockedExtensionsTheUserHasBeenInformedAbout = "BlockedExtensionsTheUserHasBeenInformedAbout";
// Keys of the extensions' diagnostic state.
inline constexpr std::string_view KRTExtensionStateLoggingProfileKey = "Profile";
inline constexpr std::string_view KRTExtensionStateLoggingExtensionsKey = "Extensions";
inline constexpr std::string_view KRTExtensionStateLoggingTypeKey = "Type";
inline constexpr std::string_view KRTExtensionEnabledStateDidChangeNotification = "KRTExtensionEnabledStateDidChangeNotification";
// An extension turned on remotely was loaded: the host shows its banner. The user info names
// the extension's composed identifier and, when known, the profile's server identifier.
// An extension's Private Browsing allowance changed in the default profile (no sender); every
// controller applies it to its own data object of that extension.
inline constexpr std::string_view KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification =
    "KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification";
inline constexpr std::string_view KRTWebExtensionComposedIdentifierKey = "KRTWebExtensionComposedIdentifierKey";
inline constexpr std::string_view KRTExtensionEnabledInPrivateBrowsingNotificationKey = "EnabledInPrivateBrowsing";
inline constexpr std::string_view KRTLumoraExtensionWasEnabledRemotelyNotification = "KRTLumoraExtensionWasEnabledRemotelyNotification";
inline constexpr std::string_view KRTLumoraExtensionIdentifierOfRemotelyEnabledExtensionKey = "IdentifierOfRemotelyEnabledExtension";
inline constexpr std::string_view KRTLumoraExtensionRemotelyEnabledExtensionProfileKey = "RemotelyEnabledExtensionProfile";

const outside::log::Handle& lumora_extensionsLog();
const outside::log::Handle& lumora_webExtensionsLog();
const outside::log::Handle& lumora_managedExtensionsLog();
const outside::log::Handle& lumora_cloudExtensionsLog();
