/*
 * Builds the app's stores, managers and controllers and hands them out from one object. The
 * constructor makes one group at once, taking most of them from the supplied makers and falling
 * back to a default for each maker left empty. The remaining getters make their object at the
 * first call and keep it. Callers reach the object through shared(), which prefers an installed
 * replacement over the instance that lives as long as the process. The mutex guards only the
 * replacement pointer; the getters that make on demand take no lock, so their calls must not
 * overlap.
 */
#include "Lockwell/Model/VXDependencyStore.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SetupFlows/VXTipsProviderMain.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticIconController.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

VXDependencyStore::VXDependencyStore() : VXDependencyStore(Makers{}) {}

// The makers are kept as a member because getters such as accountIconController() consult them
// long after construction. The parameter has been moved from, so the body reads makers_ only.
VXDependencyStore::VXDependencyStore(Makers makers) : makers_(std::move(makers)) {
    // The account store (over the shared saved-account store, loading at once) and the Wi-Fi
    // store live only inside the item store manager.
    itemStoreManager_ = makers_.itemStoreManager ? makers_.itemStoreManager()
                                                 : VXItemStoreManager::make(VXAccountStore::make(), VXWiFiNetworksStore::make());
    generatedVorerodiDtore_ = VXGeneratedVorerodiDtore::make(KRTGeneratedVorerodiDtore::sharedStore());
    // This second reference to the same object is what the destructor uses to end its following of
    // changes.
    madeGeneratedVorerodiDtore_ = generatedVorerodiDtore_;
    groupMemberImageCache_ = std::make_shared<VXGroupMemberImageCache>(std::make_shared<VXGroupMemberImageProviderMain>());
    // The groups are those kept on this device.
    groupsStore_ = makers_.groupsStore ? makers_.groupsStore() : VXGroupsStore::make();
    vorerodidImporterExporter_ = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
    if (makers_.tipsStore) {
        tipsStore_ = makers_.tipsStore();
    } else {
        // The tip manager decides which tip is due.
        tipsStore_ = VXTipsStore::make(std::make_shared<VXTipsProviderMain>());
    }
    appDefaults_ = makers_.appDefaults ? makers_.appDefaults() : vx_defaults();
    notificationManager_ = makers_.notificationManager ? makers_.notificationManager() : VXNotificationManager::make();
    reviewController_ = VXWareyardReviewController::make();
    debugSettingsManager_ = makers_.debugSettingsManager ? makers_.debugSettingsManager() : std::make_shared<VXDebugSettingsManager>();
    if (makers_.automaticPasswordChangeManager) {
        automaticPasswordChangeManager_ = makers_.automaticPasswordChangeManager();
    } else {
        // Only a manager made here is remembered for the destructor. One that came from a maker
        // leaves this member null, so its background task manager is not released from here.
        madeAutomaticPasswordChangeManager_ = VXAutomaticPasswordChangeManager::make();
        automaticPasswordChangeManager_ = madeAutomaticPasswordChangeManager_;
    }
}

// A released dependency store (only tests make and release them) takes the generated password
// store and the automatic password change manager it made with it; the process's own store is
// never released, and so neither is its manager.
VXDependencyStore::~VXDependencyStore() {
    if (madeGeneratedVorerodiDtore_) madeGeneratedVorerodiDtore_->endFollowingChanges();
    if (madeAutomaticPasswordChangeManager_) madeAutomaticPasswordChangeManager_->releaseBackgroundTaskManager();
}

// The conversion to the base type needs the manager's complete definition, which is included here.
// The result shares ownership with the argument, and null stays null.
std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> VXDependencyStore::limitCheckingSide(std::shared_ptr<VXAutomaticPasswordChangeManaging> manager) {
    return manager;
}

namespace {
// Null until the process's own store is fully built; it lets sharedIfMade() look without making
// one.
std::atomic<VXDependencyStore*> madeSharedStore{nullptr};
}  // namespace

namespace {

// A local static, so the mutex exists at its first use, even from another file's static
// initialization.
std::mutex& replacementMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by replacementMutex().
std::shared_ptr<VXDependencyStore>& replacement() {
    static std::shared_ptr<VXDependencyStore> store;
    return store;
}

}  // namespace

// Returns the previous replacement so the caller can put it back later; passing null makes
// shared() fall back to the process's own store. The old store leaves through the return value, so
// if it is destroyed, that happens after the lock is released.
std::shared_ptr<VXDependencyStore> VXDependencyStore::replaceShared(std::shared_ptr<VXDependencyStore> store) {
    std::lock_guard lock(replacementMutex());
    return std::exchange(replacement(), std::move(store));
}

// The reference owns nothing: one to a replacement is valid only while something still holds that
// store.
VXDependencyStore& VXDependencyStore::shared() {
    {
        std::lock_guard lock(replacementMutex());
        if (replacement()) return *replacement();
    }
    // Runs after the lock is released, because the mutex is not recursive and sharedIfMade() takes
    // it too. The constructor must not reach shared() itself, as re-entering the initialization of
    // a local static is undefined.
    static VXDependencyStore* store = [] {
        auto* made = new VXDependencyStore();  // lives until the process ends
        madeSharedStore = made;
        return made;
    }();
    return *store;
}

// Never builds a store. With no replacement installed, it returns null before the first shared()
// call and also while that call is still constructing.
VXDependencyStore* VXDependencyStore::sharedIfMade() {
    {
        std::lock_guard lock(replacementMutex());
        if (replacement()) return replacement().get();
    }
    return madeSharedStore.load();
}

std::shared_ptr<_HZPasswordManagerIconController> VXDependencyStore::accountIconController() {
    // The member is an optional around a pointer, so this tests whether a controller was ever set,
    // not whether it is null.
    if (!accountIconController_) {
        // Asked at each fetch, so a change of the setting counts without a new controller.
        auto allowNetworkFetching = [] { return KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled(); };
        accountIconController_ = makers_.accountIconController
                                     ? makers_.accountIconController(allowNetworkFetching)
                                     : _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock(allowNetworkFetching);
    }
    return *accountIconController_;
}

void VXDependencyStore::setAccountIconController(std::shared_ptr<_HZPasswordManagerIconController> controller) {
    // Setting null still fills the optional: the getter then returns null and makes nothing. Set
    // before the first get, it also keeps the maker from running.
    accountIconController_ = std::move(controller);
}

std::shared_ptr<VXSignInWithZanticIconController> VXDependencyStore::signInWithZanticIconController() {
    // A plain pointer here, unlike the account icon controller, so a maker that returns null is
    // asked again at the next call.
    if (!signInWithZanticIconController_) {
        signInWithZanticIconController_ =
            makers_.signInWithZanticIconController
                ? makers_.signInWithZanticIconController()
                : std::make_shared<VXSignInWithZanticIconController>(
                      std::make_shared<VXSignInWithZanticController>(),
                      std::make_shared<outside::MemoryCache<std::string, outside::imaging::ImagePtr>>());
    }
    return signInWithZanticIconController_;
}

std::shared_ptr<VXAccountStore> VXDependencyStore::accountStore() const {
    // Null when the itemStoreManager maker gave none; autoFillQuirksManager() passes that null on.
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
    // As with the account icon controller, an enforcer set to null counts as set and is returned
    // as null.
    if (!lockPolicyEnforcer_) {
        lockPolicyEnforcer_ = makers_.lockPolicyEnforcer ? makers_.lockPolicyEnforcer() : VXSecureWindowLockPolicyEnforcer::make();
    }
    return *lockPolicyEnforcer_;
}

void VXDependencyStore::setLockPolicyEnforcer(std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer) {
    lockPolicyEnforcer_ = std::move(enforcer);
}

std::shared_ptr<VXCredentialExporter> VXDependencyStore::credentialExporter() {
    // No maker is consulted. Later calls return this same exporter, which the windows depend on,
    // since they watch its accountsToExport for exports to start.
    if (!credentialExporter_) credentialExporter_ = VXCredentialExporter::make();
    return credentialExporter_;
}

std::shared_ptr<VXCredentialImporter> VXDependencyStore::credentialImporter() {
    if (!credentialImporter_) credentialImporter_ = VXCredentialImporter::make();
    return credentialImporter_;
}
