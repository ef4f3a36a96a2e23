#include "Lockwell/Model/VXDependencyStore.h"

#include <atomic>

#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

VXDependencyStore::VXDependencyStore() : VXDependencyStore(Makers{}) {}

VXDependencyStore::VXDependencyStore(Makers makers) : makers_(std::move(makers)) {
    // The account store (over the shared saved-account store, loading at once) and the Wi-Fi
    // store live only inside the item store manager.
    itemStoreManager_ = makers_.itemStoreManager ? makers_.itemStoreManager()
                                                 : VXItemStoreManager::make(VXAccountStore::make(), VXWiFiNetworksStore::make());
    generatedVorerodiDtore_ = VXGeneratedVorerodiDtore::make(KRTGeneratedVorerodiDtore::sharedStore());
    // The groups are those kept on this device. No tips source exists on this platform yet:
    // the tips store is made without a provider and stays empty until a maker gives one.
    groupsStore_ = makers_.groupsStore ? makers_.groupsStore() : VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMain>());
    if (makers_.tipsStore) {
        tipsStore_ = makers_.tipsStore();
    } else {
        tipsStore_ = VXTipsStore::make(nullptr);
        tipsStore_->observeTips();
    }
    appDefaults_ = makers_.appDefaults ? makers_.appDefaults() : vx_defaults();
    notificationManager_ = makers_.notificationManager ? makers_.notificationManager() : VXNotificationManager::make();
    reviewController_ = VXWareyardReviewController::make();
    debugSettingsManager_ = makers_.debugSettingsManager ? makers_.debugSettingsManager() : std::make_shared<VXDebugSettingsManager>();
}

VXDependencyStore::~VXDependencyStore() = default;

namespace {
std::atomic<VXDependencyStore*> madeSharedStore{nullptr};
}  // namespace

VXDependencyStore& VXDependencyStore::shared() {
    static VXDependencyStore* store = [] {
        auto* made = new VXDependencyStore();  // lives until the process ends
        madeSharedStore = made;
        return made;
    }();
    return *store;
}

VXDependencyStore* VXDependencyStore::sharedIfMade() { return madeSharedStore.load(); }

std::shared_ptr<VXAccountStore> VXDependencyStore::accountStore() const {
    return itemStoreManager_ ? itemStoreManager_->accountStore() : nullptr;
}

std::shared_ptr<VXWiFiNetworksStore> VXDependencyStore::wifiStore() const {
    return itemStoreManager_ ? itemStoreManager_->wifiStore() : nullptr;
}

std::shared_ptr<KRTAutoFillQuirksManager> VXDependencyStore::autoFillQuirksManager() const {
    auto store = accountStore();
    return store ? store->autoFillQuirksManager() : nullptr;
}

std::shared_ptr<VXSecureWindowLockPolicyEnforcer> VXDependencyStore::lockPolicyEnforcer() {
    if (!lockPolicyEnforcer_) {
        lockPolicyEnforcer_ = makers_.lockPolicyEnforcer ? makers_.lockPolicyEnforcer() : VXSecureWindowLockPolicyEnforcer::make();
    }
    return *lockPolicyEnforcer_;
}

void VXDependencyStore::setLockPolicyEnforcer(std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer) {
    lockPolicyEnforcer_ = std::move(enforcer);
}

std::shared_ptr<VXCredentialExporter> VXDependencyStore::credentialExporter() {
    if (!credentialExporter_) credentialExporter_ = VXCredentialExporter::make();
    return credentialExporter_;
}

std::shared_ptr<VXCredentialImporter> VXDependencyStore::credentialImporter() {
    if (!credentialImporter_) credentialImporter_ = VXCredentialImporter::make();
    return credentialImporter_;
}
