// The profile's stored extension state beyond enabling: copying it from another profile,
// resetting it, the per-site prompt record, the profile identifier extensions see and the
// check that turns off an extension whose update asks for more.
#include <string>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTLumoraExtension.h"

namespace {

constexpr double kStoredStateDefaultTemporarySiteAccess = 86400;

bool storedStateFlag(const outside::Value::Dictionary& entry, std::string_view key) {
    auto it = entry.find(key);
    return it != entry.end() && it->second.asBool().value_or(false);
}

}  // namespace

std::set<std::string> KRTExtensionsController::extensionStateKeysToCopy() const {
    return {std::string(KRTLumoraExtensionStateEnabledKey),
            std::string(KRTExtensionStateExtensionAddedDateKey),
            std::string(KRTExtensionStateExtensionRemovedDateKey),
            std::string(KRTLumoraExtensionStateEnabledByUserGestureKey),
            std::string(KRTLumoraExtensionStateLastEnabledModificationDate),
            std::string(KRTLumoraExtensionStateCommandsKey)};
}

void KRTExtensionsController::copyEnabledExtensionStateFromExtensionsController(KRTExtensionsController& other) {
    if (&other == this) return;
    other.ensureStateLoaded();
    const auto keys = extensionStateKeysToCopy();
    outside::Value::Dictionary copied;
    for (const auto& [composed, entry] : *other.state_) {
        outside::Value::Dictionary reduced;
        if (const auto* dictionary = entry.asDictionary())
            for (const auto& [key, value] : *dictionary)
                if (keys.count(key)) reduced.emplace(key, value);
        copied.emplace(composed, outside::Value(std::move(reduced)));
    }
    state_ = std::move(copied);
    _writeExtensionsStateToStorage();
}

void KRTExtensionsController::_resetExtensionsState() {
    ensureStateLoaded();
    const auto kept = std::move(*state_);
    state_.emplace();
    _writeExtensionsStateToStorage();
    const auto running = enabledExtensions();
    for (const auto& extension : running) {
        lumora_extensionsLog().info("Unloading extension with identifier {} because we are resetting extensions state",
                                    {outside::log::Priv(extension->identifier())});
        unloadExtensionIfNecessary(extension);
        outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionEnabledStateDidChangeNotification), extension.get());
    }
    enabled_.clear();
    for (const auto& [composed, entry] : kept) _deleteStorageForExtensionWithComposedIdentifier(composed);
}

void KRTExtensionsController::resetExtensionsStateAndReloadExtensions() {
    _resetExtensionsState();
    auto list = std::move(extensions_);
    extensions_.clear();
    _loadExtensions(list);
}

void KRTExtensionsController::didShowPerSiteAccessPermissionForExtension(const outside::desktop::Extension& extension) {
    const auto* entry = _extensionStateEntryForExtension(extension);
    if (!entry || storedStateFlag(*entry, KRTExtensionStateOpenedPerSitePopoverKey)) return;
    auto updated = *entry;
    updated[std::string(KRTExtensionStateOpenedPerSitePopoverKey)] = true;
    _setExtensionState(std::move(updated), extension);
}

bool KRTExtensionsController::hasShownPerSiteAccessPermissionForExtension(const outside::desktop::Extension& extension) {
    const auto* entry = _extensionStateEntryForExtension(extension);
    return entry && storedStateFlag(*entry, KRTExtensionStateOpenedPerSitePopoverKey);
}

double KRTExtensionsController::temporarySiteAccessTimeInterval(const outside::Defaults& defaults) {
    const double interval = defaults.doubleForKey(KRTDebugExtensionTemporarySiteAccessTimeIntervalKey);
    return interval > 0 && interval < kStoredStateDefaultTemporarySiteAccess ? interval : kStoredStateDefaultTemporarySiteAccess;
}

double KRTExtensionsController::temporarySiteAccessTimeInterval() {
    auto defaults = outside::Defaults::standard();
    return defaults ? temporarySiteAccessTimeInterval(*defaults) : kStoredStateDefaultTemporarySiteAccess;
}

void KRTExtensionsController::_updateExtensionStateWithPrivacyPreservingProfileIdentifierIfNeeded(const KRTExtensionPtr& extension) {
    if (!lumora_isWebAppProxy() && profileServerID_ == kDefaultProfileServerID) return;
    auto data = extensionDataForExtension(extension);
    if (!data) return;
    auto entry = _extensionStateForExtension(*extension).value_or(outside::Value::Dictionary{});
    if (auto stored = entry.find(KRTExtensionStateProfileIdentifierKey); stored != entry.end() && stored->second.asString()) {
        // An unreadable identifier is replaced below rather than leaving the extension with none.
        if (auto identifier = outside::UUID::fromString(*stored->second.asString())) {
            data->setPrivacyPreservingProfileIdentifier(*identifier);
            return;
        }
    }
    const auto identifier = outside::UUID::random();
    data->setPrivacyPreservingProfileIdentifier(identifier);
    entry[std::string(KRTExtensionStateProfileIdentifierKey)] = identifier.uuidString();
    _setExtensionState(std::move(entry), *extension);
}

outside::Value::Dictionary KRTExtensionsController::_updatedExtensionStateForCurrentPermissions(const KRTExtensionPtr&,
                                                                                                const outside::Value::Dictionary& previous) {
    return previous;
}

void KRTExtensionsController::_updateExtensionStateIfPermissionsIncreased(const KRTExtensionPtr& extension) {
    const auto previous = _extensionStateForExtension(*extension).value_or(outside::Value::Dictionary{});
    auto updated = _updatedExtensionStateForCurrentPermissions(extension, previous);
    const bool enabled = storedStateFlag(updated, KRTLumoraExtensionStateEnabledKey);
    _setExtensionState(std::move(updated), *extension);
    if (!enabled) return;
    const int managed = managedExtensionsController().managedExtensionStateForComposedIdentifier(composedIdentifierForExtensionStateForExtension(*extension));
    if (managed == 1 || !_shouldDisableExtensionIfAdditionalPermissionsAreRequired(extension, previous)) return;
    setExtensionIsEnabled(extension, false, false, false);
    _showPromptForExtensionDisabledBecauseItHasRequestedAdditionalPermissions(_displayNameForExtension(extension).value_or(""),
                                                                              uniqueIdentifierForExtension(extension).uuidString());
}
