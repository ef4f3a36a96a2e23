/*
 * Resolves, stores and publishes which extension's page opens in new tabs and in new windows. Both
 * choices share the same private routines, and a Keys record tells these which settings to use.
 * Reading goes from composedIdentifierFor, where a managed page wins, through webExtensionFor to
 * isOverriddenByAnEnabledExtension, which adds the enabled and private browsing checks. Writing
 * goes through store, which answers true for the default profile; for new tabs that leads to a
 * dated change and a notice to the cloud state manager. Once the weakly held controller is gone,
 * no choice is written.
 */
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"

#include <algorithm>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;

// The first key addresses the default profile's dictionary in the defaults; the other three
// members serve the settings of other profiles. The views do not own their text, so they must
// point at constants that live as long as the record.
struct KRTWebExtensionNewTabOverridePreferencesManager::Keys {
    std::string_view defaultsKey;
    std::string_view identifierSettingKey;
    std::string_view behaviorSettingKey;
    std::int64_t behavior;
};

namespace {

std::mutex& newTabOverrideManagedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the slot itself by reference, so a caller must hold newTabOverrideManagedMutex for as
// long as it uses the result.
std::shared_ptr<KRTManagedNewTabPageController>& newTabOverrideManagedShared() {
    static std::shared_ptr<KRTManagedNewTabPageController> shared = std::make_shared<KRTManagedNewTabPageController>();
    return shared;
}

std::optional<std::string> newTabOverrideManagedIdentifier() {
    auto managed = KRTManagedNewTabPageController::sharedController();
    // In state 2 without an identifier the result is still nullopt, and composedIdentifierFor
    // falls through to the user's choice.
    if (managed->managedNewTabPageState() != KRTManagedNewTabPageController::kManagedByExtension) return std::nullopt;
    return managed->managedNewTabPageExtensionComposedIdentifier();
}

}  // namespace

std::shared_ptr<KRTManagedNewTabPageController> KRTManagedNewTabPageController::sharedController() {
    std::lock_guard lock(newTabOverrideManagedMutex());
    // The shared pointer is copied while the lock is held, so the caller's controller stays alive
    // even when setSharedController swaps in another right after.
    return newTabOverrideManagedShared();
}

void KRTManagedNewTabPageController::setSharedController(std::shared_ptr<KRTManagedNewTabPageController> controller) {
    std::lock_guard lock(newTabOverrideManagedMutex());
    // Null installs a fresh base controller, whose state is 0, so sharedController does not return
    // null and its callers can dereference the result unchecked.
    newTabOverrideManagedShared() = controller ? std::move(controller) : std::make_shared<KRTManagedNewTabPageController>();
}

namespace {

const KRTWebExtensionNewTabOverridePreferencesManager::Keys& newTabOverrideTabKeys() {
    // Positional, in the member order of Keys: swapping the two setting keys would still compile
    // but put the identifier under the behavior key.
    static const KRTWebExtensionNewTabOverridePreferencesManager::Keys keys{
        KRTNewTabOverrideExtensionDefaultsKey, KRTNewTabExtensionIdentifierSettingKey, KRTNewTabsBehaviorSettingKey, KRTNewTabsBehaviorExtensionPage};
    return keys;
}

const KRTWebExtensionNewTabOverridePreferencesManager::Keys& newTabOverrideWindowKeys() {
    static const KRTWebExtensionNewTabOverridePreferencesManager::Keys keys{KRTNewWindowOverrideExtensionDefaultsKey,
                                                                            KRTNewWindowExtensionIdentifierSettingKey, KRTNewWindowBehaviorSettingKey,
                                                                            KRTNewWindowBehaviorExtensionPage};
    return keys;
}

}  // namespace

KRTWebExtensionNewTabOverridePreferencesManager::KRTWebExtensionNewTabOverridePreferencesManager(std::weak_ptr<KRTWebExtensionsController> controller)
    : controller_(std::move(controller)) {}

std::optional<std::string> KRTWebExtensionNewTabOverridePreferencesManager::composedIdentifierFor(const Keys& keys, const outside::Defaults& defaults) const {
    // Checked before the controller is locked, so a managed identifier is answered whatever the
    // profile, and even after the controller has gone.
    if (auto managed = newTabOverrideManagedIdentifier()) return managed;
    auto controller = controller_.lock();
    if (!controller) return std::nullopt;
    // The default profile's entry sits in a dictionary under its own server identifier; a missing
    // dictionary, a missing entry and a non-string entry all mean no choice.
    if (controller->profileServerID() == KRTExtensionsController::kDefaultProfileServerID) {
        auto stored = defaults.dictionaryForKey(keys.defaultsKey);
        if (!stored) return std::nullopt;
        auto entry = stored->find(controller->profileServerID());
        if (entry == stored->end() || !entry->second.asString()) return std::nullopt;
        return *entry->second.asString();
    }
    auto profile = controller->profile();
    if (!profile) return std::nullopt;
    auto value = profile->settings.find(keys.identifierSettingKey);
    if (value == profile->settings.end() || !value->second.asString()) return std::nullopt;
    // This can be the empty string, which store leaves behind on clearing; webExtensionFor turns
    // it into no extension, while the public identifier getters pass it on.
    return *value->second.asString();
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionNewTabOverridePreferencesManager::webExtensionFor(const Keys& keys,
                                                                                                     const outside::Defaults& defaults) const {
    auto controller = controller_.lock();
    if (!controller) return nullptr;
    auto identifier = composedIdentifierFor(keys, defaults);
    // A cleared profile setting is the empty string.
    if (!identifier || identifier->empty()) return nullptr;
    return controller->webExtensionForComposedIdentifier(*identifier);
}

bool KRTWebExtensionNewTabOverridePreferencesManager::isOverriddenByAnEnabledExtension(const Keys& keys, const outside::Defaults& defaults,
                                                                                       bool inPrivateBrowsing) const {
    // webExtensionFor releases its own lock on the controller when it returns, so this one keeps
    // the controller alive for the extensionIsEnabled call.
    auto controller = controller_.lock();
    auto data = webExtensionFor(keys, defaults);
    if (!controller || !data || !data->extension()) return false;
    // Private browsing narrows the answer: an enabled extension without this permission gives true
    // when inPrivateBrowsing is false and false when it is true.
    if (inPrivateBrowsing && !data->allowedInPrivateBrowsing()) return false;
    return controller->extensionIsEnabled(data->extension());
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionNewTabOverridePreferencesManager::_webExtensionOverridingNewTabPageWithDefaults(
    const outside::Defaults& defaults) const {
    return webExtensionFor(newTabOverrideTabKeys(), defaults);
}

std::optional<std::string> KRTWebExtensionNewTabOverridePreferencesManager::extensionComposedIdentifierForNewTabPreferenceInDefaults(
    const outside::Defaults& defaults) const {
    return composedIdentifierFor(newTabOverrideTabKeys(), defaults);
}

bool KRTWebExtensionNewTabOverridePreferencesManager::isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(const outside::Defaults& defaults) const {
    return isOverriddenByAnEnabledExtension(newTabOverrideTabKeys(), defaults, false);
}

bool KRTWebExtensionNewTabOverridePreferencesManager::shouldNewTabPageOverriddenByAnEnabledExtensionApplyInPrivateBrowsingWithUserDefaults(
    const outside::Defaults& defaults) const {
    return isOverriddenByAnEnabledExtension(newTabOverrideTabKeys(), defaults, true);
}

bool KRTWebExtensionNewTabOverridePreferencesManager::store(const Keys& keys, const std::optional<std::string>& composedIdentifier,
                                                            outside::Defaults& defaults, bool setBehavior) {
    auto controller = controller_.lock();
    if (!controller) return false;
    if (controller->profileServerID() == KRTExtensionsController::kDefaultProfileServerID) {
        // The whole dictionary is read, changed in one entry and written back, so entries under
        // other identifiers survive.
        auto map = defaults.dictionaryForKey(keys.defaultsKey).value_or(Value::Dictionary{});
        if (composedIdentifier) map[controller->profileServerID()] = Value(*composedIdentifier);
        else map.erase(controller->profileServerID());
        defaults.setObject(Value(std::move(map)), keys.defaultsKey);
        return true;
    }
    // The profile's record is updated and persisted by the tab group manager; its outcome is
    // not awaited.
    auto tabGroupManager = controller->tabGroupManager();
    // The function handed over captures keys and composedIdentifier by reference, so it may run
    // only while this call is in progress.
    auto profile = controller->profile();
    if (tabGroupManager && profile)
        tabGroupManager->updateProfileWithIdentifier(
            profile->identifier, /*persist=*/true,
            [&](QNMutableProfile& record) {
                // Writes 6 with the new tab keys and 7 with the new window keys, the values that
                // select an extension's page.
                if (setBehavior) record.settings[std::string(keys.behaviorSettingKey)] = Value(keys.behavior);
                // Clearing writes an empty string instead of removing the entry.
                record.settings[std::string(keys.identifierSettingKey)] = Value(composedIdentifier.value_or(""));
            },
            nullptr);
    // False keeps the new tab callers from dating and publishing the change, as the cloud record
    // covers the default profile alone.
    return false;
}

void KRTWebExtensionNewTabOverridePreferencesManager::noteDefaultProfileNewTabChange(outside::Defaults& defaults, bool fromUserGesture) {
    // Both entries go in before the notice because cloudExtensionStateForDefaults reads them: a
    // record built during the notice would otherwise carry the previous date and gesture mark.
    defaults.setObject(Value(outside::dispatch::wallNow()), KRTNewTabPageLastModifiedDefaultsKey);
    defaults.setObject(Value(fromUserGesture), KRTNewTabPageSetByUserGestureDefaultsKey);
    if (auto* cloud = KRTCloudExtensionStateManager::sharedManager()) cloud->localExtensionStateDidChange();
}

void KRTWebExtensionNewTabOverridePreferencesManager::setNewTabBehaviorWithExtensionComposedIdentifier(
    const std::optional<std::string>& composedIdentifier, outside::Defaults& defaults, bool fromUserGesture) {
    if (store(newTabOverrideTabKeys(), composedIdentifier, defaults, true)) noteDefaultProfileNewTabChange(defaults, fromUserGesture);
}

void KRTWebExtensionNewTabOverridePreferencesManager::clearNewTabBehaviorInDefaults(outside::Defaults& defaults, bool fromUserGesture) {
    // Clearing leaves the profile's behaviour setting as it was.
    if (store(newTabOverrideTabKeys(), std::nullopt, defaults, false)) noteDefaultProfileNewTabChange(defaults, fromUserGesture);
}

std::shared_ptr<KRTWebExtensionData> KRTWebExtensionNewTabOverridePreferencesManager::_webExtensionOverridingNewWindowPage() const {
    return webExtensionFor(newTabOverrideWindowKeys(), *lumora_browserDefaults());
}

std::optional<std::string> KRTWebExtensionNewTabOverridePreferencesManager::extensionComposedIdentifierForNewWindowPreferenceInDefaults(
    const outside::Defaults& defaults) const {
    // Read from the defaults given, where setNewWindowBehaviorWithExtensionComposedIdentifier
    // writes: reading the process's standard defaults instead would miss a choice stored in any
    // other defaults (the cloud state manager's, for one) and answer none for it.
    return composedIdentifierFor(newTabOverrideWindowKeys(), defaults);
}

bool KRTWebExtensionNewTabOverridePreferencesManager::isNewWindowPageOverriddenByAnEnabledExtension() const {
    return isOverriddenByAnEnabledExtension(newTabOverrideWindowKeys(), *lumora_browserDefaults(), false);
}

bool KRTWebExtensionNewTabOverridePreferencesManager::shouldNewWindowPageOverriddenByAnEnabledExtensionApplyInPrivateBrowsing() const {
    return isOverriddenByAnEnabledExtension(newTabOverrideWindowKeys(), *lumora_browserDefaults(), true);
}

void KRTWebExtensionNewTabOverridePreferencesManager::setNewWindowBehaviorWithExtensionComposedIdentifier(
    const std::optional<std::string>& composedIdentifier, outside::Defaults& defaults) {
    // The result is dropped because the cloud record has no entry for new windows, so there is
    // nothing to date or announce.
    store(newTabOverrideWindowKeys(), composedIdentifier, defaults, true);
}

void KRTWebExtensionNewTabOverridePreferencesManager::clearNewWindowBehaviorInDefaults(outside::Defaults& defaults) {
    store(newTabOverrideWindowKeys(), std::nullopt, defaults, false);
}

std::vector<std::string> KRTWebExtensionNewTabOverridePreferencesManager::sortedComposedIdentifiersForExtensionsWithOverridePages() const {
    auto controller = controller_.lock();
    if (!controller) return {};
    struct Candidate {
        std::string name;
        std::shared_ptr<KRTWebExtensionData> data;
    };
    std::vector<Candidate> candidates;
    for (const auto& extension : controller->extensions()) {
        auto data = controller->webExtensionForExtension(extension);
        // The name is read once per extension, so the sort compares stored text; an extension
        // without a display name sorts as the empty string.
        if (data) candidates.push_back({data->displayName().value_or(""), data});
    }
    // Stable, so extensions whose names compare equal keep the order in which the controller lists
    // them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return KRTWebExtensionUtilities::precedesInLocalizedOrder(a.name, b.name); });
    std::vector<std::string> identifiers;
    // Filtering after the sort keeps the name order. The extension pointer is tested before
    // extensionIsEnabled receives it.
    for (const auto& candidate : candidates)
        if (candidate.data->newTabOverridePageURL() && candidate.data->extension() && controller->extensionIsEnabled(candidate.data->extension()))
            identifiers.push_back(candidate.data->composedIdentifier());
    return identifiers;
}

Value::Dictionary KRTWebExtensionNewTabOverridePreferencesManager::cloudExtensionStateForDefaults(outside::Defaults& defaults) const {
    auto controller = controller_.lock();
    if (!controller || controller->profileServerID() != KRTExtensionsController::kDefaultProfileServerID) return {};
    std::string identifier;
    // A disabled extension goes out as the empty string even though its identifier is still
    // stored, so the record describes what is in effect here.
    if (isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(defaults))
        identifier = extensionComposedIdentifierForNewTabPreferenceInDefaults(defaults).value_or("");
    auto modified = defaults.dateForKey(KRTNewTabPageLastModifiedDefaultsKey);
    if (!modified) {
        // Dated once, so that every later record of an unchanged choice carries the same date.
        modified = outside::dispatch::wallNow();
        // This write is why a const method takes the defaults as non-const. The next call finds
        // the date and skips this branch.
        defaults.setObject(Value(*modified), KRTNewTabPageLastModifiedDefaultsKey);
    }
    // A mark that is missing or not a boolean goes out as false.
    auto gesture = defaults.objectForKey(KRTNewTabPageSetByUserGestureDefaultsKey);
    return {{std::string(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), Value(identifier)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageLastModified), Value(*modified)},
            {std::string(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), Value(gesture && gesture->asBool().value_or(false))}};
}

void KRTWebExtensionNewTabOverridePreferencesManager::migrateStorageToPerProfileFormatIfNecessaryWithDefaults(outside::Defaults& defaults) {
    for (auto key : {KRTNewTabOverrideExtensionDefaultsKey, KRTNewWindowOverrideExtensionDefaultsKey}) {
        auto bare = defaults.objectForKey(key);
        // An entry already converted is a dictionary, fails the string test and is left alone, as
        // is an absent key.
        if (!bare || !bare->asString()) continue;
        // A bare "abc" becomes a dictionary with "abc" under the default profile's identifier.
        // composedIdentifierFor and store work with that form, so the migration has to run before
        // them.
        defaults.setObject(Value(Value::Dictionary{{std::string(KRTExtensionsController::kDefaultProfileServerID), Value(*bare->asString())}}), key);
    }
}
