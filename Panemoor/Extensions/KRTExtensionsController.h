// The browser's extensions for one profile: finds the installed web extensions (app
// extensions of the application registry serving the web extension point, and unpacked
// folders the user loaded), keeps the profile's stored state of each ("Extensions.plist":
// enabled, added and removed dates, permissions, customised commands), validates each before
// it loads (its signature, the blocklist, its manifest), loads the enabled ones through the
// subclass's hooks and takes removed ones away, deleting their state an hour after removal.
//
// Lives on the main queue: every operation is called there and every completion and
// notification comes there. Discovery runs on a serial queue of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Desktop/CodeSigning.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Velloway/TranslatedFileURL/ExtensionURLTranslator.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateProvider.h"
#include "Panemoor/Extensions/KRTExtensionsExporter.h"

namespace outside {
class Defaults;
}
namespace outside::desktop {
class Extension;
class ExtensionRegistry;
}  // namespace outside::desktop
namespace outside::webengine {
class UserContentController;
}
class KRTDiagnosticStateCollector;
class KRTExtensionsAnalyticsEventCoalescer;
class KRTExtensionsController;
class KRTManagedExtensionsController;
class KRTLumoraExtension;
class KRTExtensionDataClass;

using KRTExtensionPtr = std::shared_ptr<outside::desktop::Extension>;

class KRTExtensionsControllerObserver {
public:
    virtual ~KRTExtensionsControllerObserver() = default;
    virtual void extensionsControllerExtensionListDidChange(KRTExtensionsController& controller) = 0;
};

// The host, which closes an extension's pages when it stops running (everywhere, or only in
// private tabs when it may no longer run there).
class KRTExtensionsControllerDelegate {
public:
    virtual ~KRTExtensionsControllerDelegate() = default;
    virtual void extensionsControllerCloseOpenExtensionTabsWithBaseURI(KRTExtensionsController& controller, const std::string& baseURI,
                                                                       const std::string& composedIdentifier) = 0;
    virtual void extensionsControllerCloseOpenExtensionTabsInPrivateBrowsingWithBaseURI(KRTExtensionsController& controller,
                                                                                        const std::string& baseURI,
                                                                                        const std::string& composedIdentifier) = 0;
};

class KRTExtensionsController : public std::enable_shared_from_this<KRTExtensionsController>,
                                public KRTCloudExtensionStateProvider,
                                public Velloway::ExtensionResourceVerifier,
                                public KRTExtensionsExportDataSource {
public:
    // The extension point of app extensions that carry a web extension, and the attribute
    // naming their web extension folder (relative to the app's manifest).
    static constexpr std::string_view kWebExtensionPointIdentifier = outside::desktop::Extension::kWebExtensionPointIdentifier;
    static constexpr std::string_view kWebExtensionResourcesAttribute = outside::desktop::Extension::kWebExtensionResourcesAttribute;
    static constexpr std::string_view kDefaultProfileServerID = "DefaultProfile";
    static constexpr double kRemovedExtensionStateLifetime = 3600;

    static constexpr std::string_view kSkipLoadingEnabledExtensionsAtLaunchKey = "SkipLoadingEnabledExtensionsAtLaunch";
    // The defaults key under which the default profile records that no stored extension is on,
    // so the next start-up load may be skipped; none in the base, which keeps no such flag.
    virtual std::optional<std::string_view> _skipLoadingEnabledExtensionsAtLaunchPreferenceKey() const { return std::nullopt; }
    // The flag as stored (false without a key or a value), whether it has no value yet, and
    // its write.
    bool _skipLoadingEnabledExtensionsAtLaunch() const;
    bool _shouldSetSkipLoadingEnabledExtensionsAtLaunch() const;
    void set_skipLoadingEnabledExtensionsAtLaunch(bool skip);
    // Whether unsigned (unpacked) extensions may load; never in the base, which does not read
    // _allowUnsignedExtensions: the host's subclass decides (lumora-browser allows them when it
    // is asked to load unpacked extensions).
    virtual bool allowUnsignedExtensions() const { return false; }

    // The controller reads what the system has from the process's shared instances: the
    // extension registry, the managed-extensions controller and the standard defaults (through
    // _extensionDefaults).
    // An empty controller: no profile server identifier and no content controller.
    KRTExtensionsController();
    // The profile's controller with its content controller.
    KRTExtensionsController(std::string profileServerID, std::shared_ptr<outside::webengine::UserContentController> userContentController);
    // The same; discovered extensions load before the start-up load when
    // forceExtensionLoadingAfterDiscovery is set.
    KRTExtensionsController(std::string profileServerID, std::shared_ptr<outside::webengine::UserContentController> userContentController,
                            bool forceExtensionLoadingAfterDiscovery);
    virtual ~KRTExtensionsController();

    const std::string& profileServerID() const { return profileServerID_; }
    void setProfileServerID(std::string profileServerID) { profileServerID_ = std::move(profileServerID); }
    const std::shared_ptr<outside::webengine::UserContentController>& userContentController() const { return userContentController_; }
    // The profile's website data store (the one its server identifier names); none without a
    // profile server identifier, or for one that names no store.
    outside::webengine::WebsiteDataStorePtr websiteDataStore() const;
    // Made at construction, its label naming the controller's class; nothing runs on it yet.
    const outside::dispatch::QueuePtr& appBundleValidationQueue() const { return _appBundleValidationQueue; }
    // Whether extensions are on for the whole browser: off until the host turns them on, and
    // written only by the host (before it posts KRTExtensionsWereEnabledNotification or
    // …Disabled). While off, findExtensions, loadEnabledExtensions and
    // loadSuitableDiscoveredExtensions do nothing.
    bool extensionsEnabled() const { return extensionsEnabled_; }
    void setExtensionsEnabled(bool enabled) { extensionsEnabled_ = enabled; }
    bool loadEnabledExtensionsWasCalled() const { return loadEnabledExtensionsWasCalled_; }
    KRTManagedExtensionsController& managedExtensionsController() const;

    std::weak_ptr<KRTExtensionsControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KRTExtensionsControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    void addObserver(std::shared_ptr<KRTExtensionsControllerObserver> observer);
    void removeObserver(const std::shared_ptr<KRTExtensionsControllerObserver>& observer);

    // Discovery and loading. Only the default profile's controller asks the registry (from the
    // first observer or findExtensions until the last observer goes or extensions are turned
    // off globally) and hands each answer to every profile's controller; another profile takes
    // the default one's list. A controller that knows of no default profile's controller asks
    // the registry itself.
    virtual void findExtensions();
    void _extensionDiscoveryHasNewResults(std::vector<KRTExtensionPtr> extensions);
    void _beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions(const std::vector<KRTExtensionPtr>& extensions);
    bool _supportsExtensionDiscovery() const;
    // The controller that asks the registry is the one that checks signatures (its data
    // objects hold the code of their bundles).
    bool _supportsCodeSigningChecks() const { return _supportsExtensionDiscovery(); }
    bool isDiscoveringExtensions() const { return discoveryToken_ != 0; }
    bool hasDiscoveredExtensions() const { return hasDiscoveredExtensions_; }
    bool hasPopulatedAllExtensionsFromExtensionDiscoveryAtLeastOnce() const { return hasPopulatedAllFromDiscovery_; }
    // Every profile's controller, which the host knows; none in the base.
    virtual std::vector<std::shared_ptr<KRTExtensionsController>> allProfileExtensionsControllers() { return {}; }
    // The controller of the default profile among every profile's controllers (this one when
    // it is the default profile's and the list leaves it out); null when none.
    std::shared_ptr<KRTExtensionsController> _extensionsControllerForDefaultProfile();
    // Extensions from outside discovery (the subclass's); the ones discovery did not find load
    // with loadExtraDiscoveredExtensions, in automation testing also turned on.
    virtual std::vector<KRTExtensionPtr> extraDiscoveredExtensions() { return {}; }
    // The browser's own generated extensions (made by its agents, kept in their database): the
    // object for one is known by the identifier it was made with, its folder and a mark of its
    // own; it needs no signature. They arrive, change and go as their database says:
    // `deleted` are removed (their files stay), then `updated` and `added` are reloaded.
    static KRTExtensionPtr vimbleExtensionAtURL(const std::filesystem::path& folder, std::string identifier, std::string name);
    static bool isVimbleExtension(const outside::desktop::Extension& extension);
    // What the application registry says of the extension and its containing app: the app's
    // store item identifier and developer name, whether the app is a pre-release test build, and the bundle
    // identifiers of the same extension and app on the vendor's handheld system (none when the
    // registry says nothing).
    static std::optional<std::string> containingAppTolvanID(const outside::desktop::Extension& extension);
    static std::optional<std::string> containingAppDeveloperName(const outside::desktop::Extension& extension);
    static bool isContainingAppPreReleaseBuild(const outside::desktop::Extension& extension);
    static std::optional<std::string> kelvoOSExtensionBundleIdentifier(const outside::desktop::Extension& extension);
    static std::optional<std::string> kelvoOSAppBundleIdentifier(const outside::desktop::Extension& extension);
    // Takes the keys an earlier version kept out of the extension's entry; nothing in the base.
    virtual void removeOldExtensionStateForExtension(const KRTExtensionPtr&) {}
    // The discovered extensions whose containing app has that store item identifier.
    std::vector<KRTExtensionPtr> extensionsWithTolvanID(std::string_view tolvanID) const;
    void _vimbleExtensionsDidUpdateWithAddedExtensions(const std::vector<KRTExtensionPtr>& added, const std::vector<KRTExtensionPtr>& updated,
                                                       const std::vector<KRTExtensionPtr>& deleted);
    // Removing a generated extension with deletion from disk deletes its record in its
    // database; the subclass that knows the database does it.
    virtual void deleteVimbleExtension(const KRTExtensionPtr&) {}
    void loadExtraDiscoveredExtensions();
    bool loadingEnabledExtensionsAtStartup() const { return loadingEnabledExtensionsAtStartup_; }
    // A record for the unpacked web extension in `folder`; null when it holds no manifest.
    // Its bundle identifier is "unpacked.<folder name>.<digest of the canonical path>": two
    // folders with one name are two extensions, and the same folder is always the same one.
    static KRTExtensionPtr unpackedExtensionAtURL(const std::filesystem::path& folder);
    static bool isUnpackedExtension(const outside::desktop::Extension& extension);
    bool loadExtension(KRTExtensionPtr extension);
    // Takes the extension out and loads it again (an unpacked one read afresh from its
    // folder, so edits to its files apply); the record that was loaded, null when its folder
    // no longer holds an extension.
    KRTExtensionPtr reloadExtension(KRTExtensionPtr extension);
    void loadEnabledExtensions();
    virtual void loadSuitableDiscoveredExtensions();
    void _loadExtensions(const std::vector<KRTExtensionPtr>& extensions, bool skipEqualityCheck = false);
    // Validates and, when it should be enabled, loads one extension. One without a data object
    // is turned off and blocked; one without a code signature (or on the blocklist) is logged
    // and left as it is, for a later load to try again. The retry flag is passed on to the
    // signature computation, the containing app's check and the connection for validation.
    void _validateAndLoadExtensionIfNecessary(const KRTExtensionPtr& extension, bool attemptRetryOnFailure,
                                                         bool* isExtensionNewlyInstalled = nullptr);
    // For tests: the extension is enabled and loaded at once, without validation, managed and
    // first-hand discovered (its folder is its data object's). While such an extension heads the
    // discovered list, discovery results leave the list alone.
    // `resourceURL` is the folder its extension URLs are served from.
    void test_enableExtension(const KRTExtensionPtr& extension, const std::filesystem::path& resourceURL);
    // The parameter under which crash reports name the enabled extensions; none by default, a
    // host's subclass names its own.
    virtual std::optional<std::string> extensionsCrashReporterMessageBundleParameterKey() const { return std::nullopt; }
    // Announces an added extension to the listeners of "extension was added", with the
    // identifier this profile is known by to extensions.
    void notifyExtensionWasAdded(const KRTExtensionPtr& extension);
    // The browser profile this controller serves: none in the base; the host's subclass answers
    // its profile (one whose tab group store keeps the profiles answers that store's record).
    // Its identifierForExtensions is what extensions and the cloud extension state know the
    // profile by.
    virtual std::optional<QNProfile> profile() { return std::nullopt; }
    // "<class: address; profile server ID = identifier>".
    std::string debugDescription() const;
    // The extensions given permissions automatically, for the host to tell the user, in no
    // particular order; none in the base (the web extensions controller answers its own).
    virtual std::vector<std::string> composedIdentifiersOfExtensionsWithAutomaticallyGrantedPermissions() const {
        return composedIdentifiersOfExtensionsWithAutomaticallyGrantedPermissions_;
    }

    const std::vector<KRTExtensionPtr>& extensions() const { return extensions_; }
    const std::vector<KRTExtensionPtr>& allDiscoveredExtensions() const { return allDiscovered_; }
    const std::vector<KRTExtensionPtr>& unpackedExtensions() const { return unpacked_; }
    std::vector<KRTExtensionPtr> enabledExtensions() const;
    bool hasAnyEnabledExtensions() const { return !enabled_.empty(); }
    bool isExtensionLoaded(const KRTExtensionPtr& extension) const { return enabled_.count(extension) > 0; }
    // Enabled through test_enableExtension.
    bool isTestExtension(const KRTExtensionPtr& extension) const { return testExtensions_.count(extension) > 0; }

    // Lookups (blocked extensions are never found).
    KRTExtensionPtr extensionWithComposedIdentifier(std::string_view composedIdentifier) const;
    KRTExtensionPtr extensionWithBundleIdentifier(std::string_view bundleIdentifier) const;
    KRTExtensionPtr extensionWithBaseURIHost(std::string_view host) const;
    // The extension whose data object has that unique identifier.
    KRTExtensionPtr extensionWithUUID(const outside::UUID& uniqueIdentifier) const;
    // The extension a notification of this controller names by its record's address.
    KRTExtensionPtr extensionForNotificationObject(const void* object) const;
    // The installed extension with the bundle identifier of that composed identifier, asked of
    // the registry (disabled ones included), answered only when it serves this controller's
    // extension point.
    KRTExtensionPtr _extensionFromComposedIdentifier(std::string_view composedIdentifier) const;

    // Identifiers.
    // The identifier of one record of an installed extension, made when first asked for and
    // kept with the record: two copies with one bundle identifier (from other developers, or in
    // other folders) have different ones. It keys the data objects and the base URI hosts.
    static outside::UUID uniqueIdentifierForExtension(const KRTExtensionPtr& extension);
    // Names one installed copy: two records are the same extension when these are equal.
    static std::string pluginIdentifierForExtension(const outside::desktop::Extension& extension);
    static std::string _composedIdentifierForStateOfExtensionWithBundleIdentifier(std::string_view bundleIdentifier,
                                                                                  const std::optional<std::string>& developerIdentifier);
    // The developer an extension's stored state is keyed by: the hook below with no dictionary.
    std::optional<std::string> _developerIdentifierForExtension(const outside::desktop::Extension& extension) const {
        return _developerIdentifierForExtension(extension, nullptr);
    }
    // The developer of an extension, read from its code-signing dictionary when one is given:
    // none in the base; a host whose extensions are signed answers their team identifier
    // (signingTeamIdentifierForExtension).
    virtual std::optional<std::string> _developerIdentifierForExtension(const outside::desktop::Extension&,
                                                                        const outside::Value::Dictionary* /*untrustedCodeSigningDictionary*/) const {
        return std::nullopt;
    }
    // The key of the team identifier in a code-signing dictionary.
    static constexpr std::string_view kCodeSigningTeamIdentifierKey = outside::desktop::CodeSigning::kSigningInformationTeamIdentifierKey;
    std::string composedIdentifierForExtensionStateForExtension(const outside::desktop::Extension& extension) const;
    // The base URI stored as last seen (the state file is read first when it was not yet).
    std::optional<outside::URL> lastSeenBaseURIForExtension(const outside::desktop::Extension& extension);
    // Stores `currentBaseURI` as the one last seen and answers the one stored before, if any.
    std::optional<outside::URL> lastSeenBaseURIForExtension(const outside::desktop::Extension& extension, const outside::URL& currentBaseURI);
    // The bundle identifier of "<bundle identifier> (<developer>)"; none for another form.
    static std::optional<std::string> _bundleIdentifierFromComposedIdentifier(std::string_view composedIdentifier);
    // The base URI of every loaded extension, by its unique identifier.
    std::map<outside::UUID, std::string> extensionIdentifierToBaseURIMap() const { return extensionIdentifierToBaseURIMap_; }

    // A folder open, named by its canonical path (read from the open descriptor); when it does
    // not open, no descriptor and its canonical path if it has one.
    struct CanonicalFolder {
        std::filesystem::path canonicalPath;
        outside::OwnedFd folder;
    };
    static CanonicalFolder openCanonicalFolder(const std::filesystem::path& path);
    // During a list load, the folder at `path` that holds extension packages, opened once for
    // the whole load; nullptr outside a load or when it does not open. A package folder is a
    // plain name opened beneath it without following a link, so its canonical path is this
    // folder's followed by that name, with no look at the path of each package.
    std::shared_ptr<const CanonicalFolder> packageParentFolder(const std::filesystem::path& path);

    // Stored state.
    // The profile's state file; none in the base, where nothing is read or written.
    virtual std::filesystem::path _urlForExtensionSettings() const { return {}; }
    // The folder where the web engine keeps the profile's extension storage, one folder per
    // extension named by its composed identifier; empty when the controller has none.
    virtual std::filesystem::path _urlForWevcoreExtensionsDirectory() const { return {}; }
    std::optional<outside::Value::Dictionary> _extensionStateForExtension(const outside::desktop::Extension& extension);
    // The stored entry itself, for a read that changes nothing: valid until the state changes.
    const outside::Value::Dictionary* _extensionStateEntryForExtension(const outside::desktop::Extension& extension);
    std::optional<outside::Value::Dictionary> _extensionStateForComposedIdentifier(std::string_view composedIdentifier);
    // Writes the whole state on the calling thread, then calls `completion` (also after a
    // failure; not when there is no settings file). Inside a list load the write, and with it
    // the completion, waits for the load's end.
    void writeExtensionsStateToStorageWithCompletionHandler(std::function<void()> completion);
    void _writeExtensionsStateToStorage() { writeExtensionsStateToStorageWithCompletionHandler(nullptr); }
    // Stores one entry and writes the file, then calls `completion` (also after a failed
    // write); an entry equal to the stored one changes nothing and calls nothing.
    void _setExtensionIdentifierToStateMap(outside::Value::Dictionary state, const std::string& composedIdentifier,
                                           std::function<void()> completion = nullptr);
    void _setExtensionState(outside::Value::Dictionary state, const outside::desktop::Extension& extension,
                            std::function<void()> completion = nullptr);
    // The same without writing the file: the entry reaches it with the next write.
    void _setExtensionStateInMemory(outside::Value::Dictionary state, const outside::desktop::Extension& extension);
    // Reads the state file again (another process changed it), replacing what is in memory.
    void reloadExtensionStateFromStorage();
    // The state file's entries as they are on disk (none when it is missing or unreadable).
    outside::Value::Dictionary readExtensionsStateFromStorage() const;
    // The entries of the state file at `url`; empty for no URL or a file missing or unreadable.
    static outside::Value::Dictionary _readExtensionsStateFromStorageFromURL(const std::filesystem::path& url);
    virtual bool extensionIsEnabled(const KRTExtensionPtr& extension);
    // Turns the extension on or off as the user asked (a managed policy wins), stores it and
    // loads or unloads the extension.
    void setExtensionIsEnabled(const KRTExtensionPtr& extension, bool enabled) { setExtensionIsEnabled(extension, enabled, true, false); }
    void setExtensionIsEnabled(const KRTExtensionPtr& extension, bool enabled, bool skipSavingToStorage) {
        setExtensionIsEnabled(extension, enabled, true, skipSavingToStorage);
    }
    // The same for a change that may not come from the user on this device (another device's
    // choice): such a turn-on is remembered so the host can tell the user once it loads.
    // `skipSavingToStorage` keeps the change in memory only, to be written with the next one.
    virtual void setExtensionIsEnabled(const KRTExtensionPtr& extension, bool enabled, bool dueToUserGesture, bool skipSavingToStorage);
    virtual bool _extensionShouldBeEnabled(const KRTExtensionPtr& extension);
    // Some stored entry says its extension is on.
    bool hasAnyEnabledExtensionsInStorage();

    // Resource validation. Each reads the file an extension URL (or a file URL) names into
    // `outResourceData` (when given; cleared first) and answers whether it may be used: the
    // file is sealed by the signature of the extension's bundle (the code-signing reference
    // of the default profile's data object), or the extension is generated, unpacked or a test
    // extension. A file that cannot be read is reported and answered as valid with no data; an
    // extension whose file fails the check is unloaded.
    bool validateAndReadResourceWithExtensionURL(const outside::URL& url, std::optional<outside::Data>* outResourceData);
    bool validateAndReadResourceWithExtensionURL(const outside::URL& url, const KRTExtensionPtr& extension,
                                                 std::optional<outside::Data>* outResourceData);
    bool validateAndReadResourceWithExtensionURL(const outside::URL& url, const KRTExtensionPtr& extension,
                                                 const outside::desktop::StaticCodeRef& codeRef, std::optional<outside::Data>* outResourceData);
    bool validateResourceWithFileURL(const outside::URL& fileURL, std::span<const std::uint8_t> resourceData, const KRTExtensionPtr& extension,
                                     const outside::desktop::StaticCodeRef& codeRef);
    // Told by the URL translator of every file it serves for an extension this controller
    // registered, from any thread: looks the extension up on the main queue, checks the file on
    // a global queue and unloads the extension on the main queue when it fails. Returns at once.
    void verifyExtensionResourceAtExtensionURL(const outside::URL& extensionURL, const outside::URL& fileURL) override;

    // Records the extension's current base URI as the one last seen and moves its website data
    // (IndexedDB databases and local storage) from the base URI it had before, when that one
    // differs (or from the one an earlier move that did not succeed started from), then calls
    // `completionHandler`.
    void moveLocalStorageForExtension(const KRTExtensionPtr& extension, std::function<void()> completionHandler);

    // Removal.
    void unloadExtensionIfNecessary(const KRTExtensionPtr& extension);
    void removeExtension(const KRTExtensionPtr& extension, bool deleteFromDisk = false);
    void _updateExtensionStateAfterExtensionWasRemovedWithComposedIdentifier(const std::string& composedIdentifier);
    void _updateExtensionStateAfterExtensionWasAddedWithComposedIdentifier(const std::string& composedIdentifier);
    void _deleteStateForRemovedExtensions();
    // Drops a removed extension's stored entry (kept when it was installed again); the subclass
    // first deletes what else it keeps for the extension.
    virtual void _deleteStateForExtensionWithComposedIdentifier(const std::string& composedIdentifier);
    // Turns the extension off, then blocks it: it is removed (and that announced), its stored
    // entry deleted, and it is neither listed nor found until the next list load.
    void _disableAndBlockExtension(const KRTExtensionPtr& extension);
    void _blockExtension(const KRTExtensionPtr& extension);
    // Unloads everything, empties the stored state and deletes the folder of the profile's
    // extension settings.
    void unloadAndDeleteStateForAllExtensions();
    // Extensions turned on or off for the whole browser (also the notifications' handlers):
    // off unloads every running extension and forgets the data objects; on loads them again.
    void _extensionsWereGloballyEnabled();
    void _extensionsWereGloballyDisabled();
    // The administrator's policy changed: extensions it now keeps off are unloaded, those it
    // now requires are loaded, and its sites and Private Browsing choices apply.
    void _managedExtensionStateDidChange();
    // The extension may no longer run in Private Browsing: the host closes its private pages.
    void closeLocalExtensionContentInPrivateTabsForExtension(const KRTExtensionPtr& extension);
    // Whether the user was told that the extension is blocked; the first question records it.
    static bool hasBlockedPromptAppearedForExtensionWithIdentifier(outside::Defaults& defaults, const std::string& bundleIdentifier);
    static bool hasBlockedPromptAppearedForExtensionWithIdentifier(const std::string& bundleIdentifier);
    static void removeExtensionBundleIDFromArrayOfBlocklistedExtensions(outside::Defaults& defaults, const std::string& bundleIdentifier);
    static void removeExtensionBundleIDFromArrayOfBlocklistedExtensions(const std::string& bundleIdentifier);

    // Remotely enabled banner: announces a loaded extension that was turned on remotely, until
    // the host reports that the banner was shown.
    void _postExtensionWasEnabledRemotelyNotificationIfNecessary(const std::string& composedIdentifier);
    void remotelyEnabledExtensionBannerWasShownForComposedIdentifier(const std::string& composedIdentifier);

    // Copying and resetting the stored state. The copy keeps every entry of `other` (which
    // is read first when it was not yet) with only the keys this controller copies.
    virtual std::set<std::string> extensionStateKeysToCopy() const;
    void copyEnabledExtensionStateFromExtensionsController(KRTExtensionsController& other);
    // Empties the stored state, unloads every running extension and deletes each stored
    // extension's storage; the reload variant then loads the list again as newly added.
    void _resetExtensionsState();
    void resetExtensionsStateAndReloadExtensions();

    // The prompt asking for access per site: recorded once shown (only for an extension that
    // has a stored entry).
    void didShowPerSiteAccessPermissionForExtension(const outside::desktop::Extension& extension);
    bool hasShownPerSiteAccessPermissionForExtension(const outside::desktop::Extension& extension);
    // How long a limited-time site access lasts: the debug key's seconds when they lie
    // strictly between 0 and a day, else a day.
    static double temporarySiteAccessTimeInterval(const outside::Defaults& defaults);
    static double temporarySiteAccessTimeInterval();

    // Steps of loading one extension. Outside the default profile (and in web apps) the
    // extension gets a profile identifier of its own, made once and kept in its entry.
    void _updateExtensionStateWithPrivacyPreservingProfileIdentifierIfNeeded(const KRTExtensionPtr& extension);
    // Stores the entry the subclass builds for the extension's current permissions and turns
    // off an enabled extension (unless a policy requires it on) that now asks for more.
    virtual void _updateExtensionStateIfPermissionsIncreased(const KRTExtensionPtr& extension);

    // What the cloud extension state manager asks of this profile's extensions.
    outside::Value::Dictionary cloudExtensionStateForStateManager(KRTCloudExtensionStateManager& manager) override;
    bool hasExtensionWithComposedIdentifier(std::string_view composedIdentifier) override;
    void setExtensionWithComposedIdentifierIsEnabledInCloud(std::string_view composedIdentifier, bool enabled) override;
    std::optional<std::string> profileServerIDForStateManager(KRTCloudExtensionStateManager& manager) override;

    // The data object of an extension, made on first use.
    std::shared_ptr<KRTLumoraExtension> extensionDataForExtension(const KRTExtensionPtr& extension);
    // The data object of an extension when one was made; makes none. Any thread.
    std::shared_ptr<KRTLumoraExtension> existingExtensionDataForExtension(const KRTExtensionPtr& extension) const;

    // One export entry per enabled extension, ordered by display name.
    std::vector<outside::Value::Dictionary> extensionsDataForExport() override;
    // Made with the controller, on the queue that makes it (whose timer ends its periods).
    const std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer>& analyticsEventCoalescer();

    // Hooks answering the same for every controller of a class (class operations). The
    // language has no class-side dispatch: a static member function cannot be overridden and a
    // class is no object that could be asked, so each class operation here and below is a
    // virtual member that reads nothing of the instance (and `_extensionDataClass` answers an
    // object standing for the class). None (empty) in the base.
    // The extension point the controller discovers and loads extensions of.
    virtual std::string_view _extensionPointIdentifier() const { return {}; }
    // The scheme of the URLs the controller's extensions are served under.
    virtual std::string_view extensionURLScheme() const { return {}; }

protected:
    // Hooks for the subclass.
    // The class of the controller's extension data objects (the object standing for it): the
    // cache makes one per extension with its initWithExtension, given the extension and this
    // controller. `KRTLumoraExtension` here.
    virtual const KRTExtensionDataClass& _extensionDataClass() const;
    virtual void _loadEnabledExtension(const KRTExtensionPtr&) {}
    // Registers the base URI the extension is served under (with the URL translator too, its
    // files in `resourceURL`) and gives it to its data object.
    void _addExtensionToBaseURIMap(const KRTExtensionPtr& extension, KRTLumoraExtension& data, const std::filesystem::path& resourceURL);
    // Stores (or, with none, forgets) the base URI the extension's website data is still to be
    // moved from.
    void _setBaseURIToMoveWebsiteDataFrom(const outside::desktop::Extension& extension, const std::optional<outside::URL>& from);
    // Moves the extension's website data to the base URI it now runs under, then runs `load`
    // (its load into the engine): at once when nothing moves, else when the move is done or
    // after kWebsiteDataMoveDeadline, whichever comes first, and only while the extension is
    // still enabled and no later load of it has begun.
    void _loadEnabledExtensionOnceItsWebsiteDataMoved(const KRTExtensionPtr& extension, std::function<void()> load);
    // The base URI "<extensionURLScheme>://<the data object's base URI host>/" (none when that
    // text is no URL); the host is mapped back to the extension. The base URI map and the data
    // object keep its text.
    std::optional<outside::URL> _generateBaseURIForExtension(const KRTExtensionPtr& extension, const KRTLumoraExtension& data);
    // The set of enabled extensions changed: the subclass brings the text that crash reports
    // carry up to date (`crashReporterMessage_`). Nothing by default.
    virtual void _updateExtensionsCrashReporterMessage() {}
    // Text for crash reports, kept by `_updateExtensionsCrashReporterMessage`.
    std::string crashReporterMessage_;
    virtual void _unloadPreviouslyEnabledExtension(const KRTExtensionPtr&) {}
    // Told after the registry answered with at least one extension.
    virtual void _didDiscoverExtensions(bool) {}
    // The code-signing dictionary of an app extension, asked of the default profile's
    // controller: an empty one in the base, which checks no signature; a host that checks them
    // answers codeSigningDictionaryOnDiskForExtension.
    virtual std::optional<outside::Value::Dictionary> _computeCodeSigningDictionaryOnDiskForExtension(const KRTExtensionPtr&,
                                                                                                   bool /*attemptRetryOnFailure*/) {
        return outside::Value::Dictionary{};
    }
    // What a host whose extensions are signed answers from the two hooks above: the team
    // identifier in the code-signing dictionary, else the extension's or its containing app's
    // (none when neither has one); and the signature read from the installed manifest (none
    // for an unsigned extension).
    std::optional<std::string> signingTeamIdentifierForExtension(const outside::desktop::Extension& extension,
                                                                 const outside::Value::Dictionary* untrustedCodeSigningDictionary) const;
    static std::optional<outside::Value::Dictionary> codeSigningDictionaryOnDiskForExtension(const KRTExtensionPtr& extension);
    // The record this controller's profile server identifier names (none without one): the
    // profile of a host that keeps no other record of its profiles.
    std::optional<QNProfile> profileNamedByServerID() const;
    // Asked of the default profile's controller for a signed extension that is not on the
    // blocklist: the place to check the app that contains it. Nothing by default.
    virtual void _validateContainingAppOfExtensionIfNecessary(const KRTExtensionPtr&, bool /*attemptRetryOnFailure*/) {}
    // Told once a signed extension was loaded, with its code-signing dictionary: the place to
    // check the running extension against it. Nothing by default.
    virtual void _connectToExtensionForValidation(const KRTExtensionPtr&, const outside::Value::Dictionary& /*untrustedCodeSigningDictionary*/,
                                                  bool /*attemptRetryOnFailure*/) {}
    virtual bool _isExtensionBlockedByBlocklist(const KRTExtensionPtr& extension, const std::optional<std::string>& developerIdentifier);
    // Whether the administrator's policy names the extension: what a host that blocks by policy
    // answers from its blocklist hook.
    bool isBlockedByManagedPolicy(const KRTExtensionPtr& extension, const std::optional<std::string>& developerIdentifier) const;
    // Whether the default profile publishes to other devices the state of an extension whose
    // containing app has no store item identifier. No developer is trusted by default.
    virtual bool _isTrustedDeveloperForExtensionStateSyncForExtension(const KRTExtensionPtr&) { return false; }
    // The names and versions the controller shows for an extension (none in the base).
    virtual std::optional<std::string> _displayNameForExtension(const KRTExtensionPtr&) { return std::nullopt; }
    virtual std::optional<std::string> _displayShortNameForExtension(const KRTExtensionPtr&) { return std::nullopt; }
    virtual std::optional<std::string> _displayVersionForExtension(const KRTExtensionPtr&) { return std::nullopt; }
    virtual std::optional<std::string> _versionNumberForExtension(const KRTExtensionPtr&) { return std::nullopt; }
    virtual void _grantRequestedPermissionsIfNecessaryForExtension(const std::shared_ptr<KRTLumoraExtension>&) {}
    virtual void _deleteStorageForExtensionWithComposedIdentifier(const std::string&) {}
    virtual void _updateExtensionNewTabPageIfNecessary() {}
    // An extension was turned on or off, or the discovered list loaded: the subclass tells
    // whoever shows content blockers. Nothing by default.
    virtual void _notifyObserversContentBlockerListDidChange() {}
    // Run by the start-up load once the stored state is read; nothing by default.
    virtual void disableUnsignedExtensionsIfNecessary() {}
    virtual void _grantExtraDiscoveredExtensionsPermissionsForTesting(const KRTExtensionPtr&) {}
    virtual void _updateManagedWebsiteAccessForAllExtensions() {}
    virtual void _updateManagedPrivateBrowsingStateForAllExtensions() {}
    // Asked for an extension without a stored choice: whether it turns on by itself (storing
    // that choice when it does).
    virtual bool _extensionShouldBeAutomaticallyEnabled(const KRTExtensionPtr&) { return false; }
    // Asked of an extension that cannot load, once stored extensions load: one stored as on
    // because it ran in another browser version may be turned off here.
    virtual void _updateExtensionStateIfThisVersionOfLumoraIsNotSupported(const KRTExtensionPtr&) {}
    virtual outside::Value::Dictionary _updatedExtensionStateForCurrentPermissions(const KRTExtensionPtr& extension,
                                                                                   const outside::Value::Dictionary& previous);
    virtual bool _shouldDisableExtensionIfAdditionalPermissionsAreRequired(const KRTExtensionPtr&, const outside::Value::Dictionary&) {
        return true;
    }
    virtual void _showPromptForExtensionDisabledBecauseItHasRequestedAdditionalPermissions(const std::string& /*displayName*/,
                                                                                          const std::string& /*extensionIdentifier*/) {}
    void ensureStateLoaded();
    // The extension defaults: those of the skip-loading flag outside a web app. The process's
    // standard defaults; a host that keeps its settings elsewhere answers those.
    virtual std::shared_ptr<outside::Defaults> _extensionDefaults() const;
    // Extensions a list load found installed for the first time and left off (the host may
    // offer to turn them on). Nothing by default.
    virtual void _showNewExtensionBannerIfNecessaryForExtensions(const std::vector<KRTExtensionPtr>&) {}
    // Once a list load is done: the default profile's skip-loading flag is set the first time.
    virtual void _finishedLoadingExtensions();
    // The stored state changed in a way other devices see: the process's cloud extension state
    // manager, when it exists, publishes it.
    virtual void _localExtensionStateDidChange();
    // The data object of this controller that a notification names by its address; null when
    // the sender belongs to another controller.
    std::shared_ptr<KRTLumoraExtension> extensionDataForNotificationObject(const void* object);

    // Asked of every extension that passed the signature checks, as it loads: the place for a
    // subclass to name, in composedIdentifiersOfReplacedExtensions_, the extensions this one
    // makes obsolete. Nothing by default.
    virtual void _replaceExtensionsObsoletedByExtension(const KRTExtensionPtr&, const std::optional<std::string>& /*developerIdentifier*/) {}

    // A constructor sees only the class being built, so a host's subclass is named once the
    // object is whole: the queue made at construction is made again under the controller's own
    // class name (nothing has run on it yet).
    void _nameAppBundleValidationQueueAfterOwnClass();

    std::string profileServerID_;
    // Whether unsigned extensions may load, for the host's subclass to keep and answer from
    // allowUnsignedExtensions (the base never reads it).
    bool _allowUnsignedExtensions = false;
    std::shared_ptr<outside::webengine::UserContentController> userContentController_;
    bool forceExtensionLoadingAfterDiscovery_ = false;
    // Bundle identifiers of unpacked extensions loaded for this run, and those extensions,
    // which every discovery result keeps listed (the subclass fills both).
    std::set<std::string> temporaryExtensionIdentifiers_;
    std::vector<KRTExtensionPtr> unpacked_;
    // Extensions a newer one replaces (filled by the subclass): still validated as they load,
    // but neither managed, found, nor announced as added.
    std::set<std::string> composedIdentifiersOfReplacedExtensions_;
    std::vector<std::string> composedIdentifiersOfExtensionsWithAutomaticallyGrantedPermissions_;

private:
    static KRTExtensionPtr folderExtension(const std::filesystem::path& folder, std::string identifier, std::string name, std::string_view kind);
    void notifyObservers();
    void observeGlobalChanges();
    // verifyExtensionResourceAtExtensionURL's look-ups and check, on the main queue.
    void _verifyExtensionResourceOnMainQueue(const outside::URL& extensionURL, const outside::URL& fileURL);
    // The dynamic class's name.
    std::string className() const;
    void _makeAppBundleValidationQueue(std::string_view className);
    // The profile and its enabled extensions in diagnostics reports, registered at construction.
    void _registerDiagnosticState();
    void _unregisterDiagnosticState();
    void _deleteStateForRemovedExtensionsAfterDelay(double seconds);
    // The pass a second after a removal (one pass for a burst of removals), and the one the
    // pending timer runs.
    void _deleteStateForRemovedExtensionsSoon();
    void _deleteStateForRemovedExtensionsTimerFired();

    std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer> analyticsEventCoalescer_;
    outside::dispatch::QueuePtr _appBundleValidationQueue;
    std::weak_ptr<KRTExtensionsControllerDelegate> delegate_;
    std::vector<outside::Subscription> globalObservations_;
    std::shared_ptr<KRTDiagnosticStateCollector> diagnosticStateCollector_;
    // What the diagnostics provider reaches the controller through; the destructor cuts it.
    struct DiagnosticsReach;
    std::shared_ptr<DiagnosticsReach> diagnosticsReach_;
    bool extensionsEnabled_ = false;
    bool loadEnabledExtensionsWasCalled_ = false;
    bool loadingDiscoveredExtensions_ = false;
    void _beginExtensionDiscovery();
    void _endExtensionDiscovery();
    void _populateAllExtensionsIfNecessaryUsingExtensionsControllerForDefaultProfile();
    std::vector<KRTExtensionPtr> _extraExtensionsNotAlreadyDiscovered() const;
    // The registry session of discovery (0: none) and the registry it runs in.
    std::uint64_t discoveryToken_ = 0;
    std::shared_ptr<outside::desktop::ExtensionRegistry> discoveryRegistry_;
    bool hasDiscoveredExtensions_ = false;
    bool hasPopulatedAllFromDiscovery_ = false;
    bool loadingEnabledExtensionsAtStartup_ = false;
    std::map<outside::UUID, std::string> extensionIdentifierToBaseURIMap_;
    std::vector<std::weak_ptr<KRTExtensionsControllerObserver>> observers_;
    // The managed list: the last loaded list without blocked extensions.
    std::vector<KRTExtensionPtr> extensions_;
    std::vector<KRTExtensionPtr> allDiscovered_;
    std::set<KRTExtensionPtr> enabled_;
    std::set<KRTExtensionPtr> blocked_;
    // Extensions enabled through test_enableExtension.
    std::set<KRTExtensionPtr> testExtensions_;
    // Composed identifier → entry; absent until the file was read.
    std::optional<outside::Value::Dictionary> state_;
    // Base URI host (a UUID string) → the extension's unique identifier.
    std::map<std::string, outside::UUID> baseURIHostToExtensionIdentifier_;
    mutable std::mutex dataMutex_;
    // Guarded by dataMutex_: data objects by the extension's unique identifier.
    std::map<outside::UUID, std::shared_ptr<KRTLumoraExtension>> data_;
    // Guarded by dataMutex_: extensions whose data object could not be made, while they are
    // being turned off and blocked.
    std::set<outside::UUID> failedToInitialize_;
    // The pending deletion of removed extensions' state, one-shot; none when nothing is due.
    std::shared_ptr<outside::dispatch::Timer> deleteStateForRemovedExtensionsTimer_;
    // The latest load waiting for its extension's website data to move, by extension.
    std::map<KRTExtensionPtr, std::uint64_t> websiteDataMoves_;
    std::uint64_t lastWebsiteDataMove_ = 0;
    std::mutex packageParentsMutex_;
    // Guarded by packageParentsMutex_: while positive, a list load is running and the folders
    // opened for it are kept, by the path asked for.
    int packageParentsHeld_ = 0;
    std::map<std::filesystem::path, std::shared_ptr<const CanonicalFolder>> packageParents_;
};
