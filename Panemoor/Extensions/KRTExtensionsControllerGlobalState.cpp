// Changes that reach every extension of the profile at once: extensions turned on or off for
// the whole browser, a change of the administrator's policy, deleting all extension state of
// the profile; and the host's bookkeeping of blocked extensions it told the user about, and of
// private pages to close.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTLumoraExtension.h"

using outside::Value;
namespace extlog = outside::log;

void KRTExtensionsController::observeGlobalChanges() {
    // The subscriptions end with the controller, so no handler outlives it.
    auto& center = outside::NotificationCenter::defaultCenter();
    globalObservations_.push_back(center.addObserver(std::string(KRTExtensionsWereEnabledNotification), nullptr, outside::dispatch::Queue::main(),
                                                     [this](const outside::Notification&) { _extensionsWereGloballyEnabled(); }));
    globalObservations_.push_back(center.addObserver(std::string(KRTExtensionsWereDisabledNotification), nullptr, outside::dispatch::Queue::main(),
                                                     [this](const outside::Notification&) { _extensionsWereGloballyDisabled(); }));
    globalObservations_.push_back(center.addObserver(std::string(KRTManagedExtensionsStateDidChangeNotification), nullptr,
                                                     outside::dispatch::Queue::main(),
                                                     [this](const outside::Notification&) { _managedExtensionStateDidChange(); }));
}

struct KRTExtensionsController::DiagnosticsReach {
    std::mutex mutex;
    // Guarded by mutex; none once the controller is going away.
    KRTExtensionsController* controller = nullptr;
};

void KRTExtensionsController::_registerDiagnosticState() {
    // A mended fault: the provider holds the controller weakly. Held strongly by the
    // registration the controller itself keeps, it would make a cycle, and a closed profile's
    // controller, with its observers and its state, would never go away. A constructor has no
    // weak reference to itself yet, so the provider takes one at each report, through a reach
    // the destructor cuts before anything of the controller is gone.
    diagnosticsReach_ = std::make_shared<DiagnosticsReach>();
    diagnosticsReach_->controller = this;
    diagnosticStateCollector_ = KRTDiagnosticStateCollector::registeredStateCollectorWithLogLabel(
        "Lumora Extensions State", [reach = diagnosticsReach_] {
            Value::Dictionary payload{{std::string(KRTExtensionStateLoggingTypeKey), Value(std::string("Extensions"))}};
            std::shared_ptr<KRTExtensionsController> self;
            {
                std::lock_guard lock(reach->mutex);
                if (reach->controller) self = reach->controller->weak_from_this().lock();
            }
            if (!self) return payload;
            const auto record = self->profile();
            std::string profile = record ? record->identifier : std::string();
            if (profile.empty()) {
                lumora_extensionsLog().error("Found that self.profile.identifier is nil when collecting extensions state");
                profile = "Unknown";
            }
            Value::Array enabled;
            for (const auto& extension : self->enabledExtensions()) enabled.emplace_back(extension->identifier());
            payload[std::string(KRTExtensionStateLoggingProfileKey)] = Value(profile);
            payload[std::string(KRTExtensionStateLoggingExtensionsKey)] = Value(std::move(enabled));
            return payload;
        });
}

void KRTExtensionsController::_unregisterDiagnosticState() {
    std::lock_guard lock(diagnosticsReach_->mutex);
    diagnosticsReach_->controller = nullptr;
}

void KRTExtensionsController::_extensionsWereGloballyEnabled() {
    // The host turned extensionsEnabled on before it said so; the controller never writes it.
    loadEnabledExtensions();
    findExtensions();
}

void KRTExtensionsController::_extensionsWereGloballyDisabled() {
    // The host turned extensionsEnabled off before it said so, so a discovery answer still on
    // its way loads nothing.
    if (_supportsExtensionDiscovery()) _endExtensionDiscovery();
    hasPopulatedAllFromDiscovery_ = false;
    const auto running = enabledExtensions();
    for (const auto& extension : running) {
        lumora_extensionsLog().info("Unloading extension with identifier {} because extensions were globally disabled",
                                    {extlog::Priv(extension->identifier())});
        unloadExtensionIfNecessary(extension);
    }
    enabled_.clear();
    extensions_.clear();
    // The data objects go after the lock is let go, so nothing they do on the way can wait on it.
    std::map<outside::UUID, std::shared_ptr<KRTLumoraExtension>> dropped;
    {
        std::lock_guard lock(dataMutex_);
        dropped.swap(data_);
    }
}

void KRTExtensionsController::_managedExtensionStateDidChange() {
    const auto running = enabledExtensions();
    for (const auto& extension : running) {
        if (_extensionShouldBeEnabled(extension)) continue;
        lumora_managedExtensionsLog().info("Unloading extension {} due to managed extension configuration", {extlog::Priv(extension->identifier())});
        unloadExtensionIfNecessary(extension);
    }
    if (loadEnabledExtensionsWasCalled_ || forceExtensionLoadingAfterDiscovery_) _loadExtensions(allDiscovered_, true);
    _updateManagedWebsiteAccessForAllExtensions();
    _updateManagedPrivateBrowsingStateForAllExtensions();
}

void KRTExtensionsController::unloadAndDeleteStateForAllExtensions() {
    _resetExtensionsState();
    if (profileServerID_.empty()) return;
    const auto folder = _urlForExtensionSettings().parent_path();
    if (folder.empty()) {
        lumora_extensionsLog().error("Could not get extension settings URL");
        return;
    }
    // A link in the folder is removed, never followed.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        lumora_extensionsLog().error("Unable to delete profile data for all extensions at {} with error: {}",
                                     {extlog::Pub(folder.string()),
                                      extlog::Pub(lumora_privacyPreservingDescription(outside::posixError(error.value(), "remove", folder)))});
    // The engine's storage of every extension of the profile goes with it.
    if (const auto storage = _urlForWevcoreExtensionsDirectory(); !storage.empty()) {
        std::error_code storageError;
        std::filesystem::remove_all(storage, storageError);
        if (storageError)
            lumora_extensionsLog().error("Unable to delete Wevcore profile data for all extensions at {} with error: {}",
                                         {extlog::Pub(storage.string()),
                                          extlog::Pub(lumora_privacyPreservingDescription(outside::posixError(storageError.value(), "remove", storage)))});
    }
    // What is written later starts afresh.
    state_.emplace();
}

void KRTExtensionsController::closeLocalExtensionContentInPrivateTabsForExtension(const KRTExtensionPtr& extension) {
    if (!loadEnabledExtensionsWasCalled_ || !extension) return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    auto base = extensionIdentifierToBaseURIMap_.find(uniqueIdentifierForExtension(extension));
    if (base == extensionIdentifierToBaseURIMap_.end()) return;
    delegate->extensionsControllerCloseOpenExtensionTabsInPrivateBrowsingWithBaseURI(*this, base->second,
                                                                                    composedIdentifierForExtensionStateForExtension(*extension));
}

namespace {

std::vector<std::string> blockedPromptIdentifiers(const outside::Defaults& defaults) {
    std::vector<std::string> identifiers;
    auto stored = defaults.objectForKey(KRTBlockedExtensionsTheUserHasBeenInformedAbout);
    if (stored && stored->asArray())
        for (const auto& item : *stored->asArray())
            if (item.asString()) identifiers.push_back(*item.asString());
    return identifiers;
}

void setBlockedPromptIdentifiers(outside::Defaults& defaults, const std::vector<std::string>& identifiers) {
    Value::Array list;
    for (const auto& identifier : identifiers) list.emplace_back(identifier);
    defaults.setObject(Value(std::move(list)), KRTBlockedExtensionsTheUserHasBeenInformedAbout);
}

}  // namespace

bool KRTExtensionsController::hasBlockedPromptAppearedForExtensionWithIdentifier(outside::Defaults& defaults, const std::string& bundleIdentifier) {
    auto identifiers = blockedPromptIdentifiers(defaults);
    if (std::find(identifiers.begin(), identifiers.end(), bundleIdentifier) != identifiers.end()) return true;
    identifiers.push_back(bundleIdentifier);
    setBlockedPromptIdentifiers(defaults, identifiers);
    return false;
}

bool KRTExtensionsController::hasBlockedPromptAppearedForExtensionWithIdentifier(const std::string& bundleIdentifier) {
    auto defaults = lumora_browserDefaults();
    return defaults && hasBlockedPromptAppearedForExtensionWithIdentifier(*defaults, bundleIdentifier);
}

void KRTExtensionsController::removeExtensionBundleIDFromArrayOfBlocklistedExtensions(outside::Defaults& defaults, const std::string& bundleIdentifier) {
    auto identifiers = blockedPromptIdentifiers(defaults);
    if (!std::erase(identifiers, bundleIdentifier)) return;
    setBlockedPromptIdentifiers(defaults, identifiers);
}

void KRTExtensionsController::removeExtensionBundleIDFromArrayOfBlocklistedExtensions(const std::string& bundleIdentifier) {
    if (auto defaults = lumora_browserDefaults()) removeExtensionBundleIDFromArrayOfBlocklistedExtensions(*defaults, bundleIdentifier);
}
