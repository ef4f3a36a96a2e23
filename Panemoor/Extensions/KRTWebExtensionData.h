// One web extension as the browser sees it: the engine's parsed package and its running
// context, with the identifiers that tie it to its app extension and to the profile's stored
// state, its manifest checks (feature support and the browser versions it accepts), its
// permissions, its command shortcuts and its errors.
//
// Made by the extensions controller, one per discovered extension; lives on the main queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Panemoor/Extensions/KRTLumoraExtension.h"
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"

namespace outside::desktop {
class Extension;
}
namespace outside::webengine {
struct WebViewConfiguration;
}
class KRTWebExtensionsController;
class KRTWebExtensionCommand;
namespace outside::webengine {
struct WebExtensionCommand;
}
using KRTWebExtensionEngineCommand = outside::webengine::WebExtensionCommand;
class KRTWebExtensionLocalization;
class KRTWebExtensionTab;
class KRTWebExtensionToolbarItem;

inline constexpr std::string_view KRTWebExtensionErrorDomain = "KRTWebExtensionErrorDomain";
// State entry keys of what the manifest asked for when the extension last loaded.
inline constexpr std::string_view KRTWebExtensionStatePermissionsKey = "Permissions";
inline constexpr std::string_view KRTWebExtensionStateAccessibleOriginsKey = "AccessibleOrigins";
using KRTWebExtensionErrorCode = std::int64_t;

// Icon sizes, in points, of the extension's icon and of its icon in the settings.
inline constexpr int webExtensionLargeIconIdealPointSize = 64;
inline constexpr int webExtensionPreferencesIconIdealPointSize = 48;

// The colours an extension's symbol may stand on; each extension keeps one.
enum class KRTWebExtensionPlatterColor : int { Red, Orange, Yellow, Green, Teal, Blue, Indigo, Pink, Purple, Brown };

// Names and the version the manifest feature tables use.
inline constexpr std::string_view allURLsManifestKey = "<all_urls>";
inline constexpr std::string_view lumora14VersionString = "14.0";
// The browser version whose extension support the feature tables describe: what an extension
// is checked against when its controller's host names no running version.
inline constexpr std::string_view KRTWebExtensionFeatureTablesLumoraShortVersion = "18.2";
inline constexpr std::string_view contentScriptsMatchesManifestKey = "matches";
inline constexpr std::string_view contentScriptsExcludeMatchesManifestKey = "exclude_matches";
inline constexpr std::string_view KRTWebExtensionWebAccessibleResourcesKey = "resources";
inline constexpr std::string_view KRTWebExtensionWebAccessibleResourcesMatchesKey = "matches";

// What one entry of the manifest's "content_scripts" may hold, key → first browser version.
struct KRTWebExtensionInjectedContentData {
    static const outside::Value::Dictionary& supportedInjectedContentFeatures();
};

enum class KRTWebExtensionVersionSupport : int {
    Supported = 0,
    BrowserTooOld = 1,
    BrowserTooNew = 2,
    InvalidVersion = 3,
    ManifestVersionTooOld = 4,
    ManifestVersionTooNew = 5,
    ManifestVersionUnknown = 6,
};

// Permission state of a URL: -2 unknown, -1 denied, 0 requested, 1 granted.
using KRTWebExtensionPermissionState = int;
// Options of a permission state query; none of them changes the answer.
using KRTWebExtensionPermissionStateOptions = std::uint64_t;

inline constexpr std::string_view KRTWebExtensionPermissionsWereGrantedNotification = "webExtensionPermissionsWereGranted";
inline constexpr std::string_view KRTWebExtensionPermissionsWereRevokedNotification = "webExtensionPermissionsWereRevoked";
inline constexpr std::string_view KRTWebExtensionGrantedPermissionsWereRemovedNotification = "webExtensionGrantedPermissionsWereRemoved";
inline constexpr std::string_view KRTWebExtensionRevokedPermissionsWereRemovedNotification = "webExtensionRevokedPermissionsWereRemoved";
inline constexpr std::string_view KRTWebExtensionPermissionsNotificationUserInfoKey = "permissions";
inline constexpr std::string_view KRTWebExtensionPermissionOriginsNotificationUserInfoKey = "permissionOrigins";
// Posted (sender: the data object, no user information) when the extension's errors changed.
inline constexpr std::string_view KRTWebExtensionErrorsWereUpdatedNotification = "webExtensionErrorsWereUpdated";
// Posted (sender: the data object) once the permissions changed within a moment were saved;
// the user info carries the external-change flag.
inline constexpr std::string_view KRTWebExtensionPermissionDidChangeNotification = "webExtensionPermissionDidChange";
inline constexpr std::string_view KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey =
    "permissionsWereUpdatedDueToAnExternalChange";
// The same flag under the name that goes with KRTWebExtensionPermissionDidChangeNotification.
inline constexpr std::string_view KRTWebExtensionPermissionDidChangePermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey =
    "permissionsWereUpdatedDueToAnExternalChange";
inline constexpr std::string_view KRTWebExtensionCommandWasUpdatedNotification = "CommandWasUpdated";

// A request of the extension for access to websites that waits for the user's answer. Its
// completion is called once, when the request is dispatched; it carries no answer.
struct KRTWebExtensionPendingWebsiteRequest {
    std::set<std::string> urls;
    std::function<void()> completionHandler;
    std::optional<std::string> apiName;
    outside::Date expirationDate;
};

class KRTWebExtensionData : public KRTLumoraExtension, public std::enable_shared_from_this<KRTWebExtensionData> {
public:
    using PermissionMap = std::map<std::string, outside::Date>;
    using OriginMap = std::map<KRTWebExtensionMatchPatternPtr, outside::Date, KRTWebExtensionMatchPatternLess>;

    // What a data object is made of; a specialisation of the class takes the same (the
    // creation forms below make one of the class they are asked for).
    struct CreationArguments {
        std::shared_ptr<outside::desktop::Extension> extension;
        std::weak_ptr<KRTWebExtensionsController> controller;
        outside::webengine::WebExtensionPtr wevcoreExtension;
        std::string bundleIdentifier;
        std::string composedIdentifier;
        outside::UUID uniqueIdentifier;
        outside::UUID baseURIHost;
        std::filesystem::path resourcesDirectory;
        // The package's folder, open while the object is made (its messages are read beneath it).
        std::shared_ptr<outside::OwnedFd> folder;
        std::optional<std::string> containingAppBundleIdentifier;
    };

    // From a discovered app extension (or an unpacked folder's record); null when its folder
    // or manifest cannot be read.
    template <class DataClass = KRTWebExtensionData>
    static std::shared_ptr<DataClass> initWithExtension(std::shared_ptr<outside::desktop::Extension> extension,
                                                        std::shared_ptr<KRTWebExtensionsController> controller) {
        auto arguments = _creationArgumentsForExtension(std::move(extension), std::move(controller));
        return arguments ? _made(std::make_shared<DataClass>(*arguments), *arguments) : nullptr;
    }
    // The object standing for the data class `DataClass` (this one or a specialisation): it
    // makes data objects with initWithExtension above, for a web extensions controller only.
    template <class DataClass = KRTWebExtensionData>
    static const KRTExtensionDataClass& dataClass() {
        struct Class final : KRTExtensionDataClass {
            std::shared_ptr<KRTLumoraExtension> initWithExtension(const std::shared_ptr<outside::desktop::Extension>& extension,
                                                                  const std::shared_ptr<KRTExtensionsController>& extensionsController) const override {
                auto controller = _webExtensionsControllerOf(extensionsController);
                if (!controller) return nullptr;
                return KRTWebExtensionData::initWithExtension<DataClass>(extension, std::move(controller));
            }
        };
        static const Class instance;
        return instance;
    }
    // The controller as a web extensions controller; null for another kind.
    static std::shared_ptr<KRTWebExtensionsController> _webExtensionsControllerOf(const std::shared_ptr<KRTExtensionsController>& controller);
    template <class DataClass = KRTWebExtensionData>
    static std::shared_ptr<DataClass> initWithWevcoreExtension(outside::webengine::WebExtensionPtr extension, std::string extensionIdentifier,
                                                               outside::UUID uniqueIdentifier) {
        if (!extension) return nullptr;
        auto arguments = _creationArgumentsForWevcoreExtension(std::move(extension), std::move(extensionIdentifier), uniqueIdentifier);
        return _made(std::make_shared<DataClass>(arguments), arguments);
    }
    template <class DataClass = KRTWebExtensionData>
    static std::shared_ptr<DataClass> initWithManifestDictionary(outside::Value::Dictionary manifest, std::string extensionIdentifier,
                                                                 outside::UUID uniqueIdentifier) {
        return initWithWevcoreExtension<DataClass>(outside::webengine::WebExtension::make(std::move(manifest)), std::move(extensionIdentifier),
                                                   uniqueIdentifier);
    }
    // The data object attached to an engine context when it was configured; none once the
    // object is gone or for a context no data object made.
    static std::shared_ptr<KRTWebExtensionData> webExtensionForWevcoreExtensionContext(const outside::webengine::WebExtensionContextPtr& context);
    // The manifest in `data` as a dictionary, or an error of code 2.
    static outside::Result<outside::Value::Dictionary> unlocalizedManifestDictionaryFromData(std::span<const std::uint8_t> data,
                                                                                           std::string_view extensionIdentifier);

    // Errors of KRTWebExtensionErrorDomain.
    static outside::Error createWebExtensionError(KRTWebExtensionErrorCode code, const outside::Error* underlyingError = nullptr);
    static outside::Error createWebExtensionError(KRTWebExtensionErrorCode code, std::string customLocalizedDescription);

    // Manifest feature support: tables, key checks, version range.
    static const outside::Value::Dictionary& supportedPermissions();
    static const outside::Value::Dictionary& supportedWebExtensionPatternSchemes();
    static std::optional<outside::Value::Dictionary> supportedWebExtensionFeaturesForManifestVersion(std::uint64_t manifestVersion);
    static std::vector<std::string> unsupportedManifestKeysInDictionary(const outside::Value::Dictionary& manifest,
                                                                        const std::optional<outside::Value::Dictionary>& features,
                                                                        std::string_view currentLumoraShortVersion);
    static outside::Value::Dictionary _manifestKeySupportForDictionary(const outside::Value::Dictionary& dictionary,
                                                                      const std::optional<outside::Value::Dictionary>& features,
                                                                      std::string_view version);
    static outside::Value::Dictionary _unsupportedValuesInArray(const outside::Value::Array& array,
                                                               const outside::Value::Dictionary& features, std::string_view version);
    static void _mergeKeySupportDictionary(const outside::Value::Dictionary& source, outside::Value::Dictionary& destination);
    static std::vector<std::string> _unsupportedKeysFromKeySupportDictionary(const outside::Value::Dictionary& keySupport);
    static bool _isShortVersionSupportedInLumoraVersion(std::string_view shortVersion, std::string_view lumoraVersion);
    std::optional<std::string> _minimumLumoraVersionString() const;
    std::optional<std::string> _maximumLumoraVersionString() const;
    KRTWebExtensionVersionSupport extensionSupportsLumoraShortVersion(std::string_view version) const;
    KRTWebExtensionVersionSupport extensionSupportsCurrentLumoraVersion() const;

    // Messages between the extension and its containing app. One from the app, {"name": name}
    // with "userInfo" when given, goes (while the extension is enabled) through every connected
    // native message port, or waits for the first port to connect. Each message the extension
    // sends on a port goes to the controller's sendMessageToApplicationWithID; its reply, when
    // it comes without error, goes back through the same port.
    void messageReceivedFromContainingAppWithName(const std::string& name, const std::optional<outside::Value::Dictionary>& userInfo);
    void connectUsingMessagePort(const outside::webengine::WebExtensionMessagePortPtr& port);
    bool hasFirstNativeMessagePort() const { return hasFirstNativeMessagePort_; }

    // Identity.
    const std::shared_ptr<outside::desktop::Extension>& extension() const { return extension_; }
    // The unique identifier the app extension host gives the app extension; none without one.
    std::optional<outside::UUID> identifier() const;
    const std::string& composedIdentifier() const { return composedIdentifier_; }
    const std::string& extensionBundleIdentifier() const { return bundleIdentifier_; }
    const outside::UUID& uniqueIdentifier() const { return uniqueIdentifier_; }
    std::string baseURI() const;
    const std::filesystem::path& resourcesDirectoryURL() const { return resourcesDirectory_; }
    std::shared_ptr<KRTWebExtensionsController> extensionsController() const;
    // The bundle identifier of the app that contains the app extension; none for a generated or
    // unpacked extension and for an object made without an app extension.
    const std::optional<std::string>& containingAppBundleIdentifier() const { return containingAppBundleIdentifier_; }
    // The label and the popup page the host shows on the toolbar item; a host's specialisation
    // sets them, none here.
    const std::optional<std::string>& toolbarLabel() const { return toolbarLabel_; }
    const std::optional<std::string>& toolbarPopupPath() const { return toolbarPopupPath_; }

    // The engine's objects.
    const outside::webengine::WebExtensionPtr& wevcoreExtension() const { return wevcoreExtension_; }
    const outside::webengine::WebExtensionContextPtr& wevcoreContext();
    // The same context, by the name the benchmark harness asks for it.
    const outside::webengine::WebExtensionContextPtr& orvaleContext() { return wevcoreContext(); }

    // The manifest.
    bool manifestParsedSuccessfully() const { return wevcoreExtension_ != nullptr; }
    const outside::Value::Dictionary& manifestDictionary() const;
    const outside::Value::Dictionary& manifest() const { return manifestDictionary(); }
    int manifestVersion() const;
    bool usesManifestVersion3() const;
    // The manifest's name and description with their "__MSG_…__" references resolved for the
    // user's locale. The name falls back to the app extension's name, then to the last
    // "."-separated component of its identifier; the description to the app extension's.
    std::optional<std::string> displayName() const override;
    std::optional<std::string> displayDescription() const;
    // The manifest's short name, else the display name.
    std::optional<std::string> displayShortName() const;
    // The manifest's "version_name", else its version, else the app extension's version.
    std::optional<std::string> displayVersion() const;
    // "<short name> (<profile>) Lumora Web Extension", without a profile name "<short name>
    // Lumora Web Extension"; localised.
    std::string processDisplayName() const;
    // The title its background content is listed under for remote inspection.
    std::string _remoteInspectionMenuTitle() const;
    // Stable across launches for the same composed identifier.
    KRTWebExtensionPlatterColor _stableSymbolPlatterColor() const;
    std::shared_ptr<KRTWebExtensionLocalization> localization() const;
    // The icon at 64 and at 48 points, made anew on each call: the manifest's icon (on the
    // platter colour for an unpacked extension), else the containing app's icon, else the
    // extension symbol on the platter colour.
    outside::imaging::ImagePtr icon() const;
    outside::imaging::ImagePtr preferencesIcon() const;
    outside::imaging::ImagePtr _iconForPointSize(int pointSize) const;
    // None for unpacked extensions.
    outside::imaging::ImagePtr _containingAppIcon(int pointSize) const;
    // The action's icon at the controller's toolbar size; else the containing app's icon for a
    // packaged extension; else the plain extension symbol.
    outside::imaging::ImagePtr toolbarImage();
    // The host's toolbar item of the extension.
    const std::shared_ptr<KRTWebExtensionToolbarItem>& toolbarItem() const { return toolbarItem_; }
    void setToolbarItem(std::shared_ptr<KRTWebExtensionToolbarItem> item) { toolbarItem_ = std::move(item); }
    std::optional<std::string> version() const;
    bool hasCommands() const;
    bool backgroundPageIsServiceWorker() const;
    bool backgroundPageIsPersistent() const;
    // The context's background content: its page, and the web view it runs in, which the
    // engine keeps to itself (none); loading it completes with the engine's error, if any.
    std::optional<std::string> backgroundPageURL();
    std::shared_ptr<outside::webengine::WebView> backgroundWebView() const { return nullptr; }
    void loadBackgroundPageIfNecessaryWithCompletionHandler(std::function<void(std::optional<outside::Error>)> completion);
    // "<scheme>://<base host>/<page>", when the manifest overrides the new tab page.
    std::optional<std::string> newTabOverridePageURL() const;
    bool hasAbilityToInjectContentIntoWebpages() const;
    // "<scheme>://<base host>/<page>", when the manifest names an options page.
    std::optional<std::string> optionsPageURL() const;
    // Whether the extension puts content scripts or style sheets into the page at `url`.
    bool hasInjectedContentDataForURL(const std::string& url);
    // What the manifest declares: a toolbar action ("action" from manifest version 3,
    // "browser_action" before it, else "page_action"), a developer tools page, and storage
    // ("storage" or "unlimitedStorage" in force).
    bool hasAction() const;
    bool hasBrowserAction() const;
    bool hasPageAction() const;
    bool hasDevTools() const;
    bool hasStorage();
    // The toolbar shows the extension in `tab` when it has an action, waits for an answer to
    // a website request, or its toolbar item asks for access there.
    bool shouldShowToolbarItemForTab(const std::shared_ptr<KRTWebExtensionTab>& tab);
    // Listed in the websites settings: it holds or asks for sites (never under automation).
    bool shouldShowInWebsitePreferences();
    // `previous` with the manifest's permissions under "Permissions" and its host patterns
    // under "AccessibleOrigins".
    outside::Value::Dictionary extensionStateWithPreviousState(const outside::Value::Dictionary& previous) const;
    // A generated extension's prompt: the manifest's "browser_specific_settings" → "lumora" →
    // "prompt"; and a link to an internal report of an issue with the extension it made.
    std::optional<std::string> vimbleExtensionPrompt() const;
    std::string vimbleExtensionIssueTapToSnagboardURL() const;
    // The package's problems and the version check, as errors.
    std::vector<outside::Error> manifestErrors() const;

    // Whether the extension may load here, and why not.
    bool canLoad() const { return canLoadWithErrorString(nullptr); }
    // canLoad() without the log lines, for answers that are read often (the summary, whether it
    // is enabled): the problem is told once a real load check is made.
    bool _canLoadWithoutLogging() const;
    bool canLoadWithErrorString(std::string* errorString) const;

    // Private Browsing allowance, as the context has it now (the read is kept in the field).
    bool allowedInPrivateBrowsing() const;
    // Whether the field holds a value read through the getter or set by a change.
    bool isAllowedInPrivateBrowsingValuePopulated() const { return allowedInPrivateBrowsingPopulated_; }
    // Stored in the extension's state entry and announced to every controller; only the
    // default profile's choice counts (other profiles follow it), and a data object without a
    // controller belongs to no profile, so nothing changes.
    void setAllowedInPrivateBrowsing(bool allowed);
    // The stored choice, else the automatic one; an administrator's setting then wins (and is
    // stored).
    bool readAllowedInPrivateBrowsingValueFromDisk();
    // True for an extension that asks for no website access.
    bool _shouldAutomaticallyEnableInPrivateBrowsing();
    // Another profile's data object follows the default profile's choice without storing it.
    // The allowance is the default profile's alone: setAllowedInPrivateBrowsing changes nothing
    // in another profile, so without this step the other profiles' controllers, which hear of
    // every change, would keep the old allowance in memory.
    void followAllowedInPrivateBrowsingOfDefaultProfile(bool allowed);

    // Permissions (forwarded to the engine context).
    std::set<std::string> manifestPermissions() const;
    std::set<std::string> manifestOptionalPermissions() const;
    KRTWebExtensionMatchPatternSet manifestPermissionOrigins() const;
    KRTWebExtensionMatchPatternSet manifestOptionalPermissionOrigins() const;
    // The origins the manifest gives the extension: those it asks for and those its content
    // scripts run on.
    KRTWebExtensionMatchPatternSet manifestAccessibleOrigins() const;
    PermissionMap grantedPermissions();
    PermissionMap revokedPermissions();
    OriginMap grantedPermissionOrigins();
    OriginMap revokedPermissionOrigins();
    void setGrantedPermissions(const PermissionMap& map);
    void setRevokedPermissions(const PermissionMap& map);
    void setGrantedPermissionOrigins(const OriginMap& map);
    void setRevokedPermissionOrigins(const OriginMap& map);
    std::set<std::string> currentPermissions();
    KRTWebExtensionMatchPatternSet currentPermissionOrigins();
    std::map<std::string, int> configuredPermissions();
    std::map<KRTWebExtensionMatchPatternPtr, int, KRTWebExtensionMatchPatternLess> configuredPermissionOrigins();
    bool hasPermission(const std::string& permission);
    bool hasPermissionToAccessURL(const std::optional<std::string>& url);
    KRTWebExtensionPermissionState permissionStateForURL(const std::optional<std::string>& url);
    KRTWebExtensionPermissionState permissionStateForURL(const std::optional<std::string>& url, KRTWebExtensionPermissionStateOptions options);
    bool hasPermissionToAccessAllURLs();
    bool hasPermissionToAccessAllHosts();
    // What the extension asks for that the user has neither granted nor revoked yet.
    std::set<std::string> requestedPermissionsNotAlreadyConfigured();
    KRTWebExtensionMatchPatternSet requestedPermissionOriginsNotAlreadyConfigured();
    // Whether a prompt would name more than one site: an extension asking for every host
    // counts as many until it has them.
    bool hasMoreThanOneRequestedOriginNotAlreadyConfigured();
    bool requestsAccessToAllHosts();
    bool _requestsAccessToAllHostsThroughImplicitPermission();
    bool hasDeclarativeNetRequestPermission();
    bool hasDeclarativeNetRequestHostAccessPermission();
    void grantPermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                          std::optional<outside::Date> expirationDate);
    void revokePermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                           std::optional<outside::Date> expirationDate);
    void removeGrantedPermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                                  bool exactPatternMatchesOnly);
    // Applies origins stored by another process to the context, so each difference is
    // announced as an external change.
    void previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally(const OriginMap& previouslyGranted,
                                                                        const OriginMap& previouslyRevoked);
    bool permissionsAreBeingUpdatedDueToAnExternalChange() const { return externalChange_; }
    bool hasLoadedPermissionsFromStorage() const { return hasLoadedPermissionsFromStorage_; }
    void setHasLoadedPermissionsFromStorage(bool loaded) { hasLoadedPermissionsFromStorage_ = loaded; }
    // Clears grants and denials alike (the flag changes nothing: patterns are matched exactly).
    void removeGrantedAndRevokedPermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                                            bool exactPatternMatchesOnly);
    bool requestedOptionalAccessToAllHosts();
    void setRequestedOptionalAccessToAllHosts(bool requested);
    // Per tab: a user gesture there lends an extension with "activeTab" the tab's page until
    // its temporary permissions are removed (the tab went elsewhere or closed).
    void userGesturePerformedInTab(const std::shared_ptr<KRTWebExtensionTab>& tab);
    bool hasActiveUserGestureInTab(const std::shared_ptr<KRTWebExtensionTab>& tab);
    void removeTemporaryPermissionsForTab(const std::shared_ptr<KRTWebExtensionTab>& tab);
    bool hasPermission(const std::string& permission, const std::shared_ptr<KRTWebExtensionTab>& tab);
    bool hasPermissionToAccessURL(const std::optional<std::string>& url, const std::shared_ptr<KRTWebExtensionTab>& tab);
    KRTWebExtensionPermissionState permissionStateForURL(const std::optional<std::string>& url, const std::shared_ptr<KRTWebExtensionTab>& tab);
    KRTWebExtensionPermissionState permissionStateForURL(const std::optional<std::string>& url, const std::shared_ptr<KRTWebExtensionTab>& tab,
                                                         KRTWebExtensionPermissionStateOptions options);
    // The summary of what the extension may do, for the settings interface (sites as host
    // names, "*" for every site); empty when the extension cannot load here.
    outside::Value::Dictionary userVisiblePermissions() { return _userVisiblePermissionsIncludingCommands(true); }
    outside::Value::Dictionary _userVisiblePermissionsIncludingCommands(bool includeCommands);

    // Command shortcuts, with the user's customisations from the stored state applied.
    // Programs read them through commands() as each extension loads. Recording a captured key
    // press, clearing and restoring are called by the screen where a person types a new
    // shortcut; the browser has no such screen, so only the tests call them today, and a
    // customisation stored in the extension's state is applied all the same.
    const std::vector<std::shared_ptr<KRTWebExtensionCommand>>& commands();
    bool updateCommandWithCommandInfo(const outside::Value::Dictionary& info);
    bool clearShortcutForCommandWithName(const std::string& name);
    void restoreDefaultShortcuts();
    void restoreDefaultShortcutForCommand(const KRTWebExtensionCommand& command);
    bool hasCustomizedShortcutForCommand(const KRTWebExtensionCommand& command) const;
    // Whether the extension's state entry holds a customized shortcut of any command, also of
    // one its manifest no longer declares.
    bool _hasAnyCustomizedCommand() const;
    // The text shown for a conflict of the command's shortcut with another; none is told here.
    std::string _conflictWarningStringForCommand(const KRTWebExtensionCommand&) const { return {}; }

    // Website access requests waiting for the user, in the order they were added; absent when
    // there are none. The host adds them when it prompts the user.
    const std::optional<std::vector<KRTWebExtensionPendingWebsiteRequest>>& websiteRequestsPendingApproval() const {
        return pendingWebsiteRequests_;
    }
    void addPendingWebsiteRequest(KRTWebExtensionPendingWebsiteRequest request);
    bool hasPendingWebsiteRequests() const { return pendingWebsiteRequests_ && !pendingWebsiteRequests_->empty(); }
    std::set<std::string> urlsPendingApproval() const;
    std::set<std::string> apiNamesPendingApproval() const;
    // Dispatches, in list order, requests without URLs and expired ones up to the first that
    // has not expired yet (a date of exactly now has expired).
    void dispatchExpiredPendingWebsiteRequests();
    void dispatchAllPendingWebsiteRequests();
    // Dispatches all requests when `patterns` reach all hosts; otherwise nothing.
    void dispatchPendingWebsiteRequestsMatchingOriginPatterns(const KRTWebExtensionMatchPatternSet& patterns);
    // Dispatches the waiting requests whose every URL is among `answeredURLs` (the user answered
    // for those sites); the others keep waiting. Without it a request the user answered for some
    // sites would wait for its expiry (only a grant of all hosts dispatches before), and the
    // engine would hear the answer only then.
    void dispatchPendingWebsiteRequestsForURLs(const std::set<std::string>& answeredURLs);

    // Asks the user whether the extension may access `urls` in `tab`; `completion` gets the
    // allowed URLs and, when some are allowed, until when. The host's specialisation asks (it
    // adds a pending request and shows it); here nothing is allowed, at once.
    using AccessToURLsCompletion = std::function<void(std::set<std::string> allowedURLs, std::optional<outside::Date> expiry)>;
    virtual void promptForAccessToURLs(const std::set<std::string>& /*urls*/, const std::shared_ptr<KRTWebExtensionTab>& /*tab*/,
                                       AccessToURLsCompletion completion) {
        completion({}, std::nullopt);
    }

    // Loads the extension into the engine and, once loaded, records what it can do and shows
    // its toolbar item; unloading takes the item down first. Errors are logged.
    void load();
    void unload();

    // Steps a host's specialisation fills in; here they do nothing. The two Private Browsing
    // steps run when the allowance of an enabled extension changes.
    virtual void _loadToolbarItem() {}
    virtual void _unloadToolbarItem() {}
    virtual void _loadToolbarItemInPrivateBrowsing() {}
    virtual void _unloadToolbarItemInPrivateBrowsing() {}
    // Run whenever the pending requests were dispatched and when origins were granted or granted
    // origins removed, so the extension's toolbar item in every window can show or hide its
    // waiting requests and its access.
    virtual void _validateToolbarItemInAllWindows() {}
    // The configuration of the background web view; none here.
    virtual std::shared_ptr<outside::webengine::WebViewConfiguration> _backgroundWebViewConfiguration() const { return nullptr; }
    virtual bool _applicationIsActive() const { return false; }

    std::string description() const;

    KRTWebExtensionData(std::shared_ptr<outside::desktop::Extension> extension, std::weak_ptr<KRTWebExtensionsController> controller,
                        outside::webengine::WebExtensionPtr wevcoreExtension, std::string bundleIdentifier, std::string composedIdentifier,
                        outside::UUID uniqueIdentifier, outside::UUID baseURIHost, std::filesystem::path resourcesDirectory);
    explicit KRTWebExtensionData(const CreationArguments& arguments);

protected:
    std::optional<std::string> toolbarLabel_;
    std::optional<std::string> toolbarPopupPath_;

private:
    static std::optional<CreationArguments> _creationArgumentsForExtension(std::shared_ptr<outside::desktop::Extension> extension,
                                                                           std::shared_ptr<KRTWebExtensionsController> controller);
    static CreationArguments _creationArgumentsForWevcoreExtension(outside::webengine::WebExtensionPtr extension, std::string extensionIdentifier,
                                                                   outside::UUID uniqueIdentifier);
    // Reads the messages (beneath the open folder) and configures the context.
    void _finishCreation(const CreationArguments& arguments);
    template <class DataClass>
    static std::shared_ptr<DataClass> _made(std::shared_ptr<DataClass> data, const CreationArguments& arguments) {
        data->_finishCreation(arguments);
        return data;
    }
    void _configureWevcoreExtensionContext();
    // Requested keys 0, then granted 1, then revoked -1: a later category overrides an earlier one.
    template <class Key, class Less, class Requested>
    static std::map<Key, int, Less> _configuredDictionaryWithRequested(const Requested& requested,
                                                                       const std::map<Key, outside::Date, Less>& granted,
                                                                       const std::map<Key, outside::Date, Less>& revoked) {
        std::map<Key, int, Less> out;
        for (const auto& key : requested) out[key] = 0;
        for (const auto& entry : granted) out[entry.first] = 1;
        for (const auto& entry : revoked) out[entry.first] = -1;
        return out;
    }
    // The keys of `map` whose dates have not passed yet.
    static KRTWebExtensionMatchPatternSet matchPatternsWithExpiredItemsRemoved(const OriginMap& map);
    // The extension's content in private tabs is closed, by the controller.
    void _unloadInPrivateBrowsing();
    // The version check, telling a bad manifest version to the log only when asked to.
    KRTWebExtensionVersionSupport _extensionSupportsLumoraShortVersion(std::string_view version, bool logProblems) const;
    std::string _currentLumoraShortVersion() const;
    // displayShortName() and _remoteInspectionMenuTitle() for a display name already resolved.
    std::optional<std::string> _displayShortName(std::optional<std::string> displayName) const;
    std::string _remoteInspectionMenuTitle(const std::string& shortName) const;
    // The localisation from the package's "_locales" folder, read beneath `folder` when it is
    // the package's folder open already.
    std::shared_ptr<KRTWebExtensionLocalization> _loadLocalization(const outside::OwnedFd* folder) const;
    // What the context holds of this object: a weak reference only.
    struct WeakDataHolder {
        std::weak_ptr<KRTWebExtensionData> data;
    };
    // Follows the context's notifications and posts this library's in their place.
    void _observeWevcoreContext();
    // The details of a permission notification: the permissions and origins that changed and
    // whether an external change is being applied.
    outside::Value::Dictionary _userInfoDictionaryForPermissionsNotificationWithPermissions(outside::Value::Array permissions,
                                                                                            outside::Value::Array origins) const;
    bool _updateCommandWithName(const std::string& name, const outside::Value& value, std::string_view key);
    void commandsDidChange();
    // Sets each command's key and modifiers to the user's shortcut, else the manifest's.
    void _applyShortcutsToCommands();

    std::shared_ptr<outside::desktop::Extension> extension_;
    outside::webengine::WebExtensionPtr wevcoreExtension_;
    outside::webengine::WebExtensionContextPtr wevcoreContext_;
    // The observers of the context's notifications, for the context's life in this object.
    std::vector<outside::Subscription> contextObservers_;
    std::string bundleIdentifier_;
    std::string composedIdentifier_;
    outside::UUID uniqueIdentifier_;
    std::filesystem::path resourcesDirectory_;
    std::optional<std::string> containingAppBundleIdentifier_;
    mutable bool allowedInPrivateBrowsing_ = false;
    mutable bool allowedInPrivateBrowsingPopulated_ = false;
    bool externalChange_ = false;
    bool hasLoadedPermissionsFromStorage_ = false;
    // Made from the package's "_locales" folder when the package is read, else on first use.
    mutable std::shared_ptr<KRTWebExtensionLocalization> localization_;
    // Built on first use after a change of shortcuts; dropped on every change.
    std::optional<std::vector<std::shared_ptr<KRTWebExtensionCommand>>> commands_;
    std::optional<std::vector<KRTWebExtensionPendingWebsiteRequest>> pendingWebsiteRequests_;
    std::shared_ptr<KRTWebExtensionToolbarItem> toolbarItem_;
    bool hasFirstNativeMessagePort_ = false;
    // Messages of the containing app waiting for the first port; made on first use.
    std::optional<std::vector<outside::Value>> queuedNativeMessages_;
    std::optional<std::vector<outside::webengine::WebExtensionMessagePortPtr>> wevcoreMessagePorts_;
};

using KRTWebExtensionDataPtr = std::shared_ptr<KRTWebExtensionData>;
