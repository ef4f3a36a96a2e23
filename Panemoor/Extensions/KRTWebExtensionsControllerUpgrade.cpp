// Managed site access for every extension, and the check that turns off an updated web
// extension that can do more than the version the user turned on.
#include <string>

#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

constexpr std::string_view kUpgradeRequestedOptionalAccessToAllHostsKey = "RequestedOptionalAccessToAllHosts";

// Three results are possible: true, false, and none for a flag that was not recorded. Callers that
// do not care about the difference use value_or(false), while _shouldDisableExtension relies on
// it.
std::optional<bool> upgradeStoredFlag(const outside::Value::Dictionary& entry, std::string_view key) {
    auto it = entry.find(key);
    return it == entry.end() ? std::nullopt : it->second.asBool();
}

}  // namespace

void KRTWebExtensionsController::_updateManagedWebsiteAccessForAllExtensions() {
    for (const auto& extension : extensions()) {
        auto data = webExtensionForExtension(extension);
        // Extensions whose permissions have not been loaded from storage are passed over, so
        // managed access is applied only to a loaded set.
        if (data && data->hasLoadedPermissionsFromStorage()) _applyManagedExtensionPermissionsForWebExtension(data);
    }
}

void KRTWebExtensionsController::_updateManagedPrivateBrowsingStateForAllExtensions() {
    auto& managed = managedExtensionsController();
    for (const auto& extension : extensions()) {
        auto data = webExtensionForExtension(extension);
        if (!data) continue;
        // A state of 0 leaves the present setting alone. 1 forces private browsing access on, and
        // every other value forces it off, so a new state must get its own case or it will act as
        // a denial.
        switch (managed.managedExtensionPrivateBrowsingStateForComposedIdentifier(data->composedIdentifier())) {
        case 0: break;
        case 1: data->setAllowedInPrivateBrowsing(true); break;
        default: data->setAllowedInPrivateBrowsing(false); break;
        }
    }
}

// Records what the extension can do now, as the baseline _shouldDisableExtension later compares an
// updated version with. An extension without a stored entry gets none created here.
void KRTWebExtensionsController::savePermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForWebExtension(
    const std::shared_ptr<KRTWebExtensionData>& data) {
    if (!data || !data->extension()) return;
    auto entry = _extensionStateForExtension(*data->extension());
    if (!entry) return;
    const bool inject = data->hasAbilityToInjectContentIntoWebpages();
    const bool tracking = data->hasDeclarativeNetRequestHostAccessPermission();
    // Nothing is written when both stored flags already match. A stored pair of true and false
    // against a present true and false returns here, while a stored false against a present true
    // goes on to write both.
    if (upgradeStoredFlag(*entry, KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey).value_or(false) == inject &&
        upgradeStoredFlag(*entry, KRTLumoraExtensionStateRequestsTrackingKey).value_or(false) == tracking)
        return;
    (*entry)[std::string(KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey)] = inject;
    (*entry)[std::string(KRTLumoraExtensionStateRequestsTrackingKey)] = tracking;
    _setExtensionState(std::move(*entry), *data->extension());
}

// Once the flags are erased they read back as none, and _shouldDisableExtension returns false for
// such an entry. Clearing therefore removes the baseline, which is not the same as storing false.
// The extension must not be null, as it is dereferenced at once.
void KRTWebExtensionsController::clearPermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForExtension(const KRTExtensionPtr& extension) {
    auto entry = _extensionStateForExtension(*extension);
    if (!entry) return;
    entry->erase(std::string(KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey));
    entry->erase(std::string(KRTLumoraExtensionStateRequestsTrackingKey));
    _setExtensionState(std::move(*entry), *extension);
}

outside::Value::Dictionary KRTWebExtensionsController::_updatedExtensionStateForCurrentPermissions(const KRTExtensionPtr& extension,
                                                                                                   const outside::Value::Dictionary& previous) {
    auto data = webExtensionForExtension(extension);
    if (!data) return previous;
    // The stored flag is put back on the data object before the new state is asked of it, so that
    // the object already carries the flag when it builds that state. A missing flag sets it to
    // false.
    data->setRequestedOptionalAccessToAllHosts(upgradeStoredFlag(previous, kUpgradeRequestedOptionalAccessToAllHostsKey).value_or(false));
    return data->extensionStateWithPreviousState(previous);
}

void KRTWebExtensionsController::_updateExtensionStateIfPermissionsIncreased(const KRTExtensionPtr& extension) {
    // Permissions are loaded before the base class compares anything.
    // _shouldDisableExtensionIfAdditionalPermissionsAreRequired returns false while there are no
    // permission origins, so a comparison made on unloaded data could miss a real increase.
    loadPermissionsIfNecessaryForExtension(webExtensionForExtension(extension));
    KRTExtensionsController::_updateExtensionStateIfPermissionsIncreased(extension);
}

namespace {
// What the extension's data object says of it, or none without one.
template <class Read>
std::optional<std::string> shownByData(const std::shared_ptr<KRTWebExtensionData>& data, Read read) {
    // The reader has to return an optional string, because the other branch is std::nullopt and a
    // plain string would not compile beside it.
    return data ? read(*data) : std::nullopt;
}
}  // namespace

std::optional<std::string> KRTWebExtensionsController::_displayNameForExtension(const KRTExtensionPtr& extension) {
    return shownByData(webExtensionForExtension(extension), [](const KRTWebExtensionData& d) { return d.displayName(); });
}

std::optional<std::string> KRTWebExtensionsController::_displayShortNameForExtension(const KRTExtensionPtr& extension) {
    return shownByData(webExtensionForExtension(extension), [](const KRTWebExtensionData& d) { return d.displayShortName(); });
}

std::optional<std::string> KRTWebExtensionsController::_displayVersionForExtension(const KRTExtensionPtr& extension) {
    return shownByData(webExtensionForExtension(extension), [](const KRTWebExtensionData& d) { return d.displayVersion(); });
}

std::optional<std::string> KRTWebExtensionsController::_versionNumberForExtension(const KRTExtensionPtr& extension) {
    return shownByData(webExtensionForExtension(extension), [](const KRTWebExtensionData& d) { return d.version(); });
}

bool KRTWebExtensionsController::_shouldDisableExtensionIfAdditionalPermissionsAreRequired(const KRTExtensionPtr& extension,
                                                                                          const outside::Value::Dictionary& previous) {
    auto data = webExtensionForExtension(extension);
    // Without a site granted yet the extension can reach nothing, whatever it may now ask.
    if (!data || data->currentPermissionOrigins().empty()) return false;
    return _shouldDisableExtension(data->hasAbilityToInjectContentIntoWebpages(), data->hasDeclarativeNetRequestHostAccessPermission(), previous);
}

// Compares the abilities of the new version with the stored flags of the old one. Stored injection
// false and injection possible now gives true. Stored injection false, still not possible, with
// stored tracking false and host access through rules now, also gives true.
bool KRTWebExtensionsController::_shouldDisableExtension(bool canInjectContentNow, bool hasHostAccessThroughRulesNow,
                                                         const outside::Value::Dictionary& previous) {
    const auto inject = upgradeStoredFlag(previous, KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey);
    // Comparing the optional with false does not match a missing flag, so an extension with no
    // recorded baseline is not turned off here. Writing !inject.value_or(false) would change that.
    if (inject == false && canInjectContentNow) return true;
    // An extension that could already inject content is not turned off for gaining host access
    // through rules, so the tracking flag is not looked at.
    if (inject == true) return false;
    const auto tracking = upgradeStoredFlag(previous, KRTLumoraExtensionStateRequestsTrackingKey);
    if (!tracking || *tracking) return false;
    return hasHostAccessThroughRulesNow;
}

// Compares a web extension with the app extension it replaces, and returns true as soon as the
// newcomer has an ability the old one lacked. If neither injects, but the new one has host access
// through rules and the old one did not request tracking, migration is skipped.
bool KRTWebExtensionsController::_shouldSkipMigratingWebsiteAccessForWebExtension(KRTWebExtensionData& data, bool appExtensionCanInjectContent,
                                                                                 bool appExtensionRequestsTracking) {
    const bool injects = data.hasAbilityToInjectContentIntoWebpages();
    if (injects && !appExtensionCanInjectContent) {
        lumora_webExtensionsLog().info("Skipping migration of website access for {} because it injects content but replaced App Extension can't",
                                       {outside::log::Priv(data.composedIdentifier())});
        return true;
    }
    // Reaching this point with injects true means the app extension could inject as well. Extra
    // rule access then does not stop the migration, which matches how _shouldDisableExtension
    // ranks the two abilities.
    if (!injects && data.hasDeclarativeNetRequestHostAccessPermission() && !appExtensionRequestsTracking) {
        lumora_webExtensionsLog().info("Skipping migration of website access for {} because it can track but replaced App Extension can't",
                                       {outside::log::Priv(data.composedIdentifier())});
        return true;
    }
    return false;
}
