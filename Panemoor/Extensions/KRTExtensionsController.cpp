#include "Panemoor/Extensions/KRTExtensionsController.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <typeinfo>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/Velloway/TranslatedFileURL/ExtensionURLTranslator.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsAnalyticsEventCoalescer.h"
#include "Panemoor/Extensions/KRTExtensionsExporter.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

using outside::Error;
using outside::Status;
using outside::Value;
namespace extlog = outside::log;

namespace {

constexpr std::string_view kUnpackedExtensionAttribute = KRTVimbleExtension::kUnpackedPlatformExtensionAttribute;
constexpr std::string_view kVimbleExtensionAttribute = KRTVimbleExtension::kPlatformExtensionAttribute;
constexpr std::size_t kMaximumExtensionsStateBytes = 16 << 20;

outside::Date extensionsControllerNow() { return outside::dispatch::wallNow(); }

// The entries of the state file at `path`: none when it is there but does not parse, no entry
// when it is missing.
std::optional<Value::Dictionary> readExtensionsStateFile(const std::filesystem::path& path) {
    Value::Dictionary entries;
    auto bytes = outside::readFile(path, kMaximumExtensionsStateBytes);
    if (!bytes) return entries;
    auto parsed = outside::plist::decode(*bytes);
    if (!parsed || !parsed->asDictionary()) return std::nullopt;
    for (const auto& [key, entry] : *parsed->asDictionary())
        if (entry.asDictionary()) entries.emplace(key, entry);
    return entries;
}

// The identifiers of a list of extensions, as the logs name them.
std::string identifierList(const std::vector<KRTExtensionPtr>& extensions) {
    std::string names;
    for (const auto& extension : extensions) names += (names.empty() ? "" : ", ") + extension->identifier();
    return names;
}

}  // namespace

const extlog::Handle& lumora_extensionsLog() {
    static const extlog::Handle handle("com.zantic.Marrowin", "Extensions");
    return handle;
}

const extlog::Handle& lumora_webExtensionsLog() {
    static const extlog::Handle handle("com.zantic.Marrowin", "WebExtensions");
    return handle;
}

const extlog::Handle& lumora_managedExtensionsLog() {
    static const extlog::Handle handle("com.zantic.Marrowin", "ManagedExtensions");
    return handle;
}

KRTExtensionsController::KRTExtensionsController() : analyticsEventCoalescer_(KRTExtensionsAnalyticsEventCoalescer::make()) {
    observeGlobalChanges();
    // A constructor sees only this class; a subclass's controller is named again once whole
    // (_nameAppBundleValidationQueueAfterOwnClass).
    _makeAppBundleValidationQueue("KRTExtensionsController");
    _registerDiagnosticState();
}

KRTExtensionsController::KRTExtensionsController(std::string profileServerID,
                                                 std::shared_ptr<outside::webengine::UserContentController> userContentController)
    : KRTExtensionsController() {
    profileServerID_ = std::move(profileServerID);
    userContentController_ = std::move(userContentController);
}

KRTExtensionsController::KRTExtensionsController(std::string profileServerID,
                                                 std::shared_ptr<outside::webengine::UserContentController> userContentController,
                                                 bool forceExtensionLoadingAfterDiscovery)
    : KRTExtensionsController(std::move(profileServerID), std::move(userContentController)) {
    forceExtensionLoadingAfterDiscovery_ = forceExtensionLoadingAfterDiscovery;
}

void KRTExtensionsController::_makeAppBundleValidationQueue(std::string_view className) {
    char address[2 + 2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    _appBundleValidationQueue =
        outside::dispatch::Queue::makeSerial("com.zantic.Lumora.KRTExtensionsController." + std::string(className) + "." + address + "._appBundleValidationQueue");
}

void KRTExtensionsController::_nameAppBundleValidationQueueAfterOwnClass() { _makeAppBundleValidationQueue(className()); }

KRTExtensionsController::~KRTExtensionsController() {
    _unregisterDiagnosticState();
    _endExtensionDiscovery();
}

KRTManagedExtensionsController& KRTExtensionsController::managedExtensionsController() const {
    return *KRTManagedExtensionsController::sharedController();
}

void KRTExtensionsController::addObserver(std::shared_ptr<KRTExtensionsControllerObserver> observer) {
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(observer);
    // The first observer starts discovery (only the default profile's controller discovers).
    if (observers_.size() == 1) _beginExtensionDiscovery();
    observer->extensionsControllerExtensionListDidChange(*this);
}

void KRTExtensionsController::removeObserver(const std::shared_ptr<KRTExtensionsControllerObserver>& observer) {
    std::erase_if(observers_, [&](const auto& weak) { return weak.expired() || weak.lock() == observer; });
    // Nobody looks at the list any more: the registry is no longer asked.
    if (observers_.empty() && _supportsExtensionDiscovery()) _endExtensionDiscovery();
}

void KRTExtensionsController::notifyObservers() {
    auto snapshot = observers_;
    for (const auto& weak : snapshot)
        if (auto observer = weak.lock()) observer->extensionsControllerExtensionListDidChange(*this);
}

// MARK: Discovery and loading

std::shared_ptr<KRTExtensionsController> KRTExtensionsController::_extensionsControllerForDefaultProfile() {
    for (const auto& controller : allProfileExtensionsControllers())
        if (controller && controller->profileServerID() == kDefaultProfileServerID) return controller;
    // A mended fault: with the base's list (none), or a host's that leaves it out, the default
    // profile's controller would know no default profile's controller, and so check no
    // signature and verify no served file. It is the default profile's controller all the same.
    // (None while the controller is going: the verifier may ask from another thread then.)
    if (profileServerID_ == kDefaultProfileServerID) return weak_from_this().lock();
    return nullptr;
}

bool KRTExtensionsController::_supportsExtensionDiscovery() const {
    if (profileServerID_ == kDefaultProfileServerID) return true;
    // A mended fault: a process runs the controllers of its own profiles only (lumora-browser
    // runs one profile per process), so another profile's controller with no default profile's
    // controller beside it to take the list from would never list any extension. It asks the
    // registry itself; with the default profile's controller present only that one asks.
    return !const_cast<KRTExtensionsController*>(this)->_extensionsControllerForDefaultProfile();
}

void KRTExtensionsController::findExtensions() {
    if (!extensionsEnabled_) return;
    if (_supportsExtensionDiscovery()) _beginExtensionDiscovery();
    else _populateAllExtensionsIfNecessaryUsingExtensionsControllerForDefaultProfile();
}

void KRTExtensionsController::_beginExtensionDiscovery() {
    if (discoveryToken_ || !_supportsExtensionDiscovery()) return;
    discoveryRegistry_ = outside::desktop::ExtensionRegistry::shared();
    // The desktop system, the handheld one and handheld apps rebuilt for the desktop.
    const Value::Dictionary query{{std::string(outside::desktop::ExtensionRegistry::kExtensionPointKey), Value(std::string(_extensionPointIdentifier()))},
                                  {std::string(outside::desktop::ExtensionRegistry::kPlatformsKey),
                                   Value(Value::Array{Value(std::int64_t(1)), Value(std::int64_t(2)), Value(std::int64_t(6))})}};
    // The session answers at once and again at every change, on the registry's queue.
    discoveryToken_ = discoveryRegistry_->beginMatchingExtensions(
        query, [weak = weak_from_this()](std::vector<KRTExtensionPtr> found, std::optional<Error> error) {
            if (error) lumora_extensionsLog().error("Extension discovery failed: {}", {extlog::Pub(error->localizedDescription())});
            outside::dispatch::Queue::main()->async([weak, found = std::move(found)]() mutable {
                if (auto self = weak.lock(); self && self->discoveryToken_) self->_extensionDiscoveryHasNewResults(std::move(found));
            });
        });
}

void KRTExtensionsController::_endExtensionDiscovery() {
    if (!discoveryToken_) return;
    discoveryRegistry_->endMatchingExtensions(discoveryToken_);
    discoveryToken_ = 0;
    discoveryRegistry_.reset();
}

void KRTExtensionsController::_extensionDiscoveryHasNewResults(std::vector<KRTExtensionPtr> found) {
    lumora_extensionsLog().info("Discovered these extensions: {}", {extlog::Priv(identifierList(found))});
    // One answer of the registry feeds every profile. A mended fault: the controller that asked
    // is fed too when the list leaves it out (the base's list is empty), or the answer would
    // reach no controller and no extension would be listed.
    auto controllers = allProfileExtensionsControllers();
    if (std::find(controllers.begin(), controllers.end(), shared_from_this()) == controllers.end()) controllers.push_back(shared_from_this());
    for (const auto& controller : controllers)
        if (controller) controller->_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions(found);
    if (!found.empty()) _didDiscoverExtensions(true);
}

void KRTExtensionsController::_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions(const std::vector<KRTExtensionPtr>& found) {
    // A test put its own extension first: discovery does not replace the list under it.
    if (!allDiscovered_.empty() && testExtensions_.count(allDiscovered_.front())) return;
    hasDiscoveredExtensions_ = true;
    allDiscovered_ = found;
    if (!unpacked_.empty()) {
        lumora_extensionsLog().info("Discovered these unpacked extensions: {}", {extlog::Priv(identifierList(unpacked_))});
        for (const auto& unpacked : unpacked_)
            if (std::find(allDiscovered_.begin(), allDiscovered_.end(), unpacked) == allDiscovered_.end()) allDiscovered_.push_back(unpacked);
    }
    for (auto& extra : _extraExtensionsNotAlreadyDiscovered()) allDiscovered_.push_back(std::move(extra));
    hasPopulatedAllFromDiscovery_ = true;
    if (loadEnabledExtensionsWasCalled_ || forceExtensionLoadingAfterDiscovery_) loadSuitableDiscoveredExtensions();
}

void KRTExtensionsController::_populateAllExtensionsIfNecessaryUsingExtensionsControllerForDefaultProfile() {
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->hasPopulatedAllFromDiscovery_) return;
        auto primary = self->_extensionsControllerForDefaultProfile();
        if (primary && primary != self && primary->hasPopulatedAllFromDiscovery_)
            self->_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions(primary->allDiscoveredExtensions());
    });
}

std::vector<KRTExtensionPtr> KRTExtensionsController::_extraExtensionsNotAlreadyDiscovered() const {
    auto extras = const_cast<KRTExtensionsController*>(this)->extraDiscoveredExtensions();
    if (extras.empty()) return {};
    lumora_extensionsLog().info("Discovered these extra extensions: {}", {extlog::Priv(identifierList(extras))});
    std::erase_if(extras, [&](const KRTExtensionPtr& extra) {
        const auto plugin = pluginIdentifierForExtension(*extra);
        return std::any_of(allDiscovered_.begin(), allDiscovered_.end(), [&](const KRTExtensionPtr& e) { return pluginIdentifierForExtension(*e) == plugin; });
    });
    return extras;
}

void KRTExtensionsController::loadExtraDiscoveredExtensions() {
    auto browserDefaults = lumora_browserDefaults();
    const bool automation = KRTFeatureAvailability::shouldShowInternalUI() && browserDefaults &&
                            browserDefaults->boolForKey("EnableExtraDiscoveredExtensionsForAutomationTesting");
    for (const auto& extension : _extraExtensionsNotAlreadyDiscovered()) {
        loadExtension(extension);
        if (!automation) continue;
        setExtensionIsEnabled(extension, true);
        _grantExtraDiscoveredExtensionsPermissionsForTesting(extension);
    }
}

// An extension that is a folder of the browser's own (unpacked by the user, or generated),
// marked with `kind`.
KRTExtensionPtr KRTExtensionsController::folderExtension(const std::filesystem::path& folder, std::string identifier, std::string name,
                                                         std::string_view kind) {
    return outside::desktop::Extension::webExtensionFolder(folder, std::move(identifier), std::move(name), kind);
}

// An unpacked extension is known by its folder, as a staged generated extension tried from its
// folder is: the record makes both alike.
KRTExtensionPtr KRTExtensionsController::unpackedExtensionAtURL(const std::filesystem::path& folder) {
    return KRTVimbleExtension::unpackedPlatformExtension(folder);
}

bool KRTExtensionsController::isUnpackedExtension(const outside::desktop::Extension& extension) {
    return extension.record().boolAttribute(kUnpackedExtensionAttribute);
}

KRTExtensionPtr KRTExtensionsController::vimbleExtensionAtURL(const std::filesystem::path& folder, std::string identifier, std::string name) {
    return folderExtension(folder, std::move(identifier), std::move(name), kVimbleExtensionAttribute);
}

bool KRTExtensionsController::isVimbleExtension(const outside::desktop::Extension& extension) {
    return extension.record().boolAttribute(kVimbleExtensionAttribute);
}

std::optional<std::string> KRTExtensionsController::containingAppTolvanID(const outside::desktop::Extension& extension) {
    return extension.containingApp() ? extension.containingApp()->storeItemIdentifier : std::nullopt;
}

std::optional<std::string> KRTExtensionsController::containingAppDeveloperName(const outside::desktop::Extension& extension) {
    return extension.containingApp() ? extension.containingApp()->developerName : std::nullopt;
}

bool KRTExtensionsController::isContainingAppPreReleaseBuild(const outside::desktop::Extension& extension) {
    return extension.containingApp() && extension.containingApp()->isPreReleaseBuild;
}

std::optional<std::string> KRTExtensionsController::kelvoOSExtensionBundleIdentifier(const outside::desktop::Extension& extension) {
    return extension.record().kelvoOSBundleIdentifier;
}

std::optional<std::string> KRTExtensionsController::kelvoOSAppBundleIdentifier(const outside::desktop::Extension& extension) {
    return extension.containingApp() ? extension.containingApp()->kelvoOSBundleIdentifier : std::nullopt;
}

std::vector<KRTExtensionPtr> KRTExtensionsController::extensionsWithTolvanID(std::string_view tolvanID) const {
    std::vector<KRTExtensionPtr> found;
    for (const auto& extension : allDiscovered_)
        if (containingAppTolvanID(*extension) == tolvanID) found.push_back(extension);
    return found;
}

void KRTExtensionsController::_vimbleExtensionsDidUpdateWithAddedExtensions(const std::vector<KRTExtensionPtr>& added,
                                                                           const std::vector<KRTExtensionPtr>& updated,
                                                                           const std::vector<KRTExtensionPtr>& deleted) {
    for (const auto& extension : deleted)
        if (extension) removeExtension(extension, false);
    for (const auto* list : {&updated, &added})
        for (const auto& extension : *list) {
            if (!extension) continue;
            // A mended fault: a reload replaces a managed record of the same plug-in, but one
            // that is only discovered (not loaded yet in this profile) would stay listed beside
            // the fresh record, and the next list load would manage the extension twice. So a
            // listed copy that is not managed is dropped here first.
            const auto plugin = pluginIdentifierForExtension(*extension);
            auto samePlugin = [&](const KRTExtensionPtr& e) { return pluginIdentifierForExtension(*e) == plugin; };
            if (std::none_of(extensions_.begin(), extensions_.end(), samePlugin)) std::erase_if(allDiscovered_, samePlugin);
            reloadExtension(extension);
        }
}

bool KRTExtensionsController::loadExtension(KRTExtensionPtr extension) {
    lumora_webExtensionsLog().info("Loading extension {}", {extlog::Priv(extension->identifier())});
    // A mended fault: appended without a check, an extension loaded again while it is still
    // discovered (a packed one reloaded: its removal leaves it in the discovered list) would be
    // listed twice, in the discovered list and in the managed one.
    if (std::find(allDiscovered_.begin(), allDiscovered_.end(), extension) == allDiscovered_.end()) allDiscovered_.push_back(std::move(extension));
    _loadExtensions(allDiscovered_);
    return true;
}

std::shared_ptr<outside::Defaults> KRTExtensionsController::_extensionDefaults() const {
    return outside::Defaults::standard();
}

namespace {
// Where the skip-loading flag lives: a web app keeps it in its template application's defaults.
std::shared_ptr<outside::Defaults> skipLoadingDefaults(std::shared_ptr<outside::Defaults> extensionDefaults) {
    return lumora_isWebAppProxy() ? lumora_templateApplicationDefaults() : std::move(extensionDefaults);
}
}  // namespace

bool KRTExtensionsController::_skipLoadingEnabledExtensionsAtLaunch() const {
    const auto key = _skipLoadingEnabledExtensionsAtLaunchPreferenceKey();
    auto defaults = key ? skipLoadingDefaults(_extensionDefaults()) : nullptr;
    return defaults && defaults->boolForKey(*key);
}

bool KRTExtensionsController::_shouldSetSkipLoadingEnabledExtensionsAtLaunch() const {
    const auto key = _skipLoadingEnabledExtensionsAtLaunchPreferenceKey();
    auto defaults = key ? skipLoadingDefaults(_extensionDefaults()) : nullptr;
    return defaults && !defaults->objectForKey(*key);
}

void KRTExtensionsController::set_skipLoadingEnabledExtensionsAtLaunch(bool skip) {
    const auto key = _skipLoadingEnabledExtensionsAtLaunchPreferenceKey();
    auto defaults = key ? skipLoadingDefaults(_extensionDefaults()) : nullptr;
    if (!defaults) return;
    // The same value is not written again.
    if (const Value value(skip); defaults->objectForKey(*key) != value) defaults->setObject(value, *key);
}

void KRTExtensionsController::_finishedLoadingExtensions() {
    if (profileServerID_ != kDefaultProfileServerID || !_shouldSetSkipLoadingEnabledExtensionsAtLaunch()) return;
    const bool skip = !hasAnyEnabledExtensionsInStorage();
    lumora_extensionsLog().info("Setting SkipLoadingEnabledExtensionsAtLaunch key to {}", {extlog::Pub(skip ? "YES" : "NO")});
    set_skipLoadingEnabledExtensionsAtLaunch(skip);
}

KRTExtensionPtr KRTExtensionsController::reloadExtension(KRTExtensionPtr extension) {
    const auto plugin = pluginIdentifierForExtension(*extension);
    auto managed = std::find_if(extensions_.begin(), extensions_.end(), [&](const KRTExtensionPtr& e) { return pluginIdentifierForExtension(*e) == plugin; });
    if (managed != extensions_.end()) {
        const auto current = *managed;
        lumora_extensionsLog().info("Reloading extension with identifier: {}", {extlog::Priv(current->identifier())});
        removeExtension(current);
        // A mended fault: only a folder of the browser's own (an unpacked or a generated
        // extension) is made again from its location and identifier. Remade as an unpacked
        // record, a packed (signed) extension would lose its signature check and be refused
        // unless unsigned extensions are allowed.
        if (current == extension && isUnpackedExtension(*extension)) {
            extension = unpackedExtensionAtURL(extension->bundleURL());
            if (!extension) return nullptr;
        } else if (current == extension && isVimbleExtension(*extension)) {
            extension = vimbleExtensionAtURL(extension->bundleURL(), extension->identifier(), extension->localizedName());
        }
    }
    // A mended fault: the removal forgot the folder's identifier, which keeps a folder loaded
    // once per run, and the folder's record, which every discovery result keeps listed; without
    // them back, loading the same folder again would list it twice, and the next discovery
    // result would drop the reloaded folder.
    if (isUnpackedExtension(*extension)) {
        temporaryExtensionIdentifiers_.insert(extension->identifier());
        if (std::find(unpacked_.begin(), unpacked_.end(), extension) == unpacked_.end()) unpacked_.push_back(extension);
    }
    loadExtension(extension);
    notifyObservers();
    return extension;
}

void KRTExtensionsController::loadEnabledExtensions() {
    if (!extensionsEnabled_ || loadEnabledExtensionsWasCalled_) return;
    loadEnabledExtensionsWasCalled_ = true;
    // Nothing stored is on: the state file need not be read before discovery answers.
    if (profileServerID_ == kDefaultProfileServerID && _skipLoadingEnabledExtensionsAtLaunch()) {
        lumora_extensionsLog().info("Skipping loading enabled extensions at launch because there aren't any");
        return;
    }
    state_.reset();
    ensureStateLoaded();
    // Without a state file there is nothing to load yet (the state in memory is empty).
    std::error_code missing;
    if (!std::filesystem::exists(_urlForExtensionSettings(), missing)) return;
    disableUnsignedExtensionsIfNecessary();
    std::vector<KRTExtensionPtr> load;
    std::vector<std::string> removed;
    // Each stored entry is looked up by its bundle identifier, so an entry whose developer part
    // differs from the installed copy's is not taken for a removed extension.
    for (const auto& [composed, entry] : *state_) {
        if (auto found = _extensionFromComposedIdentifier(composed)) load.push_back(found);
        else removed.push_back(composed);
    }
    for (const auto& composed : removed) {
        lumora_extensionsLog().info("Extension with composed identifier {} was removed", {extlog::Priv(composed)});
        _updateExtensionStateAfterExtensionWasRemovedWithComposedIdentifier(composed);
    }
    _deleteStateForRemovedExtensionsAfterDelay(1);
    // Also with nothing to load: the load's end records whether the next start may skip it.
    loadingEnabledExtensionsAtStartup_ = true;
    _loadExtensions(load);
    loadingEnabledExtensionsAtStartup_ = false;
}

void KRTExtensionsController::loadSuitableDiscoveredExtensions() {
    if (!extensionsEnabled_ || loadingDiscoveredExtensions_) return;
    // A call while a load runs (or waits for the state file) is dropped, not queued.
    loadingDiscoveredExtensions_ = true;
    auto load = [](KRTExtensionsController& self) {
        self._loadExtensions(self.allDiscovered_);
        self.notifyObservers();
        self._notifyObserversContentBlockerListDidChange();
        self.loadingDiscoveredExtensions_ = false;
    };
    if (state_) return load(*this);
    // The state file is read off the main queue; what another read installed meanwhile wins. A
    // file that does not parse is left to the load, which sets it aside.
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)->async([weak = weak_from_this(), path = _urlForExtensionSettings(), load] {
        auto read = readExtensionsStateFile(path);
        outside::dispatch::Queue::main()->async([weak, read = std::move(read), load]() mutable {
            auto self = weak.lock();
            if (!self) return;
            if (!self->state_ && read) self->state_ = std::move(*read);
            load(*self);
        });
    });
}

void KRTExtensionsController::_loadExtensions(const std::vector<KRTExtensionPtr>& requested, bool skipEqualityCheck) {
    if (!skipEqualityCheck && requested == extensions_) {
        _finishedLoadingExtensions();
        return;
    }
    // A copy: the pass may change the list it was handed (a blocked unpacked extension leaves
    // the discovered list).
    const std::vector<KRTExtensionPtr> list = requested;
    lumora_extensionsLog().info("Loading extensions in class {}: {} ", {extlog::Pub(className()), extlog::Priv(identifierList(list))});
    ensureStateLoaded();
    // The folders holding the packages are opened once for the load, and closed after it.
    {
        std::lock_guard lock(packageParentsMutex_);
        ++packageParentsHeld_;
    }
    struct ReleaseFoldersAtEnd {
        KRTExtensionsController& controller;
        ~ReleaseFoldersAtEnd() {
            std::lock_guard lock(controller.packageParentsMutex_);
            if (--controller.packageParentsHeld_ == 0) controller.packageParents_.clear();
        }
    } releaseFoldersAtEnd{*this};
    // The blocked set starts again with the replaced extensions of the list.
    blocked_.clear();
    auto isReplaced = [&](const KRTExtensionPtr& extension) {
        return !composedIdentifiersOfReplacedExtensions_.empty() &&
               composedIdentifiersOfReplacedExtensions_.count(composedIdentifierForExtensionStateForExtension(*extension));
    };
    for (const auto& extension : list)
        if (isReplaced(extension)) blocked_.insert(extension);
    std::vector<KRTExtensionPtr> removed, added;
    for (const auto& extension : extensions_) {
        if (std::find(list.begin(), list.end(), extension) != list.end()) continue;
        lumora_extensionsLog().info("Extension with identifier {} was removed", {extlog::Pub(extension->identifier())});
        unloadExtensionIfNecessary(extension);
        _updateExtensionStateAfterExtensionWasRemovedWithComposedIdentifier(composedIdentifierForExtensionStateForExtension(*extension));
        removed.push_back(extension);
    }
    std::vector<KRTExtensionPtr> newlyInstalled;
    for (const auto& extension : list) {
        if (std::find(extensions_.begin(), extensions_.end(), extension) == extensions_.end()) added.push_back(extension);
        lumora_extensionsLog().info("Extension with identifier {} was added", {extlog::Pub(extension->identifier())});
        bool isNew = false;
        _validateAndLoadExtensionIfNecessary(extension, true, &isNew);
        if (isNew) newlyInstalled.push_back(extension);
    }
    extensions_.clear();
    for (const auto& extension : list)
        if (!blocked_.count(extension) && !isReplaced(extension) && std::find(extensions_.begin(), extensions_.end(), extension) == extensions_.end())
            extensions_.push_back(extension);
    if (!hasDiscoveredExtensions_) {
        hasDiscoveredExtensions_ = true;
        if (allDiscovered_.empty()) allDiscovered_ = extensions_;
    }
    for (const auto& extension : added) {
        if (blocked_.count(extension) || isReplaced(extension)) continue;
        _updateExtensionStateAfterExtensionWasAddedWithComposedIdentifier(composedIdentifierForExtensionStateForExtension(*extension));
        notifyExtensionWasAdded(extension);
    }
    if (!added.empty()) _updateExtensionNewTabPageIfNecessary();
    for (const auto& extension : removed)
        outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionWasRemovedNotification), extension.get());
    _showNewExtensionBannerIfNecessaryForExtensions(newlyInstalled);
    _finishedLoadingExtensions();
}

void KRTExtensionsController::_validateAndLoadExtensionIfNecessary(const KRTExtensionPtr& extension, bool attemptRetryOnFailure,
                                                                   bool* newlyInstalled) {
    if (enabled_.count(extension)) return;
    lumora_extensionsLog().info("Loading extension with identifier: {}", {extlog::Priv(extension->identifier())});
    auto data = extensionDataForExtension(extension);
    if (!data) {
        lumora_extensionsLog().info("Failed to load data for extension with identifier {}", {extlog::Pub(extension->identifier())});
        // The lookup turned it off and blocked it already when the data could not be made.
        if (!blocked_.count(extension)) _disableAndBlockExtension(extension);
        return;
    }
    // The code-signing dictionary: none for an extension that may not load unsigned or is on
    // the blocklist. A generated extension is the browser's own and has nothing to check.
    const bool unpacked = isUnpackedExtension(*extension);
    std::optional<Value::Dictionary> codeSigning;
    if (isVimbleExtension(*extension)) {
        codeSigning = Value::Dictionary{};
    } else if (unpacked) {
        // The administrator's blocklist names extensions by bundle identifier: an unpacked
        // copy of a blocked extension is held to it too, or loading a folder would get past it.
        // One met while unsigned ones may not load is refused like an unsigned extension.
        if (allowUnsignedExtensions() && !_isExtensionBlockedByBlocklist(extension, std::nullopt)) codeSigning = Value::Dictionary{};
    } else {
        auto defaultController = _extensionsControllerForDefaultProfile();
        auto& signer = defaultController ? *defaultController : *this;
        codeSigning = signer._computeCodeSigningDictionaryOnDiskForExtension(extension, attemptRetryOnFailure);
        if (codeSigning) {
            // A blocklisted extension is skipped like one without a signature: still listed,
            // its stored state untouched, tried again by the next load (so lifting the block
            // needs no restart).
            if (_isExtensionBlockedByBlocklist(extension, _developerIdentifierForExtension(*extension, &*codeSigning))) {
                codeSigning.reset();
            } else {
                signer._validateContainingAppOfExtensionIfNecessary(extension, attemptRetryOnFailure);
            }
        }
    }
    if (!codeSigning) {
        lumora_extensionsLog().error("Extension with identifier {} does not have a code signature", {extlog::Pub(extension->identifier())});
        return;
    }
    const auto developer = _developerIdentifierForExtension(*extension);
    _replaceExtensionsObsoletedByExtension(extension, developer);
    if (!_extensionStateEntryForExtension(*extension)) {
        lumora_extensionsLog().info("Extension with identifier {} was installed", {extlog::Pub(extension->identifier())});
        if (newlyInstalled) *newlyInstalled = true;
    }
    if (!loadEnabledExtensionsWasCalled_) return;
    _updateExtensionStateIfThisVersionOfLumoraIsNotSupported(extension);
    _updateExtensionStateIfPermissionsIncreased(extension);
    _updateExtensionStateWithPrivacyPreservingProfileIdentifierIfNeeded(extension);
    if (!_extensionShouldBeEnabled(extension)) return;
    enabled_.insert(extension);
    _grantRequestedPermissionsIfNecessaryForExtension(data);
    // The resources: the extension bundle's, or a web extension data object's own folder.
    const auto webData = std::dynamic_pointer_cast<KRTWebExtensionData>(data);
    _addExtensionToBaseURIMap(extension, *data, webData ? webData->resourcesDirectoryURL() : std::filesystem::absolute(extension->bundleURL()));
    _loadEnabledExtensionOnceItsWebsiteDataMoved(
        extension, [weak = weak_from_this(), extension, codeSigning = std::move(*codeSigning), attemptRetryOnFailure] {
            auto self = weak.lock();
            if (!self) return;
            self->_loadEnabledExtension(extension);
            self->_updateExtensionsCrashReporterMessage();
            self->_connectToExtensionForValidation(extension, codeSigning, attemptRetryOnFailure);
        });
    if (newlyInstalled) *newlyInstalled = false;
}

void KRTExtensionsController::test_enableExtension(const KRTExtensionPtr& extension, const std::filesystem::path& resourceURL) {
    auto data = extensionDataForExtension(extension);
    if (!data) return;
    testExtensions_.insert(extension);
    enabled_.insert(extension);
    if (std::find(extensions_.begin(), extensions_.end(), extension) == extensions_.end()) extensions_.push_back(extension);
    allDiscovered_.push_back(extension);
    _addExtensionToBaseURIMap(extension, *data, resourceURL);
    _loadEnabledExtensionOnceItsWebsiteDataMoved(extension, [weak = weak_from_this(), extension] {
        auto self = weak.lock();
        if (!self) return;
        self->_loadEnabledExtension(extension);
        self->_updateExtensionsCrashReporterMessage();
    });
}

std::optional<outside::URL> KRTExtensionsController::_generateBaseURIForExtension(const KRTExtensionPtr& extension, const KRTLumoraExtension& data) {
    const auto host = data.baseURIHost().uuidString();
    baseURIHostToExtensionIdentifier_[host] = uniqueIdentifierForExtension(extension);
    return outside::URL::parse(std::string(extensionURLScheme()) + "://" + host + "/");
}

void KRTExtensionsController::_addExtensionToBaseURIMap(const KRTExtensionPtr& extension, KRTLumoraExtension& data,
                                                        const std::filesystem::path& resourceURL) {
    // The data object's base URI is the one the controller serves the extension under; it has
    // none until then. A scheme no URL can carry gives none.
    const auto base = _generateBaseURIForExtension(extension, data);
    if (!base) return;
    data.setLumoraExtensionBaseURI(base->absoluteString());
    // Every file the translator serves for the extension is checked against its signature.
    if (auto folder = outside::URL::fileURL(resourceURL, true))
        Velloway::ExtensionURLTranslator::shared().addExtension(*base, *folder, data.displayName().value_or(""), weak_from_this());
    extensionIdentifierToBaseURIMap_[uniqueIdentifierForExtension(extension)] = base->absoluteString();
}

namespace {
// How long an extension's load waits for its website data to move: an engine that never
// answers does not keep the extension from running. Past it the move's write keeps what the
// extension's pages write under the new origin (the store's rename keeps what the new origin
// holds and adds only what it holds nothing of), so no write of theirs is lost. What they write
// before the old data arrives wins over it under the same key: the risk the deadline leaves,
// rare (an engine that takes this long) and logged as an error when it is taken.
constexpr std::chrono::seconds kWebsiteDataMoveDeadline{10};
}  // namespace

void KRTExtensionsController::_loadEnabledExtensionOnceItsWebsiteDataMoved(const KRTExtensionPtr& extension, std::function<void()> load) {
    // A mended fault: the base URI an extension now runs under is recorded, and what its pages
    // kept under an earlier one moves with it. Nothing else calls the move, and an extension's
    // base URI host is new at each launch unless an earlier one was recorded, so without this
    // an extension's pages lost their local storage and databases at each launch.
    // A mended fault as well: the extension is loaded only once the move is done (or its
    // deadline passed). Loaded at once, its pages found their storage empty while the move ran,
    // and what they wrote then (their first-run values) stood in place of what moved.
    const auto move = ++lastWebsiteDataMove_;
    websiteDataMoves_[extension] = move;
    struct Pending {
        std::function<void()> load;
        std::shared_ptr<outside::dispatch::Timer> deadline;
    };
    auto pending = std::make_shared<Pending>();
    pending->load = std::move(load);
    auto finish = [weak = weak_from_this(), extension, move, pending] {
        if (!pending->load) return;
        auto run = std::move(pending->load);
        pending->load = nullptr;
        if (pending->deadline) pending->deadline->cancel();
        pending->deadline.reset();
        auto self = weak.lock();
        if (!self) return;
        const auto latest = self->websiteDataMoves_.find(extension);
        if (latest == self->websiteDataMoves_.end() || latest->second != move) return;
        self->websiteDataMoves_.erase(latest);
        if (self->enabled_.count(extension)) run();
    };
    moveLocalStorageForExtension(extension, finish);
    if (!pending->load) return;
    pending->deadline = outside::dispatch::Timer::make(
        outside::dispatch::Queue::main(), std::chrono::duration_cast<outside::dispatch::Duration>(kWebsiteDataMoveDeadline), false,
        [identifier = extension->identifier(), finish] {
            lumora_extensionsLog().error("Loading extension with identifier {} before its website data finished moving", {extlog::Pub(identifier)});
            finish();
        });
}

std::string KRTExtensionsController::className() const {
    // The class's own name as the source spells it, without the namespaces around it.
    const auto qualified = outside::runtime::classNameOf(*this);
    const auto last = qualified.rfind("::");
    return last == std::string::npos ? qualified : qualified.substr(last + 2);
}

std::string KRTExtensionsController::debugDescription() const {
    char address[2 + 2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + "; profile server ID = " + profileServerID_ + ">";
}

std::vector<KRTExtensionPtr> KRTExtensionsController::enabledExtensions() const { return {enabled_.begin(), enabled_.end()}; }

// MARK: Lookups

KRTExtensionPtr KRTExtensionsController::extensionForNotificationObject(const void* object) const {
    if (!object) return nullptr;
    for (const auto* list : {&extensions_, &allDiscovered_, &unpacked_})
        for (const auto& extension : *list)
            if (extension.get() == object) return extension;
    return nullptr;
}

KRTExtensionPtr KRTExtensionsController::extensionWithComposedIdentifier(std::string_view composedIdentifier) const {
    if (composedIdentifier.empty()) return nullptr;
    for (const auto& extension : allDiscovered_)
        if (!blocked_.count(extension) && composedIdentifierForExtensionStateForExtension(*extension) == composedIdentifier) return extension;
    return nullptr;
}

KRTExtensionPtr KRTExtensionsController::_extensionFromComposedIdentifier(std::string_view composedIdentifier) const {
    // Asked of the registry itself: at start-up the stored extensions load before discovery.
    auto registry = outside::desktop::ExtensionRegistry::shared();
    const auto bundleIdentifier = _bundleIdentifierFromComposedIdentifier(composedIdentifier);
    if (!bundleIdentifier) return nullptr;
    auto extension = registry->extensionWithIdentifier(*bundleIdentifier);
    if (!extension || extension->record().extensionPointIdentifier != _extensionPointIdentifier()) return nullptr;
    return extension;
}

KRTExtensionPtr KRTExtensionsController::extensionWithBundleIdentifier(std::string_view bundleIdentifier) const {
    for (const auto& extension : allDiscovered_)
        if (!blocked_.count(extension) && extension->identifier() == bundleIdentifier) return extension;
    return nullptr;
}

KRTExtensionPtr KRTExtensionsController::extensionWithUUID(const outside::UUID& uniqueIdentifier) const {
    for (const auto* list : {&allDiscovered_, &extensions_})
        for (const auto& extension : *list)
            if (!blocked_.count(extension) && uniqueIdentifierForExtension(extension) == uniqueIdentifier) return extension;
    return nullptr;
}

KRTExtensionPtr KRTExtensionsController::extensionWithBaseURIHost(std::string_view host) const {
    auto uuid = outside::UUID::fromString(host);
    if (!uuid) return nullptr;
    auto it = baseURIHostToExtensionIdentifier_.find(uuid->uuidString());
    return it == baseURIHostToExtensionIdentifier_.end() ? nullptr : extensionWithUUID(it->second);
}

// MARK: Identifiers

namespace {

// "<bundle identifier> (<developer identifier, or UNSIGNED>)", made in one allocation: every
// lookup of an extension's stored state makes one.
std::string composedIdentifier(std::string_view bundleIdentifier, const std::string* developerIdentifier) {
    const std::string_view developer = developerIdentifier ? std::string_view(*developerIdentifier) : std::string_view("UNSIGNED");
    std::string composed;
    composed.reserve(bundleIdentifier.size() + developer.size() + 3);
    composed.append(bundleIdentifier).append(" (").append(developer).append(")");
    return composed;
}

// The team identifier of the extension, else of its containing app; null when neither has one.
const std::string* developerIdentifierOf(const outside::desktop::Extension& extension) {
    const auto& team = extension.record().teamIdentifier;
    if (team && !team->empty()) return &*team;
    if (const auto& app = extension.containingApp(); app && app->teamIdentifier && !app->teamIdentifier->empty()) return &*app->teamIdentifier;
    return nullptr;
}

}  // namespace

outside::UUID KRTExtensionsController::uniqueIdentifierForExtension(const KRTExtensionPtr& extension) {
    static constexpr std::string_view kKey = "KRTExtensionsController.uniqueIdentifier";
    // One lock for the look and the attach, so two threads asking first get one identifier.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto attached = std::static_pointer_cast<outside::UUID>(extension->attachedObject(kKey))) return *attached;
    auto made = std::make_shared<outside::UUID>(outside::UUID::random());
    extension->attachObject(kKey, made);
    return *made;
}

std::string KRTExtensionsController::pluginIdentifierForExtension(const outside::desktop::Extension& extension) {
    // Each installed copy has a manifest (an unpacked one its folder) of its own; the extensions
    // one app's manifest lists differ by bundle identifier.
    return extension.bundleURL().string() + '\n' + extension.identifier();
}

std::string KRTExtensionsController::_composedIdentifierForStateOfExtensionWithBundleIdentifier(
    std::string_view bundleIdentifier, const std::optional<std::string>& developerIdentifier) {
    // A mended fault: the base answering none, as a class hook with nothing to say would, keys
    // every extension's stored state under one missing identifier in a controller of the base
    // itself, so one extension's entry would be read and overwritten as every other's. The base
    // answers the composed identifier the subclass uses (one form for both: the class operation
    // is a static member, which the language lets no subclass override).
    return composedIdentifier(bundleIdentifier, developerIdentifier ? &*developerIdentifier : nullptr);
}

std::optional<std::string> KRTExtensionsController::signingTeamIdentifierForExtension(const outside::desktop::Extension& extension,
                                                                                      const Value::Dictionary* untrustedCodeSigningDictionary) const {
    if (untrustedCodeSigningDictionary)
        if (auto team = untrustedCodeSigningDictionary->find(kCodeSigningTeamIdentifierKey); team != untrustedCodeSigningDictionary->end())
            if (auto text = team->second.asString()) return *text;
    const auto* developer = developerIdentifierOf(extension);
    return developer ? std::optional(*developer) : std::nullopt;
}

std::optional<Value::Dictionary> KRTExtensionsController::codeSigningDictionaryOnDiskForExtension(const KRTExtensionPtr& extension) {
    // The signature is read from the installed manifest, which does not change under a
    // running registry: asking again would read the same, so a retry changes nothing.
    auto code = outside::desktop::CodeSigning::staticCodeForBundle(extension->record());
    if (!code->isSigned()) return std::nullopt;
    return outside::desktop::CodeSigning::signingInformation(*code);
}

std::string KRTExtensionsController::composedIdentifierForExtensionStateForExtension(const outside::desktop::Extension& extension) const {
    return _composedIdentifierForStateOfExtensionWithBundleIdentifier(extension.identifier(), _developerIdentifierForExtension(extension));
}

KRTExtensionsController::CanonicalFolder KRTExtensionsController::openCanonicalFolder(const std::filesystem::path& path) {
    // The folder is opened first and its canonical path read from the open descriptor: one call
    // rather than a look at every step of the path.
    outside::OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        char buffer[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(folder.get());
        const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
        if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/')
            return {std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))), std::move(folder)};
    }
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return {ec ? std::filesystem::path() : canonical, outside::OwnedFd()};
}

std::shared_ptr<const KRTExtensionsController::CanonicalFolder> KRTExtensionsController::packageParentFolder(const std::filesystem::path& path) {
    std::lock_guard lock(packageParentsMutex_);
    if (packageParentsHeld_ == 0) return nullptr;
    auto& entry = packageParents_[path];
    if (!entry) {
        auto opened = openCanonicalFolder(path);
        entry = opened.folder ? std::make_shared<const CanonicalFolder>(std::move(opened)) : nullptr;
    }
    return entry;
}

namespace {
std::optional<outside::URL> lastSeenBaseURIInEntry(const Value::Dictionary& entry) {
    const auto it = entry.find(KRTExtensionStateLastSeenBaseURIKey);
    return it != entry.end() && it->second.asString() ? outside::URL::parse(*it->second.asString()) : std::nullopt;
}
}  // namespace

std::optional<outside::URL> KRTExtensionsController::lastSeenBaseURIForExtension(const outside::desktop::Extension& extension,
                                                                                  const outside::URL& currentBaseURI) {
    auto entry = _extensionStateForExtension(extension).value_or(Value::Dictionary{});
    auto previous = lastSeenBaseURIInEntry(entry);
    entry[std::string(KRTExtensionStateLastSeenBaseURIKey)] = currentBaseURI.absoluteString();
    _setExtensionState(std::move(entry), extension);
    return previous;
}

std::optional<std::string> KRTExtensionsController::_bundleIdentifierFromComposedIdentifier(std::string_view composedIdentifier) {
    // The developer part follows the first " (".
    const auto open = composedIdentifier.find(" (");
    if (open == std::string_view::npos) return std::nullopt;
    return std::string(composedIdentifier.substr(0, open));
}

std::optional<outside::URL> KRTExtensionsController::lastSeenBaseURIForExtension(const outside::desktop::Extension& extension) {
    const auto* entry = _extensionStateEntryForExtension(extension);
    return entry ? lastSeenBaseURIInEntry(*entry) : std::nullopt;
}

// MARK: Stored state

Value::Dictionary KRTExtensionsController::readExtensionsStateFromStorage() const {
    return _readExtensionsStateFromStorageFromURL(_urlForExtensionSettings());
}

Value::Dictionary KRTExtensionsController::_readExtensionsStateFromStorageFromURL(const std::filesystem::path& url) {
    if (url.empty()) {
        lumora_extensionsLog().error("Could not get extension settings URL");
        return {};
    }
    return readExtensionsStateFile(url).value_or(Value::Dictionary{});
}

void KRTExtensionsController::reloadExtensionStateFromStorage() {
    state_.reset();
    ensureStateLoaded();
}

void KRTExtensionsController::ensureStateLoaded() {
    if (state_) return;
    state_.emplace();
    if (_urlForExtensionSettings().empty()) {
        lumora_extensionsLog().error("Could not get extension settings URL");
        return;
    }
    auto read = readExtensionsStateFile(_urlForExtensionSettings());
    if (!read) {
        // A damaged file is set aside, not overwritten, so nothing of it is lost.
        lumora_extensionsLog().error("Could not read the extensions state at {}", {extlog::Pub(_urlForExtensionSettings().string())});
        std::error_code ec;
        std::filesystem::rename(_urlForExtensionSettings(), _urlForExtensionSettings().string() + ".damaged", ec);
        return;
    }
    *state_ = std::move(*read);
}

void KRTExtensionsController::writeExtensionsStateToStorageWithCompletionHandler(std::function<void()> completion) {
    ensureStateLoaded();
    std::vector<std::function<void()>> completions;
    if (completion) completions.push_back(std::move(completion));
    lumora_extensionsLog().info("writeExtensionsStateToStorageWithCompletionHandler:");
    if (_urlForExtensionSettings().empty()) {
        lumora_extensionsLog().error("Could not get extension settings URL");
        return;
    }
    // Called once the write is over, whether it failed or not.
    struct CallCompletions {
        std::vector<std::function<void()>>& completions;
        ~CallCompletions() {
            for (auto& completion : completions) completion();
        }
    } callCompletions{completions};
    // Every way the write can fail is the same failure to save, logged as such; the skip-loading
    // flag below still follows the state in memory.
    const auto saveFailed = [](const outside::Error& error) {
        lumora_extensionsLog().error("Unable to save extension state: {}", {extlog::Pub(lumora_privacyPreservingDescription(error))});
    };
    // The folder of the file the subclass names, whichever it is.
    if (auto status = outside::createDirectories(_urlForExtensionSettings().parent_path()); !status) {
        saveFailed(status.error());
    } else {
        // The state is lent to the encoder as one value and taken back: a copy of every entry
        // would cost about as much as the encoding.
        Value whole(std::move(*state_));
        auto bytes = outside::plist::encode(whole, outside::plist::Format::XML);
        state_ = std::move(*whole.asDictionary());
        // The very bytes on disk already are not written again: the temporary file, its flush,
        // the rename and the folder's flush are for a change. What is there is read to be sure
        // (another process may have written the file since this one read it); a file larger than
        // the new state is a change without reading it whole.
        const auto path = _urlForExtensionSettings();
        if (!bytes) {
            saveFailed(bytes.error());
        } else if (auto onDisk = outside::readFile(path, bytes->size()); !onDisk || *onDisk != *bytes) {
            if (auto status = outside::writeFileAtomically(path, *bytes); !status) saveFailed(status.error());
        }
    }
    if (profileServerID_ == kDefaultProfileServerID) set_skipLoadingEnabledExtensionsAtLaunch(!hasAnyEnabledExtensionsInStorage());
}

std::optional<Value::Dictionary> KRTExtensionsController::_extensionStateForComposedIdentifier(std::string_view composedIdentifier) {
    ensureStateLoaded();
    auto it = state_->find(composedIdentifier);
    if (it == state_->end() || !it->second.asDictionary()) return std::nullopt;
    return *it->second.asDictionary();
}

std::optional<Value::Dictionary> KRTExtensionsController::_extensionStateForExtension(const outside::desktop::Extension& extension) {
    return _extensionStateForComposedIdentifier(composedIdentifierForExtensionStateForExtension(extension));
}

const Value::Dictionary* KRTExtensionsController::_extensionStateEntryForExtension(const outside::desktop::Extension& extension) {
    ensureStateLoaded();
    auto it = state_->find(composedIdentifierForExtensionStateForExtension(extension));
    return it == state_->end() ? nullptr : it->second.asDictionary();
}

void KRTExtensionsController::_setExtensionIdentifierToStateMap(Value::Dictionary entry, const std::string& composedIdentifier,
                                                                std::function<void()> completion) {
    ensureStateLoaded();
    auto it = state_->find(composedIdentifier);
    if (it != state_->end() && it->second.asDictionary() && *it->second.asDictionary() == entry) return;
    (*state_)[composedIdentifier] = Value(std::move(entry));
    writeExtensionsStateToStorageWithCompletionHandler(std::move(completion));
}

void KRTExtensionsController::_setExtensionState(Value::Dictionary entry, const outside::desktop::Extension& extension, std::function<void()> completion) {
    _setExtensionIdentifierToStateMap(std::move(entry), composedIdentifierForExtensionStateForExtension(extension), std::move(completion));
}

void KRTExtensionsController::_setExtensionStateInMemory(Value::Dictionary entry, const outside::desktop::Extension& extension) {
    ensureStateLoaded();
    (*state_)[composedIdentifierForExtensionStateForExtension(extension)] = Value(std::move(entry));
}

bool KRTExtensionsController::extensionIsEnabled(const KRTExtensionPtr& extension) {
    return enabled_.count(extension) || _extensionShouldBeEnabled(extension);
}

bool KRTExtensionsController::hasAnyEnabledExtensionsInStorage() {
    if (!state_) return false;
    return std::any_of(state_->begin(), state_->end(), [](const auto& item) {
        const auto* entry = item.second.asDictionary();
        auto enabled = entry ? entry->find(KRTLumoraExtensionStateEnabledKey) : Value::Dictionary::const_iterator{};
        return entry && enabled != entry->end() && enabled->second.asBool().value_or(false);
    });
}

bool KRTExtensionsController::_extensionShouldBeEnabled(const KRTExtensionPtr& extension) {
    const auto* stored = _extensionStateEntryForExtension(*extension);
    auto choice = stored ? stored->find(KRTLumoraExtensionStateEnabledKey) : Value::Dictionary::const_iterator{};
    const bool enabled = !stored || choice == stored->end() ? _extensionShouldBeAutomaticallyEnabled(extension) : choice->second.asBool().value_or(false);
    const int managed = managedExtensionsController().managedExtensionStateForComposedIdentifier(composedIdentifierForExtensionStateForExtension(*extension));
    // The policy's choice is stored, so the entry says what runs (and a turn-on the user did
    // not make is announced with the banner).
    if (!enabled && managed == 1) {
        lumora_managedExtensionsLog().info("Enabling extension {} due to managed extension configuration", {extlog::Priv(extension->identifier())});
        auto entry = _extensionStateForExtension(*extension).value_or(Value::Dictionary{});
        entry[std::string(KRTLumoraExtensionStateEnabledKey)] = true;
        entry[std::string(KRTLumoraExtensionStateShowRemotelyEnabledBannerOnNextLoadKey)] = true;
        _setExtensionState(std::move(entry), *extension);
        return true;
    }
    if (enabled && managed == 2) {
        lumora_managedExtensionsLog().info("Disabling extension {} due to managed extension configuration", {extlog::Priv(extension->identifier())});
        auto entry = _extensionStateForExtension(*extension).value_or(Value::Dictionary{});
        entry[std::string(KRTLumoraExtensionStateEnabledKey)] = false;
        _setExtensionState(std::move(entry), *extension);
        return false;
    }
    return enabled;
}

void KRTExtensionsController::setExtensionIsEnabled(const KRTExtensionPtr& given, bool enabled, bool dueToUserGesture,
                                                    bool skipSavingToStorage) {
    // The managed record of the same installed copy, when it is another record of it.
    const auto plugin = pluginIdentifierForExtension(*given);
    auto managedRecord = std::find_if(extensions_.begin(), extensions_.end(), [&](const KRTExtensionPtr& e) { return pluginIdentifierForExtension(*e) == plugin; });
    const KRTExtensionPtr extension = managedRecord != extensions_.end() ? *managedRecord : given;
    // The administrator's policy is not asked here: the choice is stored and applied, and the
    // next load (or change of the policy) puts what the policy requires back.
    auto entry = _extensionStateForExtension(*extension).value_or(Value::Dictionary{});
    const auto stored = entry.find(KRTLumoraExtensionStateEnabledKey);
    const bool storedOn = stored != entry.end() && stored->second.asBool().value_or(false);
    // Nothing changes when the stored choice already is the one asked for (no choice stored
    // is off). A mended fault: a turn-off of an extension that runs without a stored choice
    // (one a test enabled) is not ignored, or it would go on running.
    const bool runsWithoutChoice = !enabled && enabled_.count(extension) && stored == entry.end();
    if (!skipSavingToStorage && storedOn == enabled && !runsWithoutChoice) return;
    entry[std::string(KRTLumoraExtensionStateEnabledKey)] = enabled;
    entry[std::string(KRTLumoraExtensionStateEnabledByUserGestureKey)] = dueToUserGesture;
    entry[std::string(KRTLumoraExtensionStateLastEnabledModificationDate)] = Value(extensionsControllerNow());
    if (enabled && !dueToUserGesture) entry[std::string(KRTLumoraExtensionStateShowRemotelyEnabledBannerOnNextLoadKey)] = true;
    else entry.erase(std::string(KRTLumoraExtensionStateShowRemotelyEnabledBannerOnNextLoadKey));
    ensureStateLoaded();
    (*state_)[composedIdentifierForExtensionStateForExtension(*extension)] = Value(std::move(entry));
    if (!skipSavingToStorage) _writeExtensionsStateToStorage();
    _localExtensionStateDidChange();
    lumora_extensionsLog().info(enabled ? "Extension with identifier {} was enabled by the user" : "Extension with identifier {} was disabled by the user",
                                {extlog::Priv(extension->identifier())});
    if (!enabled) unloadExtensionIfNecessary(extension);
    // A refused turn-on (unsigned, blocked, unreadable) keeps the user's stored choice: the load
    // reports why, and a later load tries again.
    else _validateAndLoadExtensionIfNecessary(extension, true);
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionEnabledStateDidChangeNotification), extension.get());
    _notifyObserversContentBlockerListDidChange();
}

void KRTExtensionsController::_localExtensionStateDidChange() {
    // Made on first use; none only in a web app, which keeps nothing in step.
    if (auto* cloud = KRTCloudExtensionStateManager::sharedManager()) cloud->localExtensionStateDidChange();
}

// MARK: Remotely enabled banner

void KRTExtensionsController::_postExtensionWasEnabledRemotelyNotificationIfNecessary(const std::string& composedIdentifier) {
    auto entry = _extensionStateForComposedIdentifier(composedIdentifier);
    if (!entry) return;
    const auto flag = entry->find(KRTLumoraExtensionStateShowRemotelyEnabledBannerOnNextLoadKey);
    if (flag == entry->end() || !flag->second.asBool().value_or(false)) return;
    Value::Dictionary info{{std::string(KRTLumoraExtensionIdentifierOfRemotelyEnabledExtensionKey), Value(composedIdentifier)}};
    if (!profileServerID_.empty())
        info[std::string(KRTLumoraExtensionRemotelyEnabledExtensionProfileKey)] = Value(profileServerID_);
    outside::NotificationCenter::defaultCenter().post(std::string(KRTLumoraExtensionWasEnabledRemotelyNotification), nullptr, std::move(info));
}

void KRTExtensionsController::remotelyEnabledExtensionBannerWasShownForComposedIdentifier(const std::string& composedIdentifier) {
    auto entry = _extensionStateForComposedIdentifier(composedIdentifier);
    if (!entry || !entry->erase(std::string(KRTLumoraExtensionStateShowRemotelyEnabledBannerOnNextLoadKey))) return;
    (*state_)[composedIdentifier] = Value(std::move(*entry));
    _writeExtensionsStateToStorage();
}

// MARK: Cloud extension state provider

Value::Dictionary KRTExtensionsController::cloudExtensionStateForStateManager(KRTCloudExtensionStateManager&) {
    ensureStateLoaded();
    if (profileServerID_ != kDefaultProfileServerID) return *state_;
    // The default profile's entries are what other devices see: only extensions installed
    // here that other devices can find (from the app store, generated by the browser, from a
    // trusted developer or a pre-release build), with what other devices know them by.
    Value::Dictionary states;
    for (const auto& [composed, stored] : *state_) {
        const auto* entry = stored.asDictionary();
        auto extension = entry ? extensionWithComposedIdentifier(composed) : nullptr;
        if (!extension) continue;
        const auto tolvanID = containingAppTolvanID(*extension);
        if (!tolvanID && !isVimbleExtension(*extension) && !_isTrustedDeveloperForExtensionStateSyncForExtension(extension) &&
            !isContainingAppPreReleaseBuild(*extension)) {
            lumora_cloudExtensionsLog().error("Not saving state for extension {} because it is unsigned", {extlog::Priv(composed)});
            continue;
        }
        Value::Dictionary state = *entry;
        auto add = [&state](std::string_view key, const std::optional<std::string>& value) {
            if (value) state[std::string(key)] = Value(*value);
        };
        add(KRTLumoraExtensionStateKelvoOSExtensionBundleIdentifier, kelvoOSExtensionBundleIdentifier(*extension));
        add(KRTLumoraExtensionStateKelvoOSAppBundleIdentifier, kelvoOSAppBundleIdentifier(*extension));
        add(KRTLumoraExtensionStateContainingAppTolvanID, tolvanID);
        if (auto data = extensionDataForExtension(extension)) add(KRTLumoraExtensionStateDisplayName, data->displayName());
        states[composed] = Value(std::move(state));
    }
    return states;
}

bool KRTExtensionsController::hasExtensionWithComposedIdentifier(std::string_view composedIdentifier) {
    // Blocked extensions count: the profile has them even though they do not run.
    return std::any_of(allDiscovered_.begin(), allDiscovered_.end(), [&](const KRTExtensionPtr& extension) {
        return composedIdentifierForExtensionStateForExtension(*extension) == composedIdentifier;
    });
}

void KRTExtensionsController::setExtensionWithComposedIdentifierIsEnabledInCloud(std::string_view composedIdentifier, bool enabled) {
    auto found = std::find_if(allDiscovered_.begin(), allDiscovered_.end(), [&](const KRTExtensionPtr& extension) {
        return composedIdentifierForExtensionStateForExtension(*extension) == composedIdentifier;
    });
    if (found == allDiscovered_.end()) return;
    const auto extension = *found;
    if (extensionIsEnabled(extension) == enabled) {
        lumora_cloudExtensionsLog().info("Skipping changing state of {} because it is current state", {extlog::Priv(std::string(composedIdentifier))});
        return;
    }
    lumora_cloudExtensionsLog().info("Setting extension {} to {} from cloud data", {extlog::Priv(std::string(composedIdentifier)), extlog::Priv(enabled ? "ON" : "OFF")});
    setExtensionIsEnabled(extension, enabled, false, false);
}

std::optional<std::string> KRTExtensionsController::profileServerIDForStateManager(KRTCloudExtensionStateManager&) {
    auto record = profile();
    if (!record) return std::nullopt;
    return record->identifierForExtensions();
}

std::optional<QNProfile> KRTExtensionsController::profileNamedByServerID() const {
    if (profileServerID_.empty()) return std::nullopt;
    QNProfile record;
    record.identifier = profileServerID_;
    return record;
}

void KRTExtensionsController::notifyExtensionWasAdded(const KRTExtensionPtr& extension) {
    Value::Dictionary info;
    if (auto record = profile()) info[std::string(KRTExtensionStateProfileIdentifierKey)] = Value(record->identifierForExtensions());
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionWasAddedNotification), extension.get(), std::move(info));
}

// MARK: Website data

outside::webengine::WebsiteDataStorePtr KRTExtensionsController::websiteDataStore() const {
    if (profileServerID().empty()) return nullptr;
    return lumora_dataStoreForProfileWithIdentifier(profileServerID());
}

namespace {
// The base URI an extension's website data is still to be moved from, kept in its entry while
// a move from it has not succeeded.
constexpr std::string_view kBaseURIToMoveWebsiteDataFromKey = "BaseURIToMoveWebsiteDataFrom";

std::optional<outside::URL> storedBaseURIToMoveWebsiteDataFrom(const Value::Dictionary* entry) {
    if (!entry) return std::nullopt;
    const auto it = entry->find(kBaseURIToMoveWebsiteDataFromKey);
    return it != entry->end() && it->second.asString() ? outside::URL::parse(*it->second.asString()) : std::nullopt;
}
}  // namespace

void KRTExtensionsController::_setBaseURIToMoveWebsiteDataFrom(const outside::desktop::Extension& extension, const std::optional<outside::URL>& from) {
    auto entry = _extensionStateForExtension(extension);
    if (!from && (!entry || !entry->count(kBaseURIToMoveWebsiteDataFromKey))) return;
    if (!entry) entry = Value::Dictionary{};
    if (from) (*entry)[std::string(kBaseURIToMoveWebsiteDataFromKey)] = from->absoluteString();
    else entry->erase(std::string(kBaseURIToMoveWebsiteDataFromKey));
    _setExtensionState(std::move(*entry), extension);
}

namespace {
// The kinds of website data an extension's pages keep that move with its base URI.
const std::set<outside::webengine::WebsiteDataType>& movedWebsiteDataTypes() {
    static const std::set<outside::webengine::WebsiteDataType> types = {outside::webengine::WebsiteDataType::IndexedDBDatabases,
                                                                         outside::webengine::WebsiteDataType::LocalStorage};
    return types;
}
}  // namespace

void KRTExtensionsController::moveLocalStorageForExtension(const KRTExtensionPtr& extension, std::function<void()> completionHandler) {
    auto done = [completionHandler = std::move(completionHandler)] {
        if (completionHandler) completionHandler();
    };
    auto data = extensionDataForExtension(extension);
    auto current = data && data->lumoraExtensionBaseURI() ? outside::URL::parse(*data->lumoraExtensionBaseURI()) : std::nullopt;
    if (!current) return done();
    const auto previous = lastSeenBaseURIForExtension(*extension, *current);
    // A mended fault: the current base URI is stored before the move runs, so a move that failed
    // would never be tried again (the next launch finds previous and current alike) and the data
    // stayed under the old origin. The base URI a move starts from is kept in the entry until
    // the move succeeds, and a later load moves from it again.
    // The extension still loads after a failed move, rather than waiting for one that succeeds:
    // an engine that keeps failing (a database held open, a broken store) would otherwise keep
    // it from ever running. What its pages write under the current base URI meanwhile survives
    // the move tried again, which keeps what the new origin holds and adds only the old one's
    // items and databases it lacks.
    auto from = storedBaseURIToMoveWebsiteDataFrom(_extensionStateEntryForExtension(*extension));
    if (!from || from->host() == current->host()) from = previous;
    if (!from || from->host() == current->host()) {
        _setBaseURIToMoveWebsiteDataFrom(*extension, std::nullopt);
        return done();
    }
    // A page of the extension scheme runs under the engine's origin for its base URI; the engine
    // moves that origin's data to the current base URI's origin.
    // A controller without a profile server identifier has no store and nothing to move: the
    // completion is called at once rather than never.
    auto store = websiteDataStore();
    if (!store) return done();
    _setBaseURIToMoveWebsiteDataFrom(*extension, from);
    store->renameOrigin(from->absoluteString(), current->absoluteString(), movedWebsiteDataTypes(),
                        [weak = weak_from_this(), extension, done](outside::Status status) {
                            if (!status)
                                lumora_extensionsLog().error("Could not move an extension's website data: {}",
                                                             {extlog::Pub(status.error().localizedDescription())});
                            else if (auto self = weak.lock())
                                self->_setBaseURIToMoveWebsiteDataFrom(*extension, std::nullopt);
                            done();
                        });
}

// MARK: Resource validation
//
// The web extensions controller checks every file of an extension's folder through these reads
// before it hands the folder to the web engine, which serves the extension's pages and scripts
// itself; they are also the checked way in for a caller that serves extension files by URL, and
// the URL translator's verifier below is the same check for the files it serves.

namespace {
// Files larger than this are not extension resources the browser reads whole. The safe form for
// files an extension's bundle brings (outside input): a bundle cannot make the browser read an
// unbounded file into memory, and a signed extension's file over the cap fails its check (below)
// rather than pass unread.
constexpr std::size_t kMaxResourceBytes = 64u << 20;
// A regular file too large to be read whole: it cannot be checked, so it is never served as a
// missing one (an unreadable file, a folder or nothing at all is missing).
bool tooLargeToCheck(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size > kMaxResourceBytes;
}
}  // namespace

bool KRTExtensionsController::validateAndReadResourceWithExtensionURL(const outside::URL& url, std::optional<outside::Data>* outResourceData) {
    if (outResourceData) outResourceData->reset();
    auto extension = url.hostAsWritten() ? extensionWithBaseURIHost(*url.hostAsWritten()) : nullptr;
    if (!extension) return false;
    return validateAndReadResourceWithExtensionURL(url, extension, outResourceData);
}

bool KRTExtensionsController::validateAndReadResourceWithExtensionURL(const outside::URL& url, const KRTExtensionPtr& extension,
                                                                      std::optional<outside::Data>* outResourceData) {
    if (outResourceData) outResourceData->reset();
    // A mended fault: reads run on the caller's thread, so they only look up the data object
    // the default profile's controller holds. Making one there, when it cannot be made, would
    // turn the extension off and block it from that thread, changing the controller's lists
    // and writing its state file beside the main thread (a data race). An extension without a
    // data object has no code-signing reference, and fails the read without a log as such.
    auto defaultController = _extensionsControllerForDefaultProfile();
    auto data = (defaultController ? *defaultController : *this).existingExtensionDataForExtension(extension);
    auto codeRef = data ? data->bundleCodeRef() : nullptr;
    if (!codeRef && !isTestExtension(extension)) return false;
    return validateAndReadResourceWithExtensionURL(url, extension, codeRef, outResourceData);
}

bool lumora_isLumoraExtensionURL(const outside::URL& url) { return url.scheme() == KRTWebExtensionURLScheme; }

std::optional<std::pair<std::string, std::optional<std::string>>> lumora_composedIdentifierAndProfileIdentifierInLumoraWebExtensionURL(
    const outside::URL& url) {
    if (!lumora_isLumoraExtensionURL(url) || !url.host()) return std::nullopt;
    auto composed = outside::percentDecode(*url.host());
    if (!composed) return std::nullopt;
    return std::pair<std::string, std::optional<std::string>>(std::move(*composed), std::nullopt);
}

bool KRTExtensionsController::validateAndReadResourceWithExtensionURL(const outside::URL& url, const KRTExtensionPtr& extension,
                                                                      const outside::desktop::StaticCodeRef& codeRef,
                                                                      std::optional<outside::Data>* outResourceData) {
    std::optional<outside::URL> fileURL;
    if (url.isFileURL()) fileURL = url;
    else if (lumora_isLumoraExtensionURL(url)) fileURL = Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(url, false);
    auto path = fileURL ? fileURL->filePath() : std::nullopt;
    if (!path) return false;
    auto bytes = outside::readFile(*path, kMaxResourceBytes);
    if (outResourceData) *outResourceData = bytes ? std::optional(*bytes) : std::nullopt;
    const bool checked = !(isVimbleExtension(*extension) || isUnpackedExtension(*extension) || isTestExtension(extension));
    // A file too large to read whole cannot be checked: for an extension whose files are checked
    // it is as invalid as one that fails its check, never served unchecked.
    if (!bytes && (!checked || !tooLargeToCheck(*path))) {
        lumora_extensionsLog().error("Couldn't find resource {} for extension with identifier {}", {extlog::Pub(url.path()), extlog::Priv(extension->identifier())});
        return true;
    }
    if (!checked) return true;
    if (codeRef && bytes && validateResourceWithFileURL(*fileURL, *bytes, extension, codeRef)) return true;
    lumora_extensionsLog().error("Resource {} is invalid for extension with identifier {}", {extlog::Pub(url.path()), extlog::Priv(extension->identifier())});
    // A mended fault: the read runs on the caller's thread, and the unload changes the
    // controller's lists, so it is handed to the main queue as the verifier's is.
    outside::dispatch::Queue::main()->async([weakSelf = weak_from_this(), extension] {
        if (auto self = weakSelf.lock()) self->unloadExtensionIfNecessary(extension);
    });
    // The safe form for outside input: the bytes were handed over above, but a file that fails
    // its signature (or cannot be checked) is not the extension's own, so the caller is left
    // with nothing of it to run or show; the answer false says why.
    if (outResourceData) outResourceData->reset();
    return false;
}

bool KRTExtensionsController::validateResourceWithFileURL(const outside::URL& fileURL, std::span<const std::uint8_t> resourceData,
                                                          const KRTExtensionPtr& extension, const outside::desktop::StaticCodeRef& codeRef) {
    if (!codeRef) return false;
    const auto support = outside::URL::fileURL(outside::desktop::CodeSigning::supportFilesDirectoryOfBundle(extension->bundleURL()), true);
    const auto& absolute = fileURL.absoluteString();
    if (!support || absolute.size() < support->absoluteString().size()) return false;
    auto relative = outside::percentDecode(std::string_view(absolute).substr(support->absoluteString().size()));
    return relative && outside::desktop::CodeSigning::validateFileResource(*codeRef, *relative, resourceData).ok();
}

// The translator calls this for each file it serves for an extension this controller
// registered (in lumora-browser, each request of a page for an extension-scheme URL).
void KRTExtensionsController::verifyExtensionResourceAtExtensionURL(const outside::URL& extensionURL, const outside::URL& fileURL) {
    // A mended fault: the translator calls this from any thread (lumora-browser serves
    // extension-scheme requests on a global queue), while the base URI map, the extension lists
    // and the data map it looks in change on the main queue. The look-ups therefore run on the
    // main queue; the caller never waits for the check (the file is served all the same, and a
    // failed check unloads the extension afterwards), so nothing is lost by the hop.
    outside::dispatch::Queue::main()->async([weakSelf = weak_from_this(), extensionURL, fileURL] {
        if (auto self = weakSelf.lock()) self->_verifyExtensionResourceOnMainQueue(extensionURL, fileURL);
    });
}

void KRTExtensionsController::_verifyExtensionResourceOnMainQueue(const outside::URL& extensionURL, const outside::URL& fileURL) {
    auto extension = extensionURL.hostAsWritten() ? extensionWithBaseURIHost(*extensionURL.hostAsWritten()) : nullptr;
    // Only looked up, never made here.
    if (!extension || !existingExtensionDataForExtension(extension)) return;
    // A mended fault: generated, unpacked and test extensions have no signature to check their
    // files against (the reads above pass them unchecked), so the check would fail for every
    // file and unload the extension at the first file it served.
    if (isVimbleExtension(*extension) || isUnpackedExtension(*extension) || isTestExtension(extension)) return;
    auto defaultController = _extensionsControllerForDefaultProfile();
    auto defaultData = defaultController ? defaultController->existingExtensionDataForExtension(extension) : nullptr;
    if (!defaultData) return;
    auto path = fileURL.filePath();
    if (!path) return;
    std::weak_ptr<KRTExtensionsController> weakSelf = weak_from_this();
    outside::dispatch::Queue::global(outside::dispatch::QoS::Default)
        ->async([weakSelf, extension, fileURL, file = *path, codeRef = defaultData->bundleCodeRef()] {
            auto bytes = outside::readFile(file, kMaxResourceBytes);
            // A missing file serves nothing; one too large to read whole fails the check.
            if (!bytes && !tooLargeToCheck(file)) return;
            auto self = weakSelf.lock();
            if (!self || (bytes && self->validateResourceWithFileURL(fileURL, *bytes, extension, codeRef))) return;
            lumora_extensionsLog().error("Unloading extension with identifier {} because {} didn't pass validation",
                                         {extlog::Priv(extension->identifier()), extlog::Priv(file.filename().string())});
            outside::dispatch::Queue::main()->async([weakSelf, extension] {
                if (auto self = weakSelf.lock()) self->unloadExtensionIfNecessary(extension);
            });
        });
}

// MARK: Removal

void KRTExtensionsController::unloadExtensionIfNecessary(const KRTExtensionPtr& extension) {
    lumora_extensionsLog().info("Unloading extension with identifier: {}", {extlog::Priv(extension->identifier())});
    // The app extension's own programs (its requests) end at once, whether or not it runs.
    outside::desktop::ExtensionRequestHost::shared()->killProcessesOfExtension(*extension);
    if (!enabled_.count(extension)) {
        lumora_extensionsLog().info("Skipping unload of {}: not in _enabledExtensions (count={})",
                                    {extlog::Priv(extension->identifier()), extlog::Pub(std::to_string(enabled_.size()))});
        return;
    }
    _unloadPreviouslyEnabledExtension(extension);
    // What the extension put into the profile's content controller (and, for the default
    // profile's shared one, into the private-browsing one its private windows share) comes out:
    // style sheets first, then scripts.
    if (auto data = existingExtensionDataForExtension(extension)) {
        std::vector<std::shared_ptr<outside::webengine::UserContentController>> contentControllers;
        if (const auto& own = userContentController()) {
            contentControllers.push_back(own);
            if (own == lumora_defaultProfileUserContentController()) contentControllers.push_back(lumora_privateBrowsingUserContentController());
        }
        for (const auto& contentController : contentControllers)
            for (const auto& sheet : data->injectedStyleSheets()) contentController->removeUserStyleSheet(sheet);
        for (const auto& contentController : contentControllers)
            for (const auto& script : data->injectedScripts()) contentController->removeUserScript(script);
        data->setInjectedStyleSheets({});
        data->setInjectedScripts({});
    }
    const auto unique = uniqueIdentifierForExtension(extension);
    if (auto host = std::find_if(baseURIHostToExtensionIdentifier_.begin(), baseURIHostToExtensionIdentifier_.end(),
                                 [&](const auto& entry) { return entry.second == unique; });
        host != baseURIHostToExtensionIdentifier_.end())
        baseURIHostToExtensionIdentifier_.erase(host);
    // The host closes the extension's pages, which cannot work without it; the base URI leaves
    // the map after that.
    if (auto base = extensionIdentifierToBaseURIMap_.find(unique); base != extensionIdentifierToBaseURIMap_.end()) {
        const auto baseURI = base->second;
        if (auto baseURL = outside::URL::parse(baseURI)) Velloway::ExtensionURLTranslator::shared().removeExtension(*baseURL);
        if (auto delegate = delegate_.lock())
            delegate->extensionsControllerCloseOpenExtensionTabsWithBaseURI(*this, baseURI, composedIdentifierForExtensionStateForExtension(*extension));
        extensionIdentifierToBaseURIMap_.erase(unique);
    }
    enabled_.erase(extension);
    _updateExtensionsCrashReporterMessage();
}

void KRTExtensionsController::removeExtension(const KRTExtensionPtr& given, bool deleteFromDisk) {
    lumora_extensionsLog().info("Removing extension with identifier: {}", {extlog::Pub(given->identifier())});
    // The managed record of the same installed copy, when it is another record of it.
    const auto plugin = pluginIdentifierForExtension(*given);
    auto managed = std::find_if(extensions_.begin(), extensions_.end(), [&](const KRTExtensionPtr& e) { return pluginIdentifierForExtension(*e) == plugin; });
    const KRTExtensionPtr extension = managed != extensions_.end() ? *managed : given;
    unloadExtensionIfNecessary(extension);
    // The database deletes on its own queue; the list follows its update notification.
    if (deleteFromDisk && isVimbleExtension(*extension)) deleteVimbleExtension(extension);
    if (isUnpackedExtension(*extension)) {
        std::erase(unpacked_, extension);
        temporaryExtensionIdentifiers_.erase(extension->identifier());
    }
    _updateExtensionStateAfterExtensionWasRemovedWithComposedIdentifier(composedIdentifierForExtensionStateForExtension(*extension));
    // An unpacked or generated extension leaves the discovered list (a generated one comes back
    // with its database's update while the database holds it); discovery keeps the others.
    if (isUnpackedExtension(*given) || isVimbleExtension(*given)) std::erase(allDiscovered_, extension);
    std::erase(extensions_, extension);
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionWasRemovedNotification), extension.get());
}

void KRTExtensionsController::_updateExtensionStateAfterExtensionWasRemovedWithComposedIdentifier(const std::string& composedIdentifier) {
    auto entry = _extensionStateForComposedIdentifier(composedIdentifier);
    if (!entry || entry->count(KRTExtensionStateExtensionRemovedDateKey)) return;
    (*entry)[std::string(KRTExtensionStateExtensionRemovedDateKey)] = Value(extensionsControllerNow());
    (*state_)[composedIdentifier] = Value(std::move(*entry));
    _writeExtensionsStateToStorage();
    _deleteStateForRemovedExtensionsSoon();
}

void KRTExtensionsController::_updateExtensionStateAfterExtensionWasAddedWithComposedIdentifier(const std::string& composedIdentifier) {
    ensureStateLoaded();
    // Changed in place, not copied out and back. An entry made by an earlier loading step (the
    // profile identifier) still gets its date; a value that is no entry is replaced by one.
    auto& stored = (*state_)[composedIdentifier];
    auto* entry = stored.asDictionary();
    if (entry && !entry->count(KRTExtensionStateExtensionRemovedDateKey) && entry->count(KRTExtensionStateExtensionAddedDateKey)) return;
    if (!entry) {
        stored = Value(Value::Dictionary{});
        entry = stored.asDictionary();
    }
    entry->erase(std::string(KRTExtensionStateExtensionRemovedDateKey));
    if (!entry->count(KRTExtensionStateExtensionAddedDateKey)) (*entry)[std::string(KRTExtensionStateExtensionAddedDateKey)] = Value(extensionsControllerNow());
    _writeExtensionsStateToStorage();
}

void KRTExtensionsController::_deleteStateForRemovedExtensionsAfterDelay(double seconds) {
    // One timer at most is pending: a newer schedule replaces it.
    if (deleteStateForRemovedExtensionsTimer_) deleteStateForRemovedExtensionsTimer_->cancel();
    std::weak_ptr<KRTExtensionsController> weak = weak_from_this();
    deleteStateForRemovedExtensionsTimer_ = outside::dispatch::Timer::make(
        outside::dispatch::Queue::main(), std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(std::max(0.0, seconds))),
        false, [weak] {
            if (auto self = weak.lock()) self->_deleteStateForRemovedExtensionsTimerFired();
        });
    deleteStateForRemovedExtensionsTimer_->setTolerance(std::chrono::seconds(1));
}

void KRTExtensionsController::_deleteStateForRemovedExtensionsSoon() { _deleteStateForRemovedExtensionsAfterDelay(1); }

void KRTExtensionsController::_deleteStateForRemovedExtensionsTimerFired() { _deleteStateForRemovedExtensions(); }

void KRTExtensionsController::_deleteStateForRemovedExtensions() {
    if (!state_) return;
    const auto now = extensionsControllerNow();
    std::optional<outside::Date> earliest;
    auto snapshot = *state_;
    for (const auto& [composed, entry] : snapshot) {
        auto removed = entry.find(KRTExtensionStateExtensionRemovedDateKey);
        auto date = removed ? removed->asDate() : std::nullopt;
        if (!date) continue;
        auto expiry = date->addingSeconds(kRemovedExtensionStateLifetime);
        if (!(now < expiry)) _deleteStateForExtensionWithComposedIdentifier(composed);
        else if (!earliest || expiry < *earliest) earliest = expiry;
    }
    if (!earliest) return;
    const double seconds = earliest->secondsSince(now);
    lumora_extensionsLog().debug("Scheduling a timer to delete state for removed extensions in {} seconds", {extlog::Pub(std::to_string(seconds))});
    _deleteStateForRemovedExtensionsAfterDelay(seconds);
}

void KRTExtensionsController::_deleteStateForExtensionWithComposedIdentifier(const std::string& composedIdentifier) {
    if (!state_) return;
    auto it = state_->find(composedIdentifier);
    if (it == state_->end() || !it->second.find(KRTExtensionStateExtensionRemovedDateKey)) {
        lumora_extensionsLog().info("Not deleting state for removed extension with composed identifier {} since it was installed again",
                                    {extlog::Priv(composedIdentifier)});
        return;
    }
    lumora_extensionsLog().info("Deleting state for removed extension with composed identifier {}", {extlog::Priv(composedIdentifier)});
    state_->erase(it);
    // Other devices stop showing it here.
    _localExtensionStateDidChange();
    _writeExtensionsStateToStorage();
}

void KRTExtensionsController::_disableAndBlockExtension(const KRTExtensionPtr& extension) {
    lumora_extensionsLog().error("Disabling and blocking extension with identifier: {}", {extlog::Pub(extension->identifier())});
    setExtensionIsEnabled(extension, false, true, false);
    _blockExtension(extension);
}

void KRTExtensionsController::_blockExtension(const KRTExtensionPtr& extension) {
    // Removed first, so whoever showed it hears that it is gone and its entry is marked.
    removeExtension(extension);
    if (!blocked_.insert(extension).second) return;
    lumora_extensionsLog().info("Blocking extension with identifier: {}", {extlog::Pub(extension->identifier())});
    _deleteStateForExtensionWithComposedIdentifier(composedIdentifierForExtensionStateForExtension(*extension));
}

bool KRTExtensionsController::_isExtensionBlockedByBlocklist(const KRTExtensionPtr&, const std::optional<std::string>&) { return false; }

bool KRTExtensionsController::isBlockedByManagedPolicy(const KRTExtensionPtr& extension, const std::optional<std::string>& developerIdentifier) const {
    return managedExtensionsController().isBlocked(extension->identifier(), composedIdentifierForExtensionStateForExtension(*extension), developerIdentifier);
}

// MARK: Data objects

const KRTExtensionDataClass& KRTExtensionsController::_extensionDataClass() const { return KRTLumoraExtension::dataClass(); }

std::shared_ptr<KRTLumoraExtension> KRTExtensionsController::extensionDataForExtension(const KRTExtensionPtr& extension) {
    if (!extension) return nullptr;
    const auto key = uniqueIdentifierForExtension(extension);
    {
        std::lock_guard lock(dataMutex_);
        if (auto it = data_.find(key); it != data_.end()) return it->second;
        // Asked again while it is being turned off and blocked (by whoever hears of that), the
        // answer is simply none.
        if (failedToInitialize_.count(key)) return nullptr;
    }
    auto made = _extensionDataClass().initWithExtension(extension, shared_from_this());
    if (!made) {
        lumora_extensionsLog().info("Extension with identifier {} failed to initialize", {extlog::Pub(extension->identifier())});
        // What cannot be read cannot run: it is turned off and kept from loading again.
        {
            std::lock_guard lock(dataMutex_);
            failedToInitialize_.insert(key);
        }
        _disableAndBlockExtension(extension);
        std::lock_guard lock(dataMutex_);
        failedToInitialize_.erase(key);
        return nullptr;
    }
    // The default profile's data objects hold the code of their bundle, which resource
    // validation checks files against (skipping generated and unpacked extensions).
    if (_supportsCodeSigningChecks()) made->setBundleCodeRef(outside::desktop::CodeSigning::staticCodeForBundle(extension->record()));
    // Made outside the lock, so two threads may each make one for the same extension: the
    // later store wins, and each answers the object it stored.
    std::lock_guard lock(dataMutex_);
    data_[key] = made;
    return made;
}

std::shared_ptr<KRTLumoraExtension> KRTExtensionsController::existingExtensionDataForExtension(const KRTExtensionPtr& extension) const {
    if (!extension) return nullptr;
    std::lock_guard lock(dataMutex_);
    auto it = data_.find(uniqueIdentifierForExtension(extension));
    return it == data_.end() ? nullptr : it->second;
}

std::shared_ptr<KRTLumoraExtension> KRTExtensionsController::extensionDataForNotificationObject(const void* object) {
    if (!object) return nullptr;
    std::lock_guard lock(dataMutex_);
    for (const auto& [identifier, data] : data_)
        if (data.get() == object) return data;
    return nullptr;
}

// MARK: Export and analytics

std::vector<Value::Dictionary> KRTExtensionsController::extensionsDataForExport() {
    // What storage says is on, for extensions the registry still knows that have a data object.
    ensureStateLoaded();
    std::vector<std::string> enabledInStorage;
    for (const auto& [composed, stored] : *state_) {
        const auto* entry = stored.asDictionary();
        auto enabled = entry ? entry->find(KRTLumoraExtensionStateEnabledKey) : Value::Dictionary::const_iterator{};
        if (entry && enabled != entry->end() && enabled->second.asBool().value_or(false)) enabledInStorage.push_back(composed);
    }
    std::vector<std::pair<std::string, Value::Dictionary>> named;
    for (const auto& composed : enabledInStorage) {
        auto extension = _extensionFromComposedIdentifier(composed);
        auto data = extensionDataForExtension(extension);
        if (!data) continue;
        const std::string name = data->displayName().value_or("");
        named.emplace_back(name, KRTExtensionsExporter::extensionDataWithDisplayName(
                                     name, containingAppDeveloperName(*extension), composed, containingAppTolvanID(*extension),
                                     kelvoOSExtensionBundleIdentifier(*extension), kelvoOSAppBundleIdentifier(*extension)));
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value::Dictionary> out;
    for (auto& entry : named) out.push_back(std::move(entry.second));
    return out;
}

const std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer>& KRTExtensionsController::analyticsEventCoalescer() {
    return analyticsEventCoalescer_;
}
