/*
 * Runs one profile's web extensions: it keeps their permissions in step with the settings file and
 * the administrator's policy, and loads and unloads them in the engine. Enabling an extension
 * first loads its stored permissions, then its commands, and then the data's own load, so the
 * engine starts with the user's choices in place. Engine loads and unloads pass through one queue
 * and run one after another. Permission changes arrive as notifications, are gathered for a
 * moment, written to the file and announced again. A controller needs a shared owner before much
 * of this works, which is why construction is finished in a second step.
 */
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/WebEngine/WebExtensionMatchPattern.h"
#include "Outside/WebEngine/WebExtensionTestingStubs.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTUsagewellExtensionsStatistics.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"

using outside::Value;
namespace extlog = outside::log;

namespace {

// Stands for "no expiry" in the permission maps; code that looks for lasting grants compares with
// this very value.
const outside::Date kWebExtensionsDistantFuture = outside::webengine::WebExtensionContext::distantFuture();

// Search and keyword-search extensions of other makers that may reach the default search
// provider's site (composed identifiers: bundle identifier, developer team identifier); the
// browser's configuration, built once for the process.
const std::set<std::string>& builtInSearchExtensionComposedIdentifiers() {
    // An entry counts only when it equals an extension's composed identifier in full, including
    // the part in parentheses.
    static const std::set<std::string> identifiers{
        "com.quillfind.SearchPlus.Extension (Q7K2M9X4PL)",     "net.lanternseek.KeywordSearch.Extension (L3H8Z6W2RA)",
        "io.brindlewood.SearchShortcuts.Extension (B9T4N7C1QE)", "org.pebblepath.SearchKeys.Extension (P5V2J8D3YU)",
        "com.marrowlight.FindAnywhere.Extension (M6R1K4S9GO)",  "app.tidewatch.SearchSwitcher.Extension (T2E7F5H8WN)",
    };
    return identifiers;
}

// A managed domain as a pattern: "*" is every host, "*.example.com" the domain and its
// subdomains, anything else that host alone.
KRTWebExtensionMatchPatternPtr managedDomainPattern(const std::string& domain) {
    if (domain == "*") return KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPattern();
    // This test must come before the one for a bare "*", which would also match and leave
    // ".example.com" with its dot. The later test takes "*example.com" as "example.com" with its
    // subdomains.
    if (domain.starts_with("*.")) return KRTWebExtensionMatchPattern::matchPatternForDomain(domain.substr(2));
    if (domain.starts_with("*")) return KRTWebExtensionMatchPattern::matchPatternForDomain(domain.substr(1));
    return KRTWebExtensionMatchPattern::matchPatternForDomainWithoutSubdomains(domain);
}

// The counterpart of permissionMapFromEntry: what is written here is read back there as names with
// their expiry dates.
Value::Dictionary permissionMapToValue(const KRTWebExtensionData::PermissionMap& map) {
    Value::Dictionary out;
    for (const auto& [name, date] : map) out.emplace(name, Value(date));
    return out;
}

// The file holds patterns as text, so one that has no description cannot be stored and is left
// out.
Value::Dictionary originMapToValue(const KRTWebExtensionData::OriginMap& map) {
    Value::Dictionary out;
    for (const auto& [pattern, date] : map)
        if (auto d = pattern->description()) out.emplace(*d, Value(date));
    return out;
}

// Reads permissions and origins alike, since both are stored as text mapped to a date. A missing
// key or an entry of another type gives an empty map, and a value that is not a date drops just
// that item.
KRTWebExtensionData::PermissionMap permissionMapFromEntry(const Value::Dictionary& entry, std::string_view key) {
    KRTWebExtensionData::PermissionMap out;
    auto it = entry.find(key);
    if (it == entry.end() || !it->second.asDictionary()) return out;
    for (const auto& [name, value] : *it->second.asDictionary())
        if (auto date = value.asDate()) out.emplace(name, *date);
    return out;
}

}  // namespace

namespace {

// The controllers make() handed out, for lookups that have no controller at hand.
struct LiveControllers {
    // Guards `controllers`; hold it only to read or change the list, not while calling into a
    // controller.
    std::mutex mutex;
    // Weak, so the list keeps no profile's controller alive. Expired entries stay until the next
    // controller is added.
    std::vector<std::weak_ptr<KRTWebExtensionsController>> controllers;
};

// Made on first use and never destroyed, so a lookup late in the process's exit still finds a
// valid mutex and list.
LiveControllers& liveControllers() {
    static LiveControllers* live = new LiveControllers;
    return *live;
}

}  // namespace

// Holds the steps that the constructor cannot take: the preferences manager calls
// shared_from_this, which works only once a shared pointer owns the controller.
void KRTWebExtensionsController::_finishConstruction(const std::shared_ptr<KRTWebExtensionsController>& controller) {
    controller->tabOverridePreferencesManager();
    controller->_nameAppBundleValidationQueueAfterOwnClass();
    auto& live = liveControllers();
    std::lock_guard lock(live.mutex);
    // Clearing out dead entries on each addition keeps the list from growing as profiles come and
    // go.
    std::erase_if(live.controllers, [](const auto& weak) { return weak.expired(); });
    live.controllers.push_back(controller);
}

// Works in two steps: strong references are collected under the lock, then the controllers are
// asked with the lock released, so their own code never runs while the mutex is held. The first
// non-empty name wins, in the order the controllers were made; an extension without a name lets
// the search go on.
std::optional<std::string> KRTWebExtensionsController::displayNameOfWebExtensionForURL(std::string_view url) {
    std::vector<std::shared_ptr<KRTWebExtensionsController>> controllers;
    {
        auto& live = liveControllers();
        std::lock_guard lock(live.mutex);
        for (const auto& weak : live.controllers)
            if (auto controller = weak.lock()) controllers.push_back(std::move(controller));
    }
    for (const auto& controller : controllers)
        if (auto extension = controller->webExtensionForURL(url))
            if (auto name = extension->displayName(); name && !name->empty()) return name;
    return std::nullopt;
}

KRTWebExtensionsController::KRTWebExtensionsController(std::string profileServerID,
                                                       std::shared_ptr<outside::webengine::UserContentController> userContentController)
    : KRTExtensionsController(std::move(profileServerID), std::move(userContentController)) {
    static std::once_flag registered;
    // The scheme is registered for the whole process, while a controller is made for each profile;
    // the flag keeps it to one registration.
    std::call_once(registered, [] { outside::webengine::WebExtensionMatchPattern::registerCustomURLScheme(KRTWebExtensionURLScheme); });
    observePermissionChanges();
}

void KRTWebExtensionsController::observePermissionChanges() {
    // The subscriptions end with the controller, so the handler never outlives it.
    permissionObservations_.push_back(outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTWebExtensionPermissionsWereGrantedNotification), nullptr, nullptr,
        [this](const outside::Notification& notification) { _webExtensionDataPermissionsWereGranted(notification); }));
    // The three share one handler, which tells a revocation from the two removals by the
    // notification's name.
    for (auto name : {KRTWebExtensionPermissionsWereRevokedNotification, KRTWebExtensionGrantedPermissionsWereRemovedNotification,
                      KRTWebExtensionRevokedPermissionsWereRemovedNotification})
        permissionObservations_.push_back(outside::NotificationCenter::defaultCenter().addObserver(
            std::string(name), nullptr, nullptr, [this](const outside::Notification& notification) { _webExtensionDataPermissionsWereRevokedOrRemoved(notification); }));
    // Posted in any process of the browser.
    Velloway::lumora_receiveDistributedNotificationsNamed(std::string(KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification));
    permissionObservations_.push_back(Velloway::lumora_distributedNotificationCenter().addObserver(
        std::string(KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification), nullptr, nullptr,
        [this](const outside::Notification& notification) { _webExtensionEnabledStateInPrivateBrowsingChanged(notification); }));
}

// The message may come from another process, so its contents are checked first: without a
// non-empty identifier, or for an extension this controller does not have, nothing changes.
void KRTWebExtensionsController::_webExtensionEnabledStateInPrivateBrowsingChanged(const outside::Notification& notification) {
    const auto identifier = notification.details.find(KRTWebExtensionComposedIdentifierKey);
    if (identifier == notification.details.end() || !identifier->second.asString() || identifier->second.asString()->empty()) return;
    const auto allowed = notification.details.find(KRTExtensionEnabledInPrivateBrowsingNotificationKey);
    // A missing or non-boolean flag counts as not allowed, so an incomplete message can turn
    // private browsing access off but not on.
    const bool value = allowed != notification.details.end() && allowed->second.asBool().value_or(false);
    auto data = webExtensionForComposedIdentifier(*identifier->second.asString());
    if (!data) return;
    // The default profile takes the value as its own setting; the other profiles follow the
    // default profile's choice through a separate call.
    if (profileServerID() == kDefaultProfileServerID) data->setAllowedInPrivateBrowsing(value);
    else data->followAllowedInPrivateBrowsingOfDefaultProfile(value);
}

namespace {

// An absent flag means the change was made here, and such a change is saved to the file.
bool permissionsNotificationIsExternal(const outside::Notification& notification) {
    const auto external = notification.details.find(KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey);
    return external != notification.details.end() && external->second.asBool().value_or(false);
}

// Items that are not text or not a valid pattern are skipped, so the set may be empty even though
// origins were listed.
KRTWebExtensionMatchPatternSet permissionsNotificationOrigins(const outside::Notification& notification) {
    KRTWebExtensionMatchPatternSet origins;
    const auto listed = notification.details.find(KRTWebExtensionPermissionOriginsNotificationUserInfoKey);
    if (listed != notification.details.end() && listed->second.asArray())
        for (const auto& text : *listed->second.asArray())
            if (auto pattern = text.asString() ? KRTWebExtensionMatchPattern::matchPatternWithString(*text.asString()) : nullptr) origins.insert(pattern);
    return origins;
}

}  // namespace

void KRTWebExtensionsController::_webExtensionDataPermissionsWereGranted(const outside::Notification& notification) {
    // An object that does not resolve to a web extension's data in this controller is none of its
    // concern and is ignored.
    auto data = std::dynamic_pointer_cast<KRTWebExtensionData>(extensionDataForNotificationObject(notification.object));
    if (!data) return;
    // Waiting requests are answered at once; the save and its notification follow after the short
    // delay.
    data->dispatchPendingWebsiteRequestsMatchingOriginPatterns(permissionsNotificationOrigins(notification));
    _savePermissionsToStorageAndPostDidChangeNotificationSoonForWebExtension(data, permissionsNotificationIsExternal(notification));
}

void KRTWebExtensionsController::_webExtensionDataPermissionsWereRevokedOrRemoved(const outside::Notification& notification) {
    auto data = std::dynamic_pointer_cast<KRTWebExtensionData>(extensionDataForNotificationObject(notification.object));
    if (!data) return;
    // Requests waiting for sites just denied are answered now; removals answer nothing.
    if (notification.name == KRTWebExtensionPermissionsWereRevokedNotification)
        data->dispatchPendingWebsiteRequestsMatchingOriginPatterns(permissionsNotificationOrigins(notification));
    _savePermissionsToStorageAndPostDidChangeNotificationSoonForWebExtension(data, permissionsNotificationIsExternal(notification));
}

// Gathers quick changes into one save: each request renews the generation of its entry and starts
// its own 10 ms timer, and only the timer with the newest generation acts. With equal requests at
// 0 ms and 6 ms, numbered 1 and 2, the timer at 10 ms finds 2, not 1, and stops; the one at 16 ms
// saves.
void KRTWebExtensionsController::_savePermissionsToStorageAndPostDidChangeNotificationSoonForWebExtension(
    const std::shared_ptr<KRTWebExtensionData>& data, bool permissionsWereUpdatedDueToAnExternalChange) {
    KRTSavePermissionsToStorageInformation information(data, permissionsWereUpdatedDueToAnExternalChange);
    // One counter serves all entries and no number is used again, so an old timer cannot mistake a
    // later entry for its own.
    const auto generation = ++permissionSaveGeneration_;
    auto pending = std::find_if(pendingPermissionSaves_.begin(), pendingPermissionSaves_.end(),
                                [&](const auto& entry) { return entry.first == information; });
    if (pending != pendingPermissionSaves_.end()) pending->second = generation;
    else pendingPermissionSaves_.emplace_back(information, generation);
    // The timer must not keep the controller alive; if the controller goes away first, the pending
    // save goes with it.
    std::weak_ptr<KRTExtensionsController> weakSelf = weak_from_this();
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(10), [weakSelf, information, generation] {
        auto self = std::static_pointer_cast<KRTWebExtensionsController>(weakSelf.lock());
        if (!self) return;
        auto& saves = self->pendingPermissionSaves_;
        auto pending = std::find_if(saves.begin(), saves.end(), [&](const auto& entry) { return entry.first == information; });
        // Cancelled by an equal, newer one.
        if (pending == saves.end() || pending->second != generation) return;
        // Removed before the save runs, because the save posts a notification whose observers may
        // ask for another save. That request then gets an entry of its own instead of one that is
        // about to be erased.
        saves.erase(pending);
        self->_savePermissionsToStorageIfNecessaryAndPostDidChangeNotificationForWebExtension(information);
    });
}

void KRTWebExtensionsController::_savePermissionsToStorageIfNecessaryAndPostDidChangeNotificationForWebExtension(
    const KRTSavePermissionsToStorageInformation& information) {
    const auto& data = information.webExtension();
    // An extension removed meanwhile is not saved back into the file.
    if (extensionDataForNotificationObject(data.get()) != data) return;
    const bool external = information.permissionsWereUpdatedDueToAnExternalChange();
    // A change that came from outside is already stored, so it is announced but not written back.
    if (!external) _savePermissionsToStorageForWebExtension(data);
    outside::NotificationCenter::defaultCenter().post(std::string(KRTWebExtensionPermissionDidChangeNotification), data.get(),
                                                      {{std::string(KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey),
                                                        outside::Value(external)}});
}

KRTWebExtensionsController::~KRTWebExtensionsController() = default;

// Gives the file this controller's extension states live in, creating its folder on the way. An
// empty path means there is no file, for example for a deleted profile. A web app uses its own
// settings folder and works its path out on each call; a profile's path is remembered.
std::filesystem::path KRTWebExtensionsController::_urlForExtensionSettings() const {
    if (lumora_isWebAppProxy()) {
        auto settings = lumora_webAppSettingsDirectoryURL();
        if (!settings) return {};
        const auto directory = *settings / "WebExtensions";
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        const auto file = directory / "Extensions.plist";
        // Web apps of earlier builds kept the file in "Extensions" of their settings folder; it
        // moves here once, so nothing the person had is lost. A file here already wins.
        const auto earlier = *settings / "Extensions" / "Extensions.plist";
        if (!std::filesystem::exists(file, error) && std::filesystem::is_regular_file(earlier, error)) std::filesystem::rename(earlier, file, error);
        return file;
    }
    // The check for a deleted profile comes before the remembered path is used, since the profile
    // can be deleted after the path was stored. Without a tab group manager nothing can be said
    // about the profile, and it is taken to exist.
    const bool isDefault = KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile(profileServerID());
    // A profile the tab group manager no longer has was deleted: it has no settings file.
    if (!isDefault)
        if (auto manager = tabGroupManager(); manager && !manager->profileWithServerID(profileServerID())) {
            // Forgotten as well, so the old path cannot come back through the member.
            settingsFileURL_.reset();
            return {};
        }
    if (settingsFileURL_) return *settingsFileURL_;
    std::optional<std::filesystem::path> directory;
    if (isDefault) directory = lumora_webExtensionsSettingsDirectoryURL();
    else if (auto profileDirectory = lumora_profileDirectoryURLWithID(profileServerID(), true)) directory = *profileDirectory / "WebExtensions";
    // A mended fault: without a folder the file would be "Extensions.plist" relative to the
    // working directory, read and written wherever the process runs. There is no file then.
    if (!directory) return {};
    std::error_code error;
    std::filesystem::create_directories(*directory, error);
    settingsFileURL_ = *directory / "Extensions.plist";
    return *settingsFileURL_;
}

void KRTWebExtensionsController::loadSuitableDiscoveredExtensions() {
    // The base class goes first: the copy looks extensions up by identifier and skips those that
    // are not found yet.
    KRTExtensionsController::loadSuitableDiscoveredExtensions();
    if (lumora_isWebAppProxy()) _migrateWebExtensionsEnabledInLumoraToWebAppIfNecessary();
}

// Runs once per web app and turns on the extensions that are on in the browser, where that fits
// the app's site. An extension with no access to the site is simply enabled; one that has to do
// with the site is enabled only if the browser holds a lasting grant for it. The early returns
// leave the flag unset, so the copy is tried again at the next load.
void KRTWebExtensionsController::_migrateWebExtensionsEnabledInLumoraToWebAppIfNecessary() {
    constexpr std::string_view kCopiedKey = "WebExtensionStateCopiedFromLumoraToWebApp";
    if (lumora_isWebAppProxyForGuidedBrowsing()) return;
    auto templateDefaults = lumora_templateApplicationDefaults();
    if (!templateDefaults || templateDefaults->boolForKey(kCopiedKey)) return;
    // The browser's file; one that is missing or cannot be read leaves the copy to the next load.
    auto bytes = outside::readFile(_urlForExtensionSettingsForProductionLumora(), 16 << 20);
    if (!bytes) return;
    auto decoded = outside::plist::decode(*bytes);
    if (!decoded || !decoded->asDictionary()) return;
    const Value::Dictionary browserState = *decoded->asDictionary();
    const auto manifest = lumora_webAppManifest();
    const std::string scope = manifest ? manifest->scope().absoluteString() : std::string();
    const auto scopeURL = outside::URL::parse(scope);
    // The grant given later is for this domain, not for the exact scope address; without a domain
    // no such grant can be made.
    const auto domain = scopeURL && scopeURL->host() ? outside::highLevelDomain(*scopeURL->host()) : std::nullopt;
    bool changed = false;
    for (const auto& item : browserState) {
        const std::string& composed = item.first;
        const Value& value = item.second;
        const auto* browserEntry = value.asDictionary();
        const auto* enabled = browserEntry ? value.find(KRTLumoraExtensionStateEnabledKey) : nullptr;
        // Only a stored true passes; a missing or non-boolean value is treated like false.
        if (!enabled || enabled->asBool() != true) continue;
        const auto extension = extensionWithComposedIdentifier(composed);
        const auto data = extension ? webExtensionForExtension(extension) : nullptr;
        // The browser may have extensions that this web app has not discovered; they are passed
        // over.
        if (!data) continue;
        // This web app's entry, with the browser's command choices.
        auto webAppEntry = [&] {
            // Starts from what the web app already has, so its other settings stay, and replaces
            // the commands only when the browser has a dictionary of them.
            auto entry = _extensionStateForComposedIdentifier(composed).value_or(Value::Dictionary{});
            if (const auto* commands = value.find(KRTLumoraExtensionStateCommandsKey); commands && commands->asDictionary())
                entry[std::string(KRTLumoraExtensionStateCommandsKey)] = *commands;
            return entry;
        };
        // Unknown: the extension neither requests nor holds access to the web app's site.
        constexpr KRTWebExtensionPermissionState kUnknown = -2;
        if (data->permissionStateForURL(scope) == kUnknown) {
            _setExtensionStateInMemory(webAppEntry(), *extension);
            setExtensionIsEnabled(extension, true, true, true);
            changed = true;
            continue;
        }
        for (const auto& [text, expiry] : permissionMapFromEntry(*browserEntry, KRTExtensionStateGrantedPermissionOriginsKey)) {
            // A grant with an end date is not carried over; only lasting ones are.
            if (expiry != kWebExtensionsDistantFuture) continue;
            auto granted = KRTWebExtensionMatchPattern::matchPatternWithString(text);
            if (!granted || !granted->matchesURL(scope)) continue;
            auto pattern = domain ? KRTWebExtensionMatchPattern::matchPatternForDomain(*domain) : nullptr;
            auto description = pattern ? pattern->description() : std::nullopt;
            if (!description) continue;
            auto entry = webAppEntry();
            // Replaces the app's whole map of granted origins with one pattern, so even a browser
            // grant for all hosts shrinks to the app's own domain.
            entry[std::string(KRTExtensionStateGrantedPermissionOriginsKey)] = Value(Value::Dictionary{{*description, Value(kWebExtensionsDistantFuture)}});
            // The entry must be in memory before the next two calls, since loading permissions
            // reads it from there.
            _setExtensionStateInMemory(std::move(entry), *extension);
            setExtensionIsEnabled(extension, true, true, true);
            loadPermissionsIfNecessaryForExtension(data);
            changed = true;
            // One matching grant is enough; another would write the same entry again.
            break;
        }
    }
    // The loop changes memory only, so the file is written once, however many extensions were
    // copied.
    if (changed) _writeExtensionsStateToStorage();
    // Set even if nothing was copied, so an extension the user later turns off in the web app is
    // not turned on again at the next load.
    templateDefaults->setObject(Value(true), kCopiedKey);
}

std::filesystem::path KRTWebExtensionsController::_urlForExtensionSettingsForProductionLumora() {
    return lumora_webExtensionsSettingsDirectoryURLForProductionLumora() / "Extensions.plist";
}

const KRTExtensionDataClass& KRTWebExtensionsController::_extensionDataClass() const { return KRTWebExtensionData::dataClass(); }

void KRTWebExtensionsController::_loadEnabledExtension(const KRTExtensionPtr& extension) {
    auto data = webExtensionForExtension(extension);
    if (!data) return;
    // The banner of a remote turn-on is announced on a later turn of the main queue, once the
    // load that enabled the extension is done.
    outside::dispatch::Queue::main()->async([weakSelf = weak_from_this(), composed = composedIdentifierForExtensionStateForExtension(*extension)] {
        if (auto self = weakSelf.lock()) self->_postExtensionWasEnabledRemotelyNotificationIfNecessary(composed);
    });
    // Must come before the load below, so that the extension does not start with permissions the
    // user has taken back. The empty function means there is nothing to run afterwards.
    _loadPermissionsFromStorageForWebExtension(data, {});
    // Building the command list puts the user's stored shortcuts on the engine's commands, so
    // they answer from the first key press on.
    data->commands();
    data->load();
}

void KRTWebExtensionsController::_unloadPreviouslyEnabledExtension(const KRTExtensionPtr& extension) {
    // Unloaded whether or not the profile has a website data store: under automation an
    // extension of a profile without one runs in the engine controller's own store, and the
    // data's unload is what takes it out of there (and its toolbar item away).
    if (auto data = webExtensionForExtension(extension)) data->unload();
}

namespace {
// The first file of the extension's folder that fails its check (the controller's resource
// validation: a signed extension's file must be the one its signature seals; an unpacked,
// generated or test extension's files all pass). Links are checked as what they point at.
std::optional<std::filesystem::path> firstFileFailingItsCheck(KRTExtensionsController& controller, const KRTWebExtensionData& data) {
    const auto& extension = data.extension();
    if (!extension) return std::nullopt;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(data.resourcesDirectoryURL(), error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // Uses the entry's own type without following links, so a link to a folder is not passed
        // over as if it were a folder.
        if (it->symlink_status(typeError).type() == std::filesystem::file_type::directory) continue;
        auto url = outside::URL::fileURL(it->path());
        if (url && !controller.validateAndReadResourceWithExtensionURL(*url, extension, data.bundleCodeRef(), nullptr)) return it->path();
    }
    return std::nullopt;
}
}  // namespace

// Prepares the load at once and queues only the engine's part. Each failure on the way is recorded
// on the context as its load error and handed to the completion, and then nothing is queued.
void KRTWebExtensionsController::_loadWevcoreExtensionContext(const std::shared_ptr<KRTWebExtensionData>& data,
                                                              std::function<void(std::optional<outside::Error>)> completion) {
    if (!data) return;
    auto context = data->wevcoreContext();
    // A mended fault: the engine serves the extension's folder itself, so a signed extension's
    // files are checked against its signature here, before the engine has them; a file changed
    // after installation is refused (the check also unloads the extension), never run.
    if (auto changed = firstFileFailingItsCheck(*this, *data)) {
        auto error = outside::Error::withDescription("com.zantic.Lumora.WebExtensions", 2,
                                                     "The file " + changed->filename().string() + " does not match the extension's signature");
        context->setLoadError(error);
        if (completion) completion(error);
        return;
    }
    // The engine's extension controller says where its extensions run: under automation a
    // store that keeps nothing, else the profile's.
    auto store = wevcoreController()->dataStoreForExtensions(websiteDataStore());
    if (!store) {
        // A mended fault: a controller without a website data store has no engine to run the
        // extension in. The load fails with its reason, never silently, as if it had run.
        auto error = outside::Error::withDescription("com.zantic.Lumora.WebExtensions", 1, "No website data store to load the extension in");
        context->setLoadError(error);
        if (completion) completion(error);
        return;
    }
    auto directory = data->resourcesDirectoryURL().string();
    // In the engine controller's testing mode the extension runs from a copy whose scripts
    // first define stubs for the extension APIs the engine lacks (made again at every load,
    // in this profile's own folder; checked above as the extension's own files).
    if (wevcoreController()->testingMode()) {
        // The folder comes back empty when the profile has none, and that is turned into an error
        // instead of building a relative path.
        const auto profileFolder = _urlForWevcoreExtensionsDirectory();
        auto staged = profileFolder.empty()
                          ? outside::Result<std::filesystem::path>(outside::Error::withDescription(
                                "com.zantic.Lumora.WebExtensions", 3, "No folder of the profile's to run the extension from in testing mode"))
                          : outside::webengine::stageExtensionWithUnsupportedAPIStubs(data->resourcesDirectoryURL(),
                                                                                      profileFolder / "TestingMode" / data->baseURIHost().uuidString());
        if (!staged) {
            context->setLoadError(staged.error());
            if (completion) completion(staged.error());
            return;
        }
        // From here on the engine is given the staged copy; the extension's own folder stays as it
        // is.
        directory = staged->string();
    }
    // The operation owns the store and the context, so both last until the engine has answered,
    // even if the extension's data is dropped meanwhile.
    enqueueEngineOperation([store = std::move(store), context, directory, completion = std::move(completion)](EngineDone done) {
        // Weak, because the context stores it after a successful load and must not keep the engine
        // alive.
        std::weak_ptr<outside::webengine::EngineBackend> engine = store->engine();
        store->engine()->loadUnpackedExtension(directory, [context, engine, done, completion](outside::Result<std::string> loaded) {
            // The engine's answer is moved to the main queue before the context or the operation
            // queue is touched.
            outside::dispatch::Queue::main()->async([context, engine, done, completion, loaded = std::move(loaded)] {
                // Why the load failed stays among the context's errors until a load succeeds.
                if (loaded) {
                    context->setLoadedIdentifier(*loaded);
                    context->setLoadedEngine(engine);
                    context->setLoadError(std::nullopt);
                } else {
                    context->setLoadError(loaded.error());
                }
                const auto error = loaded ? std::nullopt : std::optional(loaded.error());
                // The completion comes before `done`, which may start the next operation or call
                // the idle waiters; those then find this load fully reported.
                if (completion) completion(error);
                done(error);
            });
        });
    });
}

void KRTWebExtensionsController::_unloadWevcoreExtensionContext(const std::shared_ptr<KRTWebExtensionData>& data,
                                                                std::function<void(std::optional<outside::Error>)> completion) {
    auto store = data ? wevcoreController()->dataStoreForExtensions(websiteDataStore()) : nullptr;
    if (!store) return;
    auto context = data->wevcoreContext();
    // Queued behind a load still in flight, so the engine's identifier is known by then.
    enqueueEngineOperation([store = std::move(store), context, completion = std::move(completion)](EngineDone done) {
        // Read when the operation runs, not when it is queued. With a load queued just before, the
        // identifier is set only by then; an extension that never loaded has none, and the queue
        // moves on.
        auto identifier = context->loadedIdentifier();
        if (!identifier) return done(std::nullopt);
        store->engine()->uninstallExtension(*identifier, [context, done, completion](outside::Status status) {
            outside::dispatch::Queue::main()->async([context, done, completion, status = std::move(status)] {
                // Cleared even when the engine reports a failure, so the context no longer counts
                // as loaded; the error still reaches the completion and the queue.
                context->setLoadedIdentifier(std::nullopt);
                const auto error = status ? std::nullopt : std::optional(status.error());
                if (completion) completion(error);
                done(error);
            });
        });
    });
}

// Starts the operation within this call when the engine is idle, otherwise leaves it at the end of
// the queue. Each operation must call its `done`, or the ones behind it never run.
void KRTWebExtensionsController::enqueueEngineOperation(EngineOperation operation) {
    engineOperations_.push_back(std::move(operation));
    if (!engineBusy_) runNextEngineOperation();
}

void KRTWebExtensionsController::runNextEngineOperation() {
    // An empty queue ends the busy period: waiters are called with the last error since the
    // previous idle moment, or with none.
    if (engineOperations_.empty()) {
        engineBusy_ = false;
        // The list is taken out and the busy flag cleared before any waiter is called, so a waiter
        // may queue new work or wait again without disturbing this loop.
        auto waiters = std::exchange(idleWaiters_, {});
        auto reported = std::exchange(lastEngineError_, std::nullopt);
        for (auto& waiter : waiters) waiter(reported);
        return;
    }
    // Set before the operation is called, so that work queued from inside it waits its turn.
    engineBusy_ = true;
    auto operation = std::move(engineOperations_.front());
    engineOperations_.pop_front();
    // An operation in the engine does not keep the controller alive; if the controller is gone
    // when it ends, the rest of the queue is dropped with it.
    std::weak_ptr<KRTWebExtensionsController> weak = std::static_pointer_cast<KRTWebExtensionsController>(shared_from_this());
    operation([weak](std::optional<outside::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        // A later success does not erase an earlier error: if one load fails and the next
        // succeeds, the waiters still hear of the failure. Of several errors the last one is kept.
        if (error) self->lastEngineError_ = error;
        self->runNextEngineOperation();
    });
}

void KRTWebExtensionsController::whenEngineIsIdle(std::function<void(std::optional<outside::Error>)> completion) {
    if (!engineBusy_) {
        // Even an idle engine answers on a later turn of the main queue, so a caller never gets
        // its completion before this call returns.
        outside::dispatch::Queue::main()->async([completion = std::move(completion), error = std::exchange(lastEngineError_, std::nullopt)] {
            completion(error);
        });
        return;
    }
    idleWaiters_.push_back(std::move(completion));
}

// MARK: Permissions

void KRTWebExtensionsController::loadPermissionsIfNecessaryForExtension(const std::shared_ptr<KRTWebExtensionData>& data) {
    // A loaded extension got its permissions when it was enabled; reading them again is not
    // needed.
    if (data && data->extension() && isExtensionLoaded(data->extension())) return;
    _loadPermissionsFromStorageForWebExtension(data, [] {});
}

// Fills the data's permissions from the stored entry, once per data object: defaults from the
// manifest, then stored values, then the administrator's policy on top. The completion runs on
// every way out, also when nothing was loaded, and before the function returns.
void KRTWebExtensionsController::_loadPermissionsFromStorageForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data,
                                                                              const std::function<void()>& completionHandler) {
    // Its destructor calls the completion. Being the first local declared, it is destroyed last,
    // so the completion sees the finished state, including a save at the very end.
    struct Finish {
        const std::function<void()>& completion;
        ~Finish() {
            if (completion) completion();
        }
    } finish{completionHandler};
    if (!data || data->hasLoadedPermissionsFromStorage() || !data->extension()) return;
    auto entry = _extensionStateForExtension(*data->extension());
    // Without a stored entry nothing loads (the policy applies once the extension has one).
    if (!entry) return;
    // The cleaned entry reaches the file with the next write.
    if (auto defaults = outside::Defaults::standard(); defaults && defaults->boolForKey(KRTDebugRemoveAllPermissionsOnLumoraLaunchKey)) {
        for (auto key : {KRTExtensionStateGrantedPermissionsKey, KRTExtensionStateGrantedPermissionOriginsKey, KRTExtensionStateRevokedPermissionsKey,
                         KRTExtensionStateRevokedPermissionOriginsKey, KRTExtensionStateOpenedPerSitePopoverKey})
            entry->erase(std::string(key));
        _setExtensionStateInMemory(*entry, *data->extension());
    }
    bool saveNeeded = false;
    // Requested permissions are granted until the user says otherwise; a stored date replaces
    // the default, and what the extension no longer asks for is dropped.
    KRTWebExtensionData::PermissionMap granted;
    // The manifest's permissions go in first and stored dates overwrite them. If the manifest asks
    // for "tabs" and the file holds "tabs" and "history", "tabs" takes its stored date, and
    // "history" is dropped unless the manifest lists it as optional.
    for (const auto& name : data->manifestPermissions()) granted[name] = kWebExtensionsDistantFuture;
    for (const auto& [name, date] : permissionMapFromEntry(*entry, KRTExtensionStateGrantedPermissionsKey)) granted[name] = date;
    const auto optional = data->manifestOptionalPermissions();
    const auto requested = data->manifestPermissions();
    std::erase_if(granted, [&](const auto& item) {
        const bool drop = !requested.count(item.first) && !optional.count(item.first);
        // Anything dropped also has to leave the file, so the entry is saved again at the end.
        saveNeeded |= drop;
        return drop;
    });
    data->setGrantedPermissions(granted);
    data->setRevokedPermissions(permissionMapFromEntry(*entry, KRTExtensionStateRevokedPermissionsKey));

    const bool allHosts = data->requestsAccessToAllHosts();
    const auto manifestOrigins = data->manifestPermissionOrigins();
    const auto optionalOrigins = data->manifestOptionalPermissionOrigins();
    // Used only for the log line about skipped patterns.
    std::string manifestOriginsText;
    for (const auto& origin : manifestOrigins) manifestOriginsText += (manifestOriginsText.empty() ? "" : ", ") + origin->description().value_or(std::string());
    // Turns one stored map into patterns and keeps those the manifest can still justify. Text that
    // is no longer a valid pattern is dropped and marks the entry for saving.
    auto readOrigins = [&](std::string_view key) {
        KRTWebExtensionData::OriginMap out;
        for (const auto& [text, date] : permissionMapFromEntry(*entry, key)) {
            auto pattern = KRTWebExtensionMatchPattern::matchPatternWithString(text);
            if (!pattern) {
                saveNeeded = true;
                continue;
            }
            // An extension that asks for all hosts keeps every stored pattern. One that does not
            // loses a stored all-hosts pattern and keeps the others only if they match a required
            // or optional origin.
            bool keep = allHosts;
            if (!keep && !pattern->matchesAllHosts()) {
                for (const auto* set : {&manifestOrigins, &optionalOrigins})
                    for (const auto& allowed : *set)
                        keep = keep || allowed->matchesPattern(*pattern, KRTWebExtensionMatchPatternOptionsMatchBidirectionally);
            }
            if (!keep) {
                lumora_webExtensionsLog().info("Skipping loading permission: {} since it doesn't match any manifest accessible patterns ({})",
                                               {extlog::Priv(text), extlog::Priv(manifestOriginsText)});
                saveNeeded = true;
                continue;
            }
            out.emplace(pattern, date);
        }
        return out;
    };
    data->setGrantedPermissionOrigins(readOrigins(KRTExtensionStateGrantedPermissionOriginsKey));
    data->setRevokedPermissionOrigins(readOrigins(KRTExtensionStateRevokedPermissionOriginsKey));
    // Applied after both origin maps are set, since setting them later would replace what the
    // policy granted or denied.
    _applyManagedExtensionPermissionsForWebExtension(data);
    data->setHasLoadedPermissionsFromStorage(true);
    // Written only if something was dropped above, so an ordinary load does not touch the file.
    if (saveNeeded) _savePermissionsToStorageForWebExtension(data);
}

// Reconciles the data with a file that something else changed. `previousEntry` is the state before
// that change; its patterns are handed to the data after the reload, so that it can compare the
// old origins with the new.
void KRTWebExtensionsController::_permissionsMayHaveBeenChangedExternallyForExtension(const std::shared_ptr<KRTWebExtensionData>& data,
                                                                                       const Value::Dictionary& previousEntry) {
    if (!data) return;
    auto patterns = [&](std::string_view key) {
        KRTWebExtensionData::OriginMap out;
        for (const auto& [text, date] : permissionMapFromEntry(previousEntry, key))
            if (auto pattern = KRTWebExtensionMatchPattern::matchPatternWithString(text)) out.emplace(pattern, date);
        return out;
    };
    const auto previouslyGranted = patterns(KRTExtensionStateGrantedPermissionOriginsKey);
    const auto previouslyRevoked = patterns(KRTExtensionStateRevokedPermissionOriginsKey);
    // Loaded afresh: the file changed under the data, which has loaded it before, and a load
    // that stops at the data's flag would reconcile against what is already in memory.
    data->setHasLoadedPermissionsFromStorage(false);
    // The completion runs before this call returns, which is why it may capture the local maps by
    // reference.
    _loadPermissionsFromStorageForWebExtension(data, [&] {
        data->previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally(previouslyGranted, previouslyRevoked);
    });
}

// Starts from the current entry and replaces its four permission keys, so the rest, such as the
// enabled state and the commands, is kept. An extension without an entry is not given one here.
void KRTWebExtensionsController::_savePermissionsToStorageForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data) {
    if (!data || !data->extension()) return;
    auto entry = _extensionStateForExtension(*data->extension());
    if (!entry) return;
    (*entry)[std::string(KRTExtensionStateGrantedPermissionsKey)] = permissionMapToValue(data->grantedPermissions());
    (*entry)[std::string(KRTExtensionStateRevokedPermissionsKey)] = permissionMapToValue(data->revokedPermissions());
    (*entry)[std::string(KRTExtensionStateGrantedPermissionOriginsKey)] = originMapToValue(data->grantedPermissionOrigins());
    (*entry)[std::string(KRTExtensionStateRevokedPermissionOriginsKey)] = originMapToValue(data->revokedPermissionOrigins());
    _setExtensionState(std::move(*entry), *data->extension());
}

// Puts the administrator's rules over what the user chose. The order counts: the user's origins
// are cleared first when all domains are managed, then allowed domains are granted, and denied
// ones are revoked last.
void KRTWebExtensionsController::_applyManagedExtensionPermissionsForWebExtension(const std::shared_ptr<KRTWebExtensionData>& data) {
    const auto& composed = data->composedIdentifier();
    auto& managed = managedExtensionsController();
    if (managed.allDomainsAreManagedForComposedIdentifier(composed)) {
        // Gathers granted and denied origins alike, so neither kind of user choice outlives a
        // policy that covers every domain.
        KRTWebExtensionMatchPatternSet all;
        for (const auto& [pattern, date] : data->grantedPermissionOrigins()) all.insert(pattern);
        for (const auto& [pattern, date] : data->revokedPermissionOrigins()) all.insert(pattern);
        if (!all.empty()) data->removeGrantedPermissions({}, all, true);
    }
    KRTWebExtensionMatchPatternSet allowed, denied;
    for (const auto& domain : managed.allowedDomainsForComposedIdentifier(composed))
        if (auto p = managedDomainPattern(domain)) allowed.insert(p);
    for (const auto& domain : managed.deniedDomainsForComposedIdentifier(composed))
        if (auto p = managedDomainPattern(domain)) denied.insert(p);
    if (!allowed.empty()) data->grantPermissions({}, allowed, kWebExtensionsDistantFuture);
    if (!denied.empty()) data->revokePermissions({}, denied, kWebExtensionsDistantFuture);
    // 0 leaves the user's choice alone, 1 allows private browsing, and any other state forbids it.
    switch (managed.managedExtensionPrivateBrowsingStateForComposedIdentifier(composed)) {
    case 0: break;
    case 1: data->setAllowedInPrivateBrowsing(true); break;
    default: data->setAllowedInPrivateBrowsing(false); break;
    }
}

// Returns the origins without the patterns that match all hosts and can report whether there were
// any. From one all-hosts pattern and one for example.com only the latter is left, and as 1
// differs from 2 the flag is true. The pointer may be null.
KRTWebExtensionMatchPatternSet KRTWebExtensionsController::_filteredOriginsRemovingAllHostsPatterns(const KRTWebExtensionMatchPatternSet& origins,
                                                                                                   bool* containedAllHostsPattern) {
    KRTWebExtensionMatchPatternSet filtered;
    for (const auto& pattern : origins)
        if (!pattern->matchesAllHosts()) filtered.insert(pattern);
    if (containedAllHostsPattern) *containedAllHostsPattern = filtered.size() != origins.size();
    return filtered;
}

void KRTWebExtensionsController::_automaticallyGrantPermissionsForTopLevelDomain(const std::shared_ptr<KRTWebExtensionData>& data,
                                                                                  std::string_view scopeURL) {
    if (!data) return;
    auto scope = outside::URL::parse(scopeURL);
    auto domain = scope && scope->host() ? outside::highLevelDomain(*scope->host()) : std::nullopt;
    // Stays null when the address does not parse, has no host or gives no domain, and then nothing
    // is granted.
    auto pattern = domain ? KRTWebExtensionMatchPattern::matchPatternForDomain(*domain) : nullptr;
    // Only while the user has decided nothing for the app's site.
    if (!pattern || data->permissionStateForURL(std::string(scopeURL)) != 0) return;
    // Loaded before granting, because loading sets the whole map of granted origins and would wipe
    // out a grant made earlier.
    loadPermissionsIfNecessaryForExtension(data);
    data->grantPermissions({}, {pattern}, kWebExtensionsDistantFuture);
}

void KRTWebExtensionsController::_grantRequestedPermissionsIfNecessaryForExtension(const std::shared_ptr<KRTLumoraExtension>& lumoraData) {
    const auto data = std::dynamic_pointer_cast<KRTWebExtensionData>(lumoraData);
    if (!data) return;
    // Loaded first, so "no granted origins" is said of the stored ones, not of a context that
    // holds none yet.
    _loadPermissionsFromStorageForWebExtension(data, {});
    // Once per browser: the listed search extensions that reach no site yet get the default
    // search provider's, in every profile.
    auto browserDefaults = lumora_browserDefaults();
    if (!data || !data->extension() || !browserDefaults ||
        browserDefaults->boolForKey(KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey))
        return;
    const auto& composed = data->composedIdentifier();
    // An extension that already reaches some site is left as it is, so a choice the user has made
    // is not widened.
    if (!builtInSearchExtensionComposedIdentifiers().count(composed) || !data->grantedPermissionOrigins().empty()) return;
    migratedWebNavigationExtensionIdentifiers_.insert(composed);
    auto domain = _domainForDefaultSearchProvider();
    auto pattern = domain ? KRTWebExtensionMatchPattern::matchPatternForDomain(*domain) : nullptr;
    if (!pattern) return;
    // The grant goes to the same extension in each profile's controller; profiles that do not have
    // it are skipped.
    for (const auto& controller : _allProfileWebExtensionsControllers()) {
        auto same = controller ? controller->webExtensionForExtension(data->extension()) : nullptr;
        if (!same) continue;
        // Granting in the completion puts it after the load. It also runs when the permissions
        // were loaded before, because the completion is called either way.
        controller->_loadPermissionsFromStorageForWebExtension(same, [&] { same->grantPermissions({}, {pattern}, kWebExtensionsDistantFuture); });
    }
}

void KRTWebExtensionsController::_finishedLoadingExtensions() {
    // Until enabled extensions have been asked for, the end of a load does not count, and the
    // one-time grant below is not used up.
    if (!loadEnabledExtensionsWasCalled()) return;
    // Set only at the end of loading, so every listed extension in this round could get its grant;
    // from then on _grantRequestedPermissionsIfNecessaryForExtension stops at this flag.
    if (auto browserDefaults = lumora_browserDefaults();
        browserDefaults && !browserDefaults->boolForKey(KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey))
        browserDefaults->setBool(true, KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey);
    KRTExtensionsController::_finishedLoadingExtensions();
}

// Gives access to all hosts, so it needs both the internal interface and a setting switched on for
// automation; without either it does nothing.
void KRTWebExtensionsController::_grantExtraDiscoveredExtensionsPermissionsForTesting(const KRTExtensionPtr& extension) {
    auto browserDefaults = lumora_browserDefaults();
    if (!KRTFeatureAvailability::shouldShowInternalUI() || !browserDefaults ||
        !browserDefaults->boolForKey(KRTEnableExtraDiscoveredExtensionsForAutomationTestingKey))
        return;
    if (auto data = webExtensionForExtension(extension))
        data->grantPermissions({}, KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPatternSet(), kWebExtensionsDistantFuture);
}

std::string_view KRTWebExtensionsController::extensionURLScheme() const { return KRTWebExtensionURLScheme; }

std::vector<std::shared_ptr<KRTWebExtensionsController>> KRTWebExtensionsController::_allProfileWebExtensionsControllers() {
    std::vector<std::shared_ptr<KRTWebExtensionsController>> controllers;
    // Controllers of another kind, and null ones, fail the cast and are left out.
    for (const auto& controller : allProfileExtensionsControllers())
        if (auto web = std::dynamic_pointer_cast<KRTWebExtensionsController>(controller)) controllers.push_back(std::move(web));
    return controllers;
}

// MARK: New tab page

KRTWebExtensionNewTabOverridePreferencesManager& KRTWebExtensionsController::tabOverridePreferencesManager() {
    // Made on first use when the controller was not made through make(): the manager holds
    // the controller weakly, which needs the controller's owner.
    if (!tabOverridePreferencesManager_)
        tabOverridePreferencesManager_ = std::make_unique<KRTWebExtensionNewTabOverridePreferencesManager>(
            std::static_pointer_cast<KRTWebExtensionsController>(shared_from_this()));
    return *tabOverridePreferencesManager_;
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionOverridingNewTabPage() {
    auto& manager = tabOverridePreferencesManager();
    auto defaults = lumora_browserDefaults();
    if (!manager.isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(*defaults)) return nullptr;
    auto data = manager._webExtensionOverridingNewTabPageWithDefaults(*defaults);
    // A stored preference is not enough: the extension must still be found and must still offer a
    // new tab page, otherwise null is returned.
    return data && data->newTabOverridePageURL() ? data : nullptr;
}

void KRTWebExtensionsController::_updateExtensionNewTabPageIfNecessary() {
    // Without a cloud state manager there is nothing to follow, and the new tab page stays as it
    // is.
    if (auto* cloud = KRTCloudExtensionStateManager::sharedManager()) cloud->updateNewTabPageFromCloudDeviceState();
}

KRTUsagewellExtensionsStatistics KRTWebExtensionsController::extensionStatisticsReport() {
    auto defaults = lumora_browserDefaults();
    // Asked once for the whole report, not for each extension.
    const bool newTabPageIsOverridden = tabOverridePreferencesManager().isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(*defaults);
    return KRTUsagewellExtensionsStatistics(
        extensions(), [this](const outside::desktop::Extension& extension) { return _developerIdentifierForExtension(extension); },
        [this](const outside::desktop::Extension& extension) { return composedIdentifierForExtensionStateForExtension(extension); },
        [this](const KRTExtensionPtr& extension) {
            KRTExtensionTelemetryData telemetry;
            telemetry.enabled = isExtensionLoaded(extension);
            telemetry.identifier = composedIdentifierForExtensionStateForExtension(*extension);
            // An extension that cannot be read reports only whether it is on.
            if (auto data = webExtensionForExtension(extension)) {
                telemetry.manifestVersion = data->manifestVersion();
                telemetry.allWebsitesPermissionLevel = data->hasPermissionToAccessAllHosts();
                // Only the numbers of granted and denied origins go into the record, not the
                // origins themselves.
                telemetry.websitesGrantedAccessCount = data->currentPermissionOrigins().size();
                telemetry.websitesDeniedAccessCount = data->revokedPermissionOrigins().size();
                telemetry.canOverrideNewTabPage = data->newTabOverridePageURL().has_value();
            }
            return telemetry;
        },
        newTabPageIsOverridden);
}

namespace {
// A name that is one entry of a folder: not empty, no separator, not "." or "..". Composed
// identifiers and profile server identifiers come from manifests and hosts, so one that could
// reach another folder names none.
bool isSingleFolderEntryName(std::string_view name) {
    // "Default" passes, while "..", "a/b" and an empty name do not. A zero byte is refused as
    // well, since system calls would end the path there and use a shorter name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}
}  // namespace

// An untitled profile counts as having no name, so callers choose their own fallback.
std::optional<std::string> KRTWebExtensionsController::profileName() {
    auto record = profile();
    if (!record || record->title.empty()) return std::nullopt;
    return record->title;
}

// Gives the folder under which each extension's engine storage lies. An empty path means there is
// none, and callers must check for it before appending a name, or they would get a relative path.
std::filesystem::path KRTWebExtensionsController::_urlForWevcoreExtensionsDirectory() const {
    if (lumora_isWebAppProxy()) {
        auto settings = lumora_webAppSettingsDirectoryURL();
        return settings ? *settings / "WebExtensions" : std::filesystem::path();
    }
    const bool isDefault = KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile(profileServerID());
    // A profile's server identifier becomes a folder name here, so it has to pass the check below
    // first.
    const std::string folder = isDefault ? "Default" : profileServerID();
    if (!isSingleFolderEntryName(folder)) return {};
    // Inside the profile's own settings folder: beside it, every settings folder with the same
    // parent would share it, and one profile's deletions would take another's data. Storage kept
    // at the old place is copied in when the profile starts (KRTWebExtensionSQLiteStoreMigrator).
    return lumora_containerSettingsDirectory() / "Wevcore" / "WebExtensions" / folder;
}

void KRTWebExtensionsController::_deleteStorageForExtensionWithComposedIdentifier(const std::string& composedIdentifier) {
    auto standard = outside::Defaults::standard();
    const bool keepStorage = standard && standard->boolForKey(KRTDebugUseNonPersistentExtensionStorageKey);
    const auto storage = _urlForWevcoreExtensionsDirectory();
    // All three conditions guard the recursive delete: an empty folder path would make the target
    // relative to the working directory, and an identifier such as ".." would name the parent
    // folder with every extension's storage.
    if (!keepStorage && !storage.empty() && isSingleFolderEntryName(composedIdentifier)) {
        lumora_extensionsLog().info("Deleting storage for removed extension with composed identifier {}", {extlog::Priv(composedIdentifier)});
        // A link in the folder is removed, never followed.
        std::error_code error;
        // A folder that does not exist is no error for remove_all, so an extension that never
        // stored anything passes quietly.
        std::filesystem::remove_all(storage / composedIdentifier, error);
        if (error)
            lumora_extensionsLog().error(
                "Failed to delete storage for removed extension with composed identifier {}: {}",
                {extlog::Priv(composedIdentifier),
                 extlog::Pub(lumora_privacyPreservingDescription(outside::posixError(error.value(), "remove", storage / composedIdentifier)))});
    }
}

// Removes what this class adds for an extension, its storage and its new tab preference, before
// the base class handles the rest.
void KRTWebExtensionsController::_deleteStateForExtensionWithComposedIdentifier(const std::string& composedIdentifier) {
    _deleteStorageForExtensionWithComposedIdentifier(composedIdentifier);
    _clearNewTabPreferenceIfNecessaryForRemovedExtensionWithComposedIdentifier(composedIdentifier);
    KRTExtensionsController::_deleteStateForExtensionWithComposedIdentifier(composedIdentifier);
}

// Passing null clears the choice, so no extension provides the new tab page.
void KRTWebExtensionsController::setWebExtensionOverridingNewTabPage(const std::shared_ptr<KRTWebExtensionData>& data) {
    auto defaults = lumora_browserDefaults();
    if (data) tabOverridePreferencesManager().setNewTabBehaviorWithExtensionComposedIdentifier(data->composedIdentifier(), *defaults);
    else tabOverridePreferencesManager().clearNewTabBehaviorInDefaults(*defaults);
}

double KRTWebExtensionsController::pendingSiteAccessTimeoutInterval(const outside::Defaults& defaults) {
    const double debugInterval = defaults.doubleForKey(KRTDebugExtensionSiteAccessTimeoutIntervalKey);
    // Zero counts as not set and gives 60; any other value is used as it is, so a setting of 5
    // gives 5.
    return debugInterval != 0 ? debugInterval : 60;
}

double KRTWebExtensionsController::pendingSiteAccessTimeoutInterval() {
    auto defaults = outside::Defaults::standard();
    // Without standard defaults the same 60 applies as for an unset value.
    return defaults ? pendingSiteAccessTimeoutInterval(*defaults) : 60;
}
