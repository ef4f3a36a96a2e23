// The extensions controller of web extensions: makes a `KRTWebExtensionData` per extension,
// loads the enabled ones into the profile's web engine (each extension's folder, unpacked,
// into the browser of the profile's website data store) and unloads them, stores each
// extension's permissions in its state entry and applies the administrator's policy to them,
// and answers which extension overrides the new tab page.
//
// Lives on the main queue, like its base.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTSavePermissionsToStorageInformation.h"
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"

class KRTUsagewellExtensionsStatistics;
class KRTVimbleExtension;
class KRTVimbleExtensionsDatabaseController;
class KRTWebExtensionCommand;
class KRTWebExtensionCommandShortcutConflict;
namespace outside {
struct Notification;
}
class KRTWebExtensionNewTabOverridePreferencesManager;
class KRTWebExtensionTab;
class KRTWebExtensionWindow;
namespace outside {
class Defaults;
}

// The error (code 3) of a native message refused because its extension sent too many, or whose
// application extension was interrupted.
inline constexpr std::string_view KRTWebExtensionNativeMessagingRateLimitErrorDomain = "XJErrorDomain";
inline constexpr std::int64_t KRTWebExtensionNativeMessagingRateLimitErrorCode = 3;
// At most this many native messages of one extension within KRTWebExtensionNativeMessagingWindowSeconds.
inline constexpr std::size_t KRTWebExtensionNativeMessagingActiveMessageLimit = 151;
inline constexpr double KRTWebExtensionNativeMessagingWindowSeconds = 5;
// The code, in the platform's general error domain, of a native message or message port of an
// extension context this controller does not know.
inline constexpr std::int64_t KRTWebExtensionUnknownExtensionContextErrorCode = 3586;
// When true in the standard defaults, the engine's storage of a removed extension is kept.
inline constexpr std::string_view KRTDebugUseNonPersistentExtensionStorageKey = "DebugUseNonPersistentExtensionStorage";
// In the extension defaults: the engine's extension controller runs in its testing mode, where
// extension APIs it does not support answer as stubs.
inline constexpr std::string_view KRTDebugStubUnsupportedWebExtensionAPIsKey = "DebugStubUnsupportedWebExtensionAPIs";
// Seconds a website access request waits for the user, in the standard defaults (0: the default).
inline constexpr std::string_view KRTDebugExtensionSiteAccessTimeoutIntervalKey = "DebugExtensionSiteAccessTimeoutInterval";
// Internal builds: when true in the standard defaults, stored permissions are dropped as they load.
inline constexpr std::string_view KRTDebugRemoveAllPermissionsOnLumoraLaunchKey = "DebugRemoveAllPermissionsOnLumoraLaunch";
// What the extension could do when it last loaded (booleans), to notice an update that can do more.
inline constexpr std::string_view KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey = "HasAbilityToInjectContentIntoWebpages";
inline constexpr std::string_view KRTLumoraExtensionStateRequestsTrackingKey = "RequestsTracking";
// In the browser defaults: the search extensions were given the default search provider's site.
inline constexpr std::string_view KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey =
    "DidGrantSearchProviderAccessToWebNavigationExtensions";
// In the browser defaults (internal builds): extra discovered extensions load, on, for automation.
inline constexpr std::string_view KRTEnableExtraDiscoveredExtensionsForAutomationTestingKey = "EnableExtraDiscoveredExtensionsForAutomationTesting";

// The host's delegate of a web extensions controller: the base controller's delegate calls.
class KRTWebExtensionsControllerDelegate : public KRTExtensionsControllerDelegate {};

class KRTWebExtensionsController : public KRTExtensionsController, public outside::webengine::WebExtensionControllerDelegate {
public:
    // The host's delegate, stored by the base; a delegate of another kind is not one.
    std::weak_ptr<KRTWebExtensionsControllerDelegate> delegate() const {
        return std::dynamic_pointer_cast<KRTWebExtensionsControllerDelegate>(KRTExtensionsController::delegate().lock());
    }
    void setDelegate(std::weak_ptr<KRTWebExtensionsControllerDelegate> delegate) { KRTExtensionsController::setDelegate(std::move(delegate)); }
    // Makes a controller of this class, or of a host's subclass (made from the same
    // arguments), and finishes its construction: the controller has its new-tab override
    // preferences manager, is named after its own class, and lookups without a controller at
    // hand (displayNameOfWebExtensionForURL) find it while it lives. These steps are make()'s,
    // not the constructor's: they hand out the controller's weak reference, which exists only
    // once its owner does, and a constructor sees only the class being built.
    template <class Controller = KRTWebExtensionsController, class... Arguments>
    static std::shared_ptr<Controller> make(Arguments&&... arguments) {
        static_assert(std::is_base_of_v<KRTWebExtensionsController, Controller>);
        auto controller = std::make_shared<Controller>(std::forward<Arguments>(arguments)...);
        _finishConstruction(controller);
        return controller;
    }
    // The profile's controller over the engine's user content controller. Like the base, it
    // reads what the system has from shared instances (here also the generated-extension
    // database); the constructor makes the extension URL scheme known to the engine's match
    // patterns, once per process.
    KRTWebExtensionsController(std::string profileServerID, std::shared_ptr<outside::webengine::UserContentController> userContentController);
    ~KRTWebExtensionsController() override;

    // The extensions that listen to web-request and to web-navigation events. The host makes,
    // fills and reads these sets itself; the controller only lets them go with it.
    std::unordered_set<std::shared_ptr<KRTWebExtensionData>> extensionsWithWebRequestListeners;
    std::unordered_set<std::shared_ptr<KRTWebExtensionData>> extensionsWithWebNavigationListeners;

    // Lookups; each answers null when nothing matches (a host that is no UUID included).
    std::shared_ptr<KRTWebExtensionData> webExtensionForExtension(const KRTExtensionPtr& extension);
    std::shared_ptr<KRTWebExtensionData> webExtensionForExtensionIdentifier(const outside::UUID& uniqueIdentifier);
    std::shared_ptr<KRTWebExtensionData> webExtensionForComposedIdentifier(std::string_view composedIdentifier);
    std::shared_ptr<KRTWebExtensionData> webExtensionForBundleIdentifier(std::string_view bundleIdentifier);
    std::shared_ptr<KRTWebExtensionData> webExtensionForBaseURIHost(std::string_view host);
    std::shared_ptr<KRTWebExtensionData> webExtensionForURL(std::string_view url);
    // The display name of the extension an extension page's URL belongs to, asked of every
    // controller of the process (made by make() and still alive); none when none knows it.
    // Where a controller's lookups may be made.
    static std::optional<std::string> displayNameOfWebExtensionForURL(std::string_view url);
    // An extension page's URL as it is loadable now: itself when its host is a running
    // extension's base URI host, the loadable form of a persistent URL, else nothing.
    std::optional<std::string> canonicalURLForWebExtensionURL(std::string_view url);
    // An extension page's URL that survives a change of base URI (the host is the extension's
    // composed identifier, percent-encoded), and back to the loadable form.
    std::optional<std::string> _persistentStateURLForExtensionURL(std::string_view url);
    std::optional<std::string> _extensionURLToLoadFromPersistentStateURL(const std::optional<std::string>& url);
    std::optional<outside::Date> installationDateForExtension(const KRTExtensionPtr& extension);
    // The enabled extensions; only those allowed in Private Browsing when asked.
    std::vector<KRTExtensionPtr> enabledExtensionsWithPrivateBrowsingEnabled(bool privateBrowsing);

    // The app extension's unique identifier last seen for the extension's entry.
    std::optional<std::string> lastSeenUniqueIdentiferForWebExtension(KRTWebExtensionData& data);
    void saveUniqueIdentifierToStorageForWebExtension(KRTWebExtensionData& data);
    // Whether any web app has the extension (by its bundle identifier and the developer
    // identifier, none for an unsigned one) turned on in its extension settings.
    static bool extensionIsEnabledInAnyWebApp(const outside::desktop::Extension& extension, const std::optional<std::string>& developerIdentifier);

    // Generated extensions: every record of the database (in its order) is an extra discovered
    // extension of each profile, kept current by the database's update notification, which the
    // controller hears from its first findExtensions on (on the main queue).
    std::vector<KRTExtensionPtr> extraDiscoveredExtensions() override { return vimbleExtensions(); }
    std::vector<KRTExtensionPtr> vimbleExtensions();
    // The platform extension object of a record: the one this controller lists for it, else a
    // new one.
    KRTExtensionPtr nsExtension(const KRTVimbleExtension& record);
    void findExtensions() override;
    void startObservingVimbleExtensionSyncUpdates();
    void _handleVimbleExtensionsDidUpdate(const outside::Notification& notification);
    // Asks the database to delete the record of `extension` and returns at once; the list
    // follows when the database reports the deletion.
    void deleteVimbleExtension(const KRTExtensionPtr& extension) override;

    // An unpacked extension the user loads for this run; one already loaded is refused.
    bool loadUnpackedExtension(const KRTExtensionPtr& extension);
    KRTExtensionPtr unpackedExtensionWithIdentifier(std::string_view identifier) const;
    virtual void disableUnpackedExtensionsIfNecessary() {}

    // Some enabled extension has request rules that change content.
    bool anyWebExtensionContentBlockerEnabled();
    // Enabled extensions' data by short name in file browser order.
    std::vector<std::shared_ptr<KRTWebExtensionData>> enabledWebExtensionsSortedByDisplayShortName();
    // The first command among `sortedWebExtensions` with the same (non-empty) shortcut,
    // letter case aside; and one such conflict per command of `data` that has one.
    static std::optional<KRTWebExtensionCommandShortcutConflict> _firstConflctForCommand(
        const KRTWebExtensionCommand& command, const std::vector<std::shared_ptr<KRTWebExtensionData>>& sortedWebExtensions);
    static std::vector<KRTWebExtensionCommandShortcutConflict> _commandShortcutConflictsForExtension(
        KRTWebExtensionData& data, const std::vector<std::shared_ptr<KRTWebExtensionData>>& sortedWebExtensions);

    // A web app's "WebExtensions" settings folder; else "Wevcore/WebExtensions/<Default or the
    // profile server identifier>" beside the container settings folder.
    std::filesystem::path _urlForWevcoreExtensionsDirectory() const override;
    // The base's keys and the permissions, with what the manifest asked for.
    std::set<std::string> extensionStateKeysToCopy() const override;
    // Turning on an extension that cannot load changes nothing.
    void setExtensionIsEnabled(const KRTExtensionPtr& extension, bool enabled, bool dueToUserGesture, bool skipSavingToStorage) override;
    // An extension whose data cannot load is never enabled, whatever its entry says.
    bool extensionIsEnabled(const KRTExtensionPtr& extension) override;
    bool _extensionShouldBeEnabled(const KRTExtensionPtr& extension) override;
    using KRTExtensionsController::setExtensionIsEnabled;
    // "Extensions.plist" in the profile's settings folder (made when missing), found once and
    // kept; none for a profile other than the default one that the tab group manager does not
    // have (it was deleted).
    std::filesystem::path _urlForExtensionSettings() const override;
    // "Extensions.plist" of the released browser's default profile.
    static std::filesystem::path _urlForExtensionSettingsForProductionLumora();
    // The base's, then, in a web app, the copy of the extensions the browser has on.
    void loadSuitableDiscoveredExtensions() override;
    // Once per web app: the extensions on in the released browser that do not touch the web
    // app's site are turned on here with their commands; one holding a grant without expiry
    // that matches the app's scope is turned on with a grant for the scope's high-level domain.
    // A browser file that is missing leaves it to the next load.
    void _migrateWebExtensionsEnabledInLumoraToWebAppIfNecessary();
    std::optional<std::string_view> _skipLoadingEnabledExtensionsAtLaunchPreferenceKey() const override {
        return kSkipLoadingEnabledExtensionsAtLaunchKey;
    }
    // Keys an earlier engine kept in the entry ("LastSeenBaseURI" among them) go once the
    // extension runs: when the entry holds any of them, all of them are taken out.
    void removeOldExtensionStateForExtension(const KRTExtensionPtr& extension) override;
    // Tells `completion` (on the main queue) once every load or unload sent to the engine so
    // far has been answered; with the last engine error, if any.
    void whenEngineIsIdle(std::function<void(std::optional<outside::Error>)> completion);
    // The engine's extension controller loads the data object's context into the profile's
    // browser, or unloads it, one load or unload at a time; `completion` runs on the main queue
    // with the engine's error, if any. Nothing happens without a website data store.
    void _loadWevcoreExtensionContext(const std::shared_ptr<KRTWebExtensionData>& data,
                                      std::function<void(std::optional<outside::Error>)> completion);
    void _unloadWevcoreExtensionContext(const std::shared_ptr<KRTWebExtensionData>& data,
                                        std::function<void(std::optional<outside::Error>)> completion);

    // Permissions in the state entry. The stored permissions of an extension that is not
    // enabled; an enabled one's were loaded as it loaded.
    void loadPermissionsIfNecessaryForExtension(const std::shared_ptr<KRTWebExtensionData>& data);
    // Loads them once per data object (also for an enabled extension), dropping what the
    // extension no longer asks for; `completionHandler` runs before this returns, on every path.
    void _loadPermissionsFromStorageForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data,
                                                    const std::function<void()>& completionHandler);
    void _savePermissionsToStorageForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data);
    void _applyManagedExtensionPermissionsForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data);
    // The patterns that do not match every host; `containedAllHostsPattern`, when given, says
    // whether one was left out.
    static KRTWebExtensionMatchPatternSet _filteredOriginsRemovingAllHostsPatterns(const KRTWebExtensionMatchPatternSet& origins,
                                                                                 bool* containedAllHostsPattern = nullptr);
    // An extension turned on in a web app may reach the app's own site (the high-level domain
    // of `scopeURL`, the scope of the app's manifest) unless the user already decided.
    void _automaticallyGrantPermissionsForTopLevelDomain(const std::shared_ptr<KRTWebExtensionData>& data, std::string_view scopeURL);
    // The search extensions given the default search provider's site, for the host to tell the user.
    std::vector<std::string> composedIdentifiersOfExtensionsWithAutomaticallyGrantedPermissions() const override {
        return {migratedWebNavigationExtensionIdentifiers_.begin(), migratedWebNavigationExtensionIdentifiers_.end()};
    }
    // The default search provider's domain, which the host knows; none: nothing is granted.
    virtual std::optional<std::string> _domainForDefaultSearchProvider() { return std::nullopt; }
    // Automation testing in internal builds (the browser defaults' key on): an extra
    // discovered extension may reach every site.
    void _grantExtraDiscoveredExtensionsPermissionsForTesting(const KRTExtensionPtr& extension) override;
    // Another process changed the state file (read again with reloadExtensionStateFromStorage):
    // the extension's stored permissions apply again, and what differs from `previousEntry`
    // (the entry before the change) is announced as an external change, so it is not saved
    // back.
    void _permissionsMayHaveBeenChangedExternallyForExtension(const std::shared_ptr<KRTWebExtensionData>& data,
                                                              const outside::Value::Dictionary& previousEntry);
    // The policy's sites for every extension whose permissions have loaded (the others get
    // them as they load), and its Private Browsing allowance for every extension.
    void _updateManagedWebsiteAccessForAllExtensions() override;
    void _updateManagedPrivateBrowsingStateForAllExtensions() override;

    // An update that can newly inject content, or newly reach sites through its request rules,
    // turns the extension off until the user turns it on again.
    void savePermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data);
    void clearPermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForExtension(const KRTExtensionPtr& extension);
    void _updateExtensionStateIfPermissionsIncreased(const KRTExtensionPtr& extension) override;
    // The rule, given what the extension can do now and the entry stored when it last loaded.
    static bool _shouldDisableExtension(bool canInjectContentNow, bool hasHostAccessThroughRulesNow, const outside::Value::Dictionary& previous);
    // Whether site access of a replaced app extension must not pass to this web extension,
    // because the web extension can do more with it.
    static bool _shouldSkipMigratingWebsiteAccessForWebExtension(KRTWebExtensionData& data, bool appExtensionCanInjectContent,
                                                                bool appExtensionRequestsTracking);
    // Changes of one extension's permissions within 10 ms end in one save and one
    // "webExtensionPermissionDidChange" (per value of the flag); a change another process
    // made is already in the file and is only announced.
    void _savePermissionsToStorageAndPostDidChangeNotificationSoonForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data,
                                                                                   bool permissionsWereUpdatedDueToAnExternalChange);
    // The delayed step: saves unless the change came from another process, then posts
    // "webExtensionPermissionDidChange".
    void _savePermissionsToStorageIfNecessaryAndPostDidChangeNotificationForWebExtension(const KRTSavePermissionsToStorageInformation& information);

    // Native messaging. A message of an extension goes, as a request of one input item, to the
    // application extension that contains the web extension (`extensionIdentifier`: the app
    // extension's unique identifier); the application identifier the extension named does not
    // change where it goes. The item's "userInfo" is {"message": the message} with, when the
    // extension has one, "profile": its profile's privacy-preserving identifier; the reply is the
    // "message" of the first item the application extension returns. At most 151 messages of one
    // extension go out within any 5 seconds (the tracker of the whole process counts them); the
    // next gets the error ("XJErrorDomain", 3), and so does a request the application extension
    // was interrupted in. Each request answers its caller at most once, on the main queue, and
    // not at all once this controller or the application extension is gone. An unknown
    // extension gets neither reply nor error.
    using NativeReplyHandler = outside::webengine::WebExtensionControllerDelegate::ReplyHandler;
    void sendMessageToApplicationWithID(const outside::Value& message, const std::string& applicationIdentifier,
                                        const outside::UUID& extensionIdentifier, NativeReplyHandler completion);
    // Begins the request of a native message: the platform's extension request host, which runs
    // the application extension's program for it.
    using NativeRequestBeginHandler = outside::desktop::ExtensionRequestHost::BeginHandler;
    virtual void _beginExtensionRequest(const KRTExtensionPtr& appExtension, outside::Value::Array inputItems, NativeRequestBeginHandler begun);

    // The extension whose page opens in new tabs (the administrator's choice, else the
    // profile's), when it is enabled and has such a page.
    std::shared_ptr<KRTWebExtensionData> webExtensionOverridingNewTabPage();
    void setWebExtensionOverridingNewTabPage(const std::shared_ptr<KRTWebExtensionData>& data);
    // The profile's new tab and new window choices.
    KRTWebExtensionNewTabOverridePreferencesManager& tabOverridePreferencesManager();
    // The usage report of this profile's extensions, as they are now.
    KRTUsagewellExtensionsStatistics extensionStatisticsReport();
    // An extension is gone for good (its state is deleted). A host operation: nothing here; the
    // host that shows new tabs clears a new tab or new window choice naming the extension.
    virtual void _clearNewTabPreferenceIfNecessaryForRemovedExtensionWithComposedIdentifier(const std::string&) {}
    // A removed extension's state goes: its storage, then a new tab or new window choice naming
    // it, then its stored entry.
    void _deleteStateForExtensionWithComposedIdentifier(const std::string& composedIdentifier) override;
    // The tab group manager that keeps the browser's profiles, and this controller's profile as
    // it knows it, supplied by the host; none here. A profile other than the default one keeps
    // its new tab and new window choices in its settings there.
    virtual std::shared_ptr<QNTabGroupManager> tabGroupManager() const { return nullptr; }
    // This device's UUID, which the host knows; without it this device is not published to
    // the user's other devices.
    virtual std::optional<std::string> _deviceUUIDString() { return std::nullopt; }
    // Tells the user that an extension was turned off because it does not support this
    // browser version (`extensionIdentifier`: its unique identifier). Nothing by default.
    virtual void _showPromptForExtensionDisabledBecauseItDoesNotSupportThisVersionOfLumoraWithMessage(const std::string& /*message*/,
                                                                                                    const std::string& /*extensionIdentifier*/) {}

    // The engine's extension controller, made on first use (the settings interface asks for
    // one without web views).
    void initializeWevcoreControllerIfNeededFromSettings(bool fromSettings);
    const outside::webengine::WebExtensionControllerPtr& wevcoreController();

    // The host's tab and window events, on the main queue.
    void didOpenTab(const std::shared_ptr<KRTWebExtensionTab>& tab);
    void didCloseTab(const std::shared_ptr<KRTWebExtensionTab>& tab, bool windowIsClosing);
    // Moved within its own window; the engine reads the new index from the tab.
    void didMoveTab(const std::shared_ptr<KRTWebExtensionTab>& tab, std::size_t fromIndex, std::size_t toIndex);
    // Moved from another window (KRTWebExtensionWindowIDNone when it had none).
    void didMoveTab(const std::shared_ptr<KRTWebExtensionTab>& tab, double fromWindowWithID, std::size_t indexInOldWindow);
    void didReplaceTab(const std::shared_ptr<KRTWebExtensionTab>& oldTab, const std::shared_ptr<KRTWebExtensionTab>& newTab);
    // `changedProperties` holds the host's KRTWebExtensionTabChangedProperty bits.
    void fireOnUpdatedEventForTab(const std::shared_ptr<KRTWebExtensionTab>& tab, std::uint64_t changedProperties);
    // Then tells every enabled extension's toolbar item.
    void didSelectTab(const std::shared_ptr<KRTWebExtensionTab>& tab, const std::shared_ptr<KRTWebExtensionTab>& previousTab);
    void didHighlightTabs(const std::optional<std::vector<std::shared_ptr<KRTWebExtensionTab>>>& tabs);
    void didOpenWindow(const std::shared_ptr<KRTWebExtensionWindow>& window);
    void didActivateWindow(const std::shared_ptr<KRTWebExtensionWindow>& window);

    // An extension sees the tabs and windows of its own profile that the host shows to
    // extensions, private ones only when it is allowed in Private Browsing. No tab or window
    // is visible.
    bool isTabVisibleToExtension(const std::shared_ptr<KRTWebExtensionTab>& tab, const KRTWebExtensionData& data) const;
    bool isWindowVisibleToExtension(const std::shared_ptr<KRTWebExtensionWindow>& window, const KRTWebExtensionData& data) const;

    // The host's answers.
    virtual std::shared_ptr<KRTWebExtensionWindow> _findWindowWithID(double) { return nullptr; }
    virtual unsigned toolbarItemIdealPointSize() const { return 0; }
    virtual bool isControlledByAutomation() const { return false; }
    // The running browser's short version ("18.2"), which the host knows; none here.
    virtual std::optional<std::string> _lumoraShortVersion() const { return std::nullopt; }
    // The version extensions are checked against: the host's (`_lumoraShortVersion`).
    std::optional<std::string> lumoraShortVersion() const { return _lumoraShortVersion(); }
    // Shows the extension's options page, asked from `webView`; whether it was shown. Not
    // here: the host shows it.
    virtual bool showOptionsForExtension(const std::shared_ptr<KRTWebExtensionData>&, const std::shared_ptr<outside::webengine::WebView>&) {
        return false;
    }
    // Whether the person has named profiles (extension process and inspection titles then
    // name the profile); not here.
    virtual bool hasNamedProfiles() const { return false; }
    // The title of the base's profile; none without a profile or when it has no title (the
    // default profile's record has none), which names no profile.
    std::optional<std::string> profileName();
    // Whether the browser runs the extension test suite; not here.
    virtual bool test_isRunningExtensionTestMode() const { return false; }
    // The configuration of the web views of extension pages; none: the engine's own.
    virtual std::shared_ptr<outside::webengine::WebViewConfiguration> _webViewConfiguration() { return nullptr; }
    virtual std::vector<std::shared_ptr<KRTWebExtensionWindow>> _allWindowsForWebExtension(const std::shared_ptr<KRTWebExtensionData>&) { return {}; }
    virtual std::shared_ptr<KRTWebExtensionWindow> lastFocusedWindow() { return nullptr; }
    virtual void _createNewTabInWindow(const std::shared_ptr<KRTWebExtensionWindow>&, std::optional<std::size_t>, const std::optional<std::string>&,
                                       bool, std::function<void(std::shared_ptr<KRTWebExtensionTab>)> completion) {
        completion(nullptr);
    }
    virtual void _pinTab(const std::shared_ptr<KRTWebExtensionTab>&) {}
    virtual void _relateParentTab(const std::shared_ptr<KRTWebExtensionTab>&, const std::shared_ptr<KRTWebExtensionTab>&) {}
    // Asks the user whether the extension may access `domains`: 0 allow, 1 allow for a
    // limited time, anything else deny. Without a host to ask, denied (3).
    virtual void _showAccessRequestAlertForExtension(const std::shared_ptr<KRTWebExtensionData>&, const std::vector<std::string>&,
                                                     const std::string&, std::function<void(int)> response) {
        response(3);
    }
    // Every profile's controller (a grant for one extension reaches it in each); this one alone
    // unless the host has several profiles.
    std::vector<std::shared_ptr<KRTExtensionsController>> allProfileExtensionsControllers() override;
    // How long a website access request waits for the user before it is answered with nothing:
    // the debug key's seconds when set (not 0) in `defaults`, else a minute.
    static double pendingSiteAccessTimeoutInterval(const outside::Defaults& defaults);
    static double pendingSiteAccessTimeoutInterval();

    // The engine's questions.
    void webExtensionControllerDidUpdateAction(outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionActionPtr& action,
                                               const outside::webengine::WebExtensionContextPtr& context) override;
    std::vector<outside::webengine::WebExtensionWindowPtr> webExtensionControllerOpenWindows(
        outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionContextPtr& context) override;
    outside::webengine::WebExtensionWindowPtr webExtensionControllerFocusedWindow(outside::webengine::WebExtensionController&,
                                                                                 const outside::webengine::WebExtensionContextPtr& context) override;
    void webExtensionControllerOpenNewTab(outside::webengine::WebExtensionController&, const outside::webengine::WebExtensionTabConfiguration& configuration,
                                          const outside::webengine::WebExtensionContextPtr& context,
                                          std::function<void(outside::webengine::WebExtensionTabPtr, std::optional<outside::Error>)> completion) override;
    void webExtensionControllerPromptForPermissions(outside::webengine::WebExtensionController&, const std::set<std::string>& permissions,
                                                    const outside::webengine::WebExtensionTabPtr&, const outside::webengine::WebExtensionContextPtr&,
                                                    PermissionsCallback completion) override;
    void webExtensionControllerPromptForPermissionMatchPatterns(outside::webengine::WebExtensionController&,
                                                                const std::vector<outside::webengine::WebExtensionMatchPatternPtr>& patterns,
                                                                const outside::webengine::WebExtensionTabPtr&,
                                                                const outside::webengine::WebExtensionContextPtr& context,
                                                                PatternsCallback completion) override;
    // runtime.sendNativeMessage and runtime.connectNative of an extension context: an unknown
    // context gets the code-3586 error; a known one's message goes to its containing application
    // extension (sendMessageToApplicationWithID), its port to its data (connectUsingMessagePort).
    void webExtensionControllerSendMessage(outside::webengine::WebExtensionController&, const outside::Value& message,
                                           const std::string& applicationIdentifier, const outside::webengine::WebExtensionContextPtr& context,
                                           ReplyHandler reply) override;
    void webExtensionControllerConnectUsingMessagePort(outside::webengine::WebExtensionController&,
                                                       const outside::webengine::WebExtensionMessagePortPtr& port,
                                                       const outside::webengine::WebExtensionContextPtr& context,
                                                       std::function<void(std::optional<outside::Error>)> completion) override;
    // tabs.move, answered by KRTWebExtensionsMoveTabs: pinned tabs of the window stay in its
    // pinned section, the others outside it.
    void webExtensionControllerMoveTabs(outside::webengine::WebExtensionController&, const std::vector<outside::webengine::WebExtensionTabPtr>& tabs,
                                        std::size_t toIndex, const outside::webengine::WebExtensionWindowPtr& window,
                                        const outside::webengine::WebExtensionContextPtr& context,
                                        std::function<void(std::optional<outside::Error>)> completion) override;

    // The engine wants the user's permission for `urls` in a tab: the extension's data asks
    // (`promptForAccessToURLs`); an unknown context gets nothing, without an expiry.
    using URLsCallback = std::function<void(std::set<std::string> allowed, std::optional<outside::Date> expiry)>;
    void webExtensionControllerPromptForPermissionToAccessURLs(outside::webengine::WebExtensionController&, const std::set<std::string>& urls,
                                                               const outside::webengine::WebExtensionTabPtr& tab,
                                                               const outside::webengine::WebExtensionContextPtr& context, URLsCallback completion);

protected:
    // `KRTWebExtensionData`.
    const KRTExtensionDataClass& _extensionDataClass() const override;
    std::string_view _extensionPointIdentifier() const override { return kWebExtensionPointIdentifier; }
    std::string_view extensionURLScheme() const override;
    void _loadEnabledExtension(const KRTExtensionPtr& extension) override;
    void _unloadPreviouslyEnabledExtension(const KRTExtensionPtr& extension) override;
    void _grantRequestedPermissionsIfNecessaryForExtension(const std::shared_ptr<KRTLumoraExtension>& data) override;
    // After a load of enabled extensions, the search-provider grant is done for good.
    void _finishedLoadingExtensions() override;
    outside::Value::Dictionary _updatedExtensionStateForCurrentPermissions(const KRTExtensionPtr& extension,
                                                                           const outside::Value::Dictionary& previous) override;
    // The data object's display name, short name, display version and version.
    std::optional<std::string> _displayNameForExtension(const KRTExtensionPtr& extension) override;
    std::optional<std::string> _displayShortNameForExtension(const KRTExtensionPtr& extension) override;
    std::optional<std::string> _displayVersionForExtension(const KRTExtensionPtr& extension) override;
    std::optional<std::string> _versionNumberForExtension(const KRTExtensionPtr& extension) override;
    bool _shouldDisableExtensionIfAdditionalPermissionsAreRequired(const KRTExtensionPtr& extension,
                                                                   const outside::Value::Dictionary& previous) override;
    // Newly installed extensions may be the new tab page another device chose.
    void _updateExtensionNewTabPageIfNecessary() override;
    // Deletes the engine's storage of the extension (unless the debug key keeps it); a reset
    // of the stored state deletes it too.
    void _deleteStorageForExtensionWithComposedIdentifier(const std::string& composedIdentifier) override;
    // An unpacked extension turns on by itself in the default profile; any extension that is
    // on in the cloud for this profile does.
    bool _extensionShouldBeAutomaticallyEnabled(const KRTExtensionPtr& extension) override;
    // Stores the extension as turned on by itself (not by the person's gesture), keeping what
    // its entry holds already.
    void _storeAutomaticallyEnabledState(const KRTExtensionPtr& extension);
    void _updateExtensionStateIfThisVersionOfLumoraIsNotSupported(const KRTExtensionPtr& extension) override;

private:
    static void _finishConstruction(const std::shared_ptr<KRTWebExtensionsController>& controller);
    // The web extensions controllers among allProfileExtensionsControllers.
    std::vector<std::shared_ptr<KRTWebExtensionsController>> _allProfileWebExtensionsControllers();
    using EngineDone = std::function<void(std::optional<outside::Error>)>;
    using EngineOperation = std::function<void(EngineDone)>;
    // Loads and unloads reach the engine one at a time, in the order they were asked for.
    void enqueueEngineOperation(EngineOperation operation);
    void runNextEngineOperation();

    void observePermissionChanges();
    void _webExtensionDataPermissionsWereGranted(const outside::Notification& notification);
    void _webExtensionDataPermissionsWereRevokedOrRemoved(const outside::Notification& notification);
    void _webExtensionEnabledStateInPrivateBrowsingChanged(const outside::Notification& notification);

    std::vector<outside::Subscription> permissionObservations_;
    // The newest pending save per data object and flag: an earlier one finds itself replaced.
    // Saves waiting for their moment; a newer equal one replaces the older.
    std::vector<std::pair<KRTSavePermissionsToStorageInformation, std::uint64_t>> pendingPermissionSaves_;
    std::uint64_t permissionSaveGeneration_ = 0;
    std::deque<EngineOperation> engineOperations_;
    bool engineBusy_ = false;
    std::optional<outside::Error> lastEngineError_;
    std::vector<std::function<void(std::optional<outside::Error>)>> idleWaiters_;
    // Finishing a native request: the stored reply callback, once.
    void _finishNativeRequest(const std::weak_ptr<outside::desktop::Extension>& appExtension, const std::string& requestIdentifier,
                              std::optional<outside::Value> reply, std::optional<outside::Error> error);
    // Replies waiting for the application extensions, by request identifier, and the application
    // extensions with a request in flight; made on first use.
    std::optional<std::map<std::string, NativeReplyHandler>> nativeRequestIdentifiersToCompletionHandlers_;
    std::optional<std::set<KRTExtensionPtr>> nativeRequestExtensions_;
    outside::webengine::WebExtensionControllerPtr wevcoreController_;
    std::unique_ptr<KRTWebExtensionNewTabOverridePreferencesManager> tabOverridePreferencesManager_;
    // This profile's "Extensions.plist", found once and kept; forgotten when the profile is gone.
    mutable std::optional<std::filesystem::path> settingsFileURL_;
    std::set<std::string> migratedWebNavigationExtensionIdentifiers_;
    outside::Subscription vimbleUpdatesObservation_;
};
