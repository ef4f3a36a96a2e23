// What the host asks the web extensions controller: lookups by identifier, host and URL, the
// persistent form of extension page URLs, unpacked extensions loaded for one run, content
// blockers, commands and their shortcut conflicts; and the choices it makes by itself: turning
// on an extension nobody chose for (an unpacked one, or one on in the cloud), turning off one
// whose supported browser versions exclude this one, and dropping keys of an earlier engine.
#include <algorithm>

#include <unicode/unistr.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"

using outside::Value;

namespace krt_webextension_detail {
// A localised format of this library filled in (KRTWebExtensionDataDisplay.cpp).
std::string displayFormat(std::string_view englishFormat, std::initializer_list<Value> arguments);
}  // namespace krt_webextension_detail
using krt_webextension_detail::displayFormat;
namespace extlog = outside::log;

namespace {

// Keys an earlier engine kept in an extension's entry. The last seen base URI is not among them
// here, though the earlier engine's list had it, since removing it lost data: the data object takes
// its base URI host from it, and lumora-browser serves an extension's pages under a stand-in
// origin made from the base URI, so dropping it at each load gave the extension a new base URI
// at every launch and its pages lost their local storage.
constexpr std::string_view kEarlierEngineStateKeys[] = {"LastSeenVersion", "BackgroundPageListeners", "BackgroundPageListenersVersion",
                                                        "DeclarativeNetRequestRulesetState"};
constexpr std::string_view kLastSeenUniqueIdentifierKey = "LastSeenUniqueIdentifier";

// An extension page's URL, when it is one.
std::optional<outside::URL> webExtensionPageURL(std::string_view text) {
    auto url = outside::URL::parse(text);
    if (!url || !lumora_isLumoraExtensionURL(*url) || !url->host()) return std::nullopt;
    return url;
}

// The same URL with another (already encoded) host.
std::optional<std::string> webExtensionURLWithHost(const outside::URL& url, std::string_view encodedHost) {
    std::string text = std::string(KRTWebExtensionURLScheme) + "://" + std::string(encodedHost) + url.percentEncodedPath();
    if (url.percentEncodedQuery()) text += "?" + *url.percentEncodedQuery();
    if (url.percentEncodedFragment()) text += "#" + *url.percentEncodedFragment();
    auto rebuilt = outside::URL::parse(text);
    if (!rebuilt) return std::nullopt;
    return rebuilt->absoluteString();
}

}  // namespace

// MARK: Lookups

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionForExtensionIdentifier(const outside::UUID& uniqueIdentifier) {
    return webExtensionForExtension(extensionWithUUID(uniqueIdentifier));
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionForComposedIdentifier(std::string_view composedIdentifier) {
    return webExtensionForExtension(extensionWithComposedIdentifier(composedIdentifier));
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionForBundleIdentifier(std::string_view bundleIdentifier) {
    return webExtensionForExtension(extensionWithBundleIdentifier(bundleIdentifier));
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionForBaseURIHost(std::string_view host) {
    return webExtensionForExtension(extensionWithBaseURIHost(host));
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionForURL(std::string_view url) {
    auto canonical = canonicalURLForWebExtensionURL(url);
    auto parsed = canonical ? webExtensionPageURL(*canonical) : std::nullopt;
    return parsed ? webExtensionForBaseURIHost(*parsed->host()) : nullptr;
}

std::optional<std::string> KRTWebExtensionsController::canonicalURLForWebExtensionURL(std::string_view url) {
    auto parsed = webExtensionPageURL(url);
    if (!parsed) return std::nullopt;
    if (outside::UUID::fromString(*parsed->host())) {
        if (!webExtensionForBaseURIHost(*parsed->host())) return std::nullopt;
        return parsed->absoluteString();
    }
    return _extensionURLToLoadFromPersistentStateURL(parsed->absoluteString());
}

std::optional<std::string> KRTWebExtensionsController::_persistentStateURLForExtensionURL(std::string_view url) {
    auto parsed = webExtensionPageURL(url);
    auto data = parsed ? webExtensionForBaseURIHost(*parsed->host()) : nullptr;
    if (!data) return std::nullopt;
    return webExtensionURLWithHost(*parsed, outside::percentEncode(data->composedIdentifier(), outside::URLCharacterSet::Host));
}

std::optional<std::string> KRTWebExtensionsController::_extensionURLToLoadFromPersistentStateURL(const std::optional<std::string>& url) {
    auto parsed = url ? webExtensionPageURL(*url) : std::nullopt;
    auto named = parsed ? lumora_composedIdentifierAndProfileIdentifierInLumoraWebExtensionURL(*parsed) : std::nullopt;
    auto data = named ? webExtensionForComposedIdentifier(named->first) : nullptr;
    if (!data) return std::nullopt;
    return webExtensionURLWithHost(*parsed, data->baseURIHost().uuidString());
}

std::optional<outside::Date> KRTWebExtensionsController::installationDateForExtension(const KRTExtensionPtr& extension) {
    const auto* entry = extension ? _extensionStateEntryForExtension(*extension) : nullptr;
    auto added = entry ? entry->find(KRTExtensionStateExtensionAddedDateKey) : Value::Dictionary::const_iterator{};
    if (!entry || added == entry->end()) return std::nullopt;
    return added->second.asDate();
}

std::vector<KRTExtensionPtr> KRTWebExtensionsController::enabledExtensionsWithPrivateBrowsingEnabled(bool privateBrowsing) {
    auto enabled = enabledExtensions();
    if (!privateBrowsing) return enabled;
    std::erase_if(enabled, [&](const KRTExtensionPtr& extension) {
        auto data = webExtensionForExtension(extension);
        return !data || !data->allowedInPrivateBrowsing();
    });
    return enabled;
}

// MARK: State entry

std::optional<std::string> KRTWebExtensionsController::lastSeenUniqueIdentiferForWebExtension(KRTWebExtensionData& data) {
    const auto* entry = data.extension() ? _extensionStateEntryForExtension(*data.extension()) : nullptr;
    auto stored = entry ? entry->find(kLastSeenUniqueIdentifierKey) : Value::Dictionary::const_iterator{};
    if (!entry || stored == entry->end() || !stored->second.asString()) return std::nullopt;
    return *stored->second.asString();
}

void KRTWebExtensionsController::saveUniqueIdentifierToStorageForWebExtension(KRTWebExtensionData& data) {
    const auto extension = data.extension();
    const auto* entry = extension ? _extensionStateEntryForExtension(*extension) : nullptr;
    if (!entry) return;
    const auto identifier = data.uniqueIdentifier().uuidString();
    if (lastSeenUniqueIdentiferForWebExtension(data) == identifier) return;
    auto updated = *entry;
    updated[std::string(kLastSeenUniqueIdentifierKey)] = identifier;
    _setExtensionState(std::move(updated), *extension);
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionsController::webExtensionForExtension(const KRTExtensionPtr& extension) {
    return std::dynamic_pointer_cast<KRTWebExtensionData>(extensionDataForExtension(extension));
}

bool KRTWebExtensionsController::extensionIsEnabledInAnyWebApp(const outside::desktop::Extension& extension,
                                                               const std::optional<std::string>& developerIdentifier) {
    const auto composed = _composedIdentifierForStateOfExtensionWithBundleIdentifier(extension.identifier(), developerIdentifier);
    auto files = lumora_webAppExtensionSettingsURLsWithDirectory("WebExtensions", "Extensions.plist");
    // A mended fault: a web app that has not run since earlier builds still has its file in
    // "Extensions" of its settings folder (it moves at the app's next start); leaving those
    // out would answer false for what such an app has on.
    for (auto& earlier : lumora_webAppExtensionSettingsURLsWithDirectory("Extensions", "Extensions.plist")) {
        const auto moved = earlier.parent_path().parent_path() / "WebExtensions" / "Extensions.plist";
        if (std::find(files.begin(), files.end(), moved) == files.end()) files.push_back(std::move(earlier));
    }
    for (const auto& file : files) {
        const auto state = _readExtensionsStateFromStorageFromURL(file);
        const auto entry = state.find(composed);
        const auto* enabled = entry != state.end() ? entry->second.find(KRTLumoraExtensionStateEnabledKey) : nullptr;
        if (enabled && enabled->asBool() == true) return true;
    }
    return false;
}

void KRTWebExtensionsController::removeOldExtensionStateForExtension(const KRTExtensionPtr& extension) {
    const auto* entry = _extensionStateEntryForExtension(*extension);
    if (!entry) return;
    auto updated = *entry;
    bool changed = false;
    for (auto key : kEarlierEngineStateKeys) changed |= updated.erase(std::string(key)) > 0;
    if (changed) _setExtensionState(std::move(updated), *extension);
}

// MARK: Unpacked extensions

bool KRTWebExtensionsController::loadUnpackedExtension(const KRTExtensionPtr& extension) {
    lumora_webExtensionsLog().info("Loading unpacked extension {}", {extlog::Priv(extension->identifier())});
    if (!temporaryExtensionIdentifiers_.insert(extension->identifier()).second) {
        lumora_webExtensionsLog().info("Not loading temporary extension since it already exists.");
        return false;
    }
    unpacked_.push_back(extension);
    return loadExtension(extension);
}

KRTExtensionPtr KRTWebExtensionsController::unpackedExtensionWithIdentifier(std::string_view identifier) const {
    const auto& unpacked = unpackedExtensions();
    auto found = std::find_if(unpacked.begin(), unpacked.end(), [&](const KRTExtensionPtr& extension) { return extension->identifier() == identifier; });
    return found == unpacked.end() ? nullptr : *found;
}

// MARK: Queries

bool KRTWebExtensionsController::anyWebExtensionContentBlockerEnabled() {
    for (const auto& extension : extensions()) {
        if (!extensionIsEnabled(extension)) continue;
        auto data = webExtensionForExtension(extension);
        if (data && data->wevcoreExtension() && data->wevcoreExtension()->hasContentModificationRules()) return true;
    }
    return false;
}

std::vector<std::shared_ptr<KRTWebExtensionData>> KRTWebExtensionsController::enabledWebExtensionsSortedByDisplayShortName() {
    std::vector<KRTExtensionPtr> enabled;
    if (loadEnabledExtensionsWasCalled()) enabled = enabledExtensions();
    else std::copy_if(extensions().begin(), extensions().end(), std::back_inserter(enabled), [&](const auto& e) { return extensionIsEnabled(e); });
    std::vector<std::pair<std::string, std::shared_ptr<KRTWebExtensionData>>> named;
    for (const auto& extension : enabled)
        if (auto data = webExtensionForExtension(extension)) named.emplace_back(data->displayShortName().value_or(std::string()), data);
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return KRTWebExtensionUtilities::precedesInLocalizedStandardOrder(a.first, b.first); });
    std::vector<std::shared_ptr<KRTWebExtensionData>> sorted;
    for (auto& [name, data] : named) sorted.push_back(std::move(data));
    return sorted;
}

std::optional<KRTWebExtensionCommandShortcutConflict> KRTWebExtensionsController::_firstConflctForCommand(
    const KRTWebExtensionCommand& command, const std::vector<std::shared_ptr<KRTWebExtensionData>>& sortedWebExtensions) {
    const auto shortcut = command.shortcut();
    if (shortcut.empty()) return std::nullopt;
    // Equal without regard to case, for any letter (a shortcut may name a key of any alphabet).
    auto lowered = [](const std::string& text) { return icu::UnicodeString::fromUTF8(text).foldCase(); };
    const auto wanted = lowered(shortcut);
    for (const auto& data : sortedWebExtensions) {
        if (!data) continue;
        for (const auto& other : data->commands()) {
            const auto otherShortcut = other->shortcut();
            if (otherShortcut.empty() || lowered(otherShortcut) != wanted) continue;
            return KRTWebExtensionCommandShortcutConflict(otherShortcut, data->displayName().value_or(std::string()),
                                                          data->displayShortName().value_or(std::string()));
        }
    }
    return std::nullopt;
}

std::vector<KRTWebExtensionCommandShortcutConflict> KRTWebExtensionsController::_commandShortcutConflictsForExtension(
    KRTWebExtensionData& data, const std::vector<std::shared_ptr<KRTWebExtensionData>>& sortedWebExtensions) {
    std::vector<KRTWebExtensionCommandShortcutConflict> conflicts;
    for (const auto& command : data.commands())
        if (auto conflict = _firstConflctForCommand(*command, sortedWebExtensions)) conflicts.push_back(std::move(*conflict));
    return conflicts;
}

// MARK: Choices made here

std::set<std::string> KRTWebExtensionsController::extensionStateKeysToCopy() const {
    auto keys = KRTExtensionsController::extensionStateKeysToCopy();
    for (auto key : {KRTWebExtensionStateAccessibleOriginsKey, KRTWebExtensionStatePermissionsKey, KRTExtensionStateGrantedPermissionsKey,
                     KRTExtensionStateRevokedPermissionsKey, KRTExtensionStateGrantedPermissionOriginsKey, KRTExtensionStateRevokedPermissionOriginsKey,
                     KRTExtensionStateLastSeenVersionKey, std::string_view("RequestedOptionalAccessToAllHosts")})
        keys.emplace(key);
    return keys;
}

void KRTWebExtensionsController::setExtensionIsEnabled(const KRTExtensionPtr& extension, bool enabled, bool dueToUserGesture,
                                                       bool skipSavingToStorage) {
    if (enabled) {
        auto data = webExtensionForExtension(extension);
        if (!data || !data->canLoad()) return;
        // In a web app a turn-on the user makes gives the extension the app's site; never in
        // one started for guided browsing.
        if (!skipSavingToStorage && lumora_isWebAppProxy() && !lumora_isWebAppProxyForGuidedBrowsing())
            if (auto manifest = lumora_webAppManifest()) _automaticallyGrantPermissionsForTopLevelDomain(data, manifest->scope().absoluteString());
    } else {
        // What the user approved is forgotten with a turn-off: turning it on again approves
        // what it can do then. An unload for any other reason (extensions off globally, the
        // policy, a reset) keeps it, so an update that arrives meanwhile and can do more is
        // still noticed when the extension loads again.
        clearPermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForExtension(extension);
    }
    KRTExtensionsController::setExtensionIsEnabled(extension, enabled, dueToUserGesture, skipSavingToStorage);
}

bool KRTWebExtensionsController::extensionIsEnabled(const KRTExtensionPtr& extension) {
    // The base's answer first: an extension that is off needs no data object to say so.
    if (!KRTExtensionsController::extensionIsEnabled(extension)) return false;
    // Asked often (lists, menus): the load check that tells of a problem is made when loading.
    auto data = webExtensionForExtension(extension);
    return data && data->_canLoadWithoutLogging();
}

bool KRTWebExtensionsController::_extensionShouldBeEnabled(const KRTExtensionPtr& extension) {
    auto data = webExtensionForExtension(extension);
    if (!data || !data->canLoad()) return false;
    return KRTExtensionsController::_extensionShouldBeEnabled(extension);
}

bool KRTWebExtensionsController::_extensionShouldBeAutomaticallyEnabled(const KRTExtensionPtr& extension) {
    const auto composed = composedIdentifierForExtensionStateForExtension(*extension);
    const auto* cloud = KRTCloudExtensionStateManager::sharedManager();
    const bool inCloud = cloud && cloud->isExtensionEnabledInCloudWithComposedIdentifier(composed, profileServerID());
    const bool unpackedInDefaultProfile = isUnpackedExtension(*extension) && KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile(profileServerID());
    if (!inCloud && !unpackedInDefaultProfile) return false;
    lumora_cloudExtensionsLog().info(inCloud ? "Automatically enabling extension {} on download since it's on in the cloud"
                                             : "Automatically enabling unpacked extension {}",
                                     {outside::log::Hashed(composed)});
    _storeAutomaticallyEnabledState(extension);
    return true;
}

void KRTWebExtensionsController::_storeAutomaticallyEnabledState(const KRTExtensionPtr& extension) {
    // The three keys join what the entry holds already (its added date, its profile
    // identifier), which replacing the entry would lose.
    auto entry = _extensionStateForExtension(*extension).value_or(Value::Dictionary{});
    entry[std::string(KRTLumoraExtensionStateEnabledKey)] = true;
    entry[std::string(KRTLumoraExtensionStateLastEnabledModificationDate)] = Value(outside::dispatch::wallNow());
    entry[std::string(KRTLumoraExtensionStateEnabledByUserGestureKey)] = false;
    _setExtensionState(std::move(entry), *extension);
}

void KRTWebExtensionsController::_updateExtensionStateIfThisVersionOfLumoraIsNotSupported(const KRTExtensionPtr& extension) {
    const auto* entry = _extensionStateEntryForExtension(*extension);
    auto enabled = entry ? entry->find(KRTLumoraExtensionStateEnabledKey) : Value::Dictionary::const_iterator{};
    if (!entry || enabled == entry->end() || !enabled->second.asBool().value_or(false)) return;
    auto data = webExtensionForExtension(extension);
    if (!data) return;
    const auto support = data->extensionSupportsCurrentLumoraVersion();
    if (support == KRTWebExtensionVersionSupport::Supported) return;
    // A mended fault: an extension without a display name would be named by nothing in the
    // message, which then tells the person nothing of which extension was turned off; its
    // bundle identifier names it instead.
    const std::string name = _displayNameForExtension(extension).value_or(extension->identifier());
    // From the library's string table, the name in typographic quotation marks.
    std::string message;
    switch (support) {
    case KRTWebExtensionVersionSupport::BrowserTooOld:
    case KRTWebExtensionVersionSupport::ManifestVersionTooNew:
    case KRTWebExtensionVersionSupport::ManifestVersionUnknown:
        message = displayFormat("\u201C%@\u201D has been turned off because it requires a newer version of Lumora.", {Value(name)});
        break;
    case KRTWebExtensionVersionSupport::BrowserTooNew:
    case KRTWebExtensionVersionSupport::ManifestVersionTooOld:
        message = displayFormat("\u201C%@\u201D has been turned off because it requires an older version of Lumora.", {Value(name)});
        break;
    case KRTWebExtensionVersionSupport::InvalidVersion:
        message = displayFormat("\u201C%@\u201D has been turned off because it specifies an invalid version of Lumora.", {Value(name)});
        break;
    default: break;
    }
    KRTExtensionsController::setExtensionIsEnabled(extension, false);
    _showPromptForExtensionDisabledBecauseItDoesNotSupportThisVersionOfLumoraWithMessage(message, data->uniqueIdentifier().uuidString());
}
