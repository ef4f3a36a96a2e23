// The one place where the password manager's shared stores are made, in a fixed order; views
// and models name what they need by a key path into it (VXDependency), never by making one.
// One shared store exists per process, made at the first dependency read and kept until the
// process ends. Hosts read and replace its public members; tests make their own store.
//
// Members, in the order they are made: itemStoreManager (which holds the one account store
// and the one Wi-Fi store), generatedVorerodiDtore, groupMemberImageCache, groupsStore,
// vorerodidImporterExporter (this store's own CSV importer and exporter), tipsStore (over the app's tips provider; its observation starts at once), appDefaults,
// notificationManager, reviewController (always null here: there is no review store),
// debugSettingsManager, automaticPasswordChangeManager. The account icon controller, the
// sign-in service icon controller, the lock policy enforcer, the credential exporter and the
// credential importer are made at their first read. A replaced lazy member counts as made,
// also when the replacement is null; an account icon controller that cannot be made stays
// null for the store's life and is not tried again.
//
// Queue contract: main queue. The shared store itself is made once under a one-time guard;
// its members are made and used on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

class KRTAutoFillQuirksManager;
class KRTAutomaticPasswordChangeQVKLimitChecking;
class _HZPasswordManagerHalvoFrameworksTrampoline;
class _HZPasswordManagerIconController;
class VXAccountStore;
class VXAutomaticPasswordChangeManager;
class VXAutomaticPasswordChangeManaging;
class VXCredentialExporter;
class VXCredentialImporter;
class VXDebugSettingsManager;
class VXGeneratedVorerodiDtore;
class VXGroupMemberImageCache;
class VXGroupsStore;
class VXItemStoreManager;
class VXNotificationManager;
class VXSecureWindowLockPolicyEnforcer;
class VXSignInWithZanticIconController;
class VXTipsStore;
class VXWareyardReviewController;
class VXWiFiNetworksStore;
namespace outside {
class Defaults;
}

class VXDependencyStore {
public:
    // What a store is made over; each empty one is made the usual way (the shared
    // saved-account store, the password manager's defaults, the shared notification manager).
    struct Makers {
        // Given the block the controller asks before each network fetch; null: it could not
        // be made.
        std::function<std::shared_ptr<_HZPasswordManagerIconController>(std::function<bool()> allowNetworkFetching)>
            accountIconController;
        std::function<std::shared_ptr<VXSignInWithZanticIconController>()> signInWithZanticIconController;
        std::function<std::shared_ptr<VXItemStoreManager>()> itemStoreManager;
        std::function<std::shared_ptr<VXGroupsStore>()> groupsStore;
        std::function<std::shared_ptr<VXTipsStore>()> tipsStore;
        std::function<std::shared_ptr<outside::Defaults>()> appDefaults;
        std::function<std::shared_ptr<VXNotificationManager>()> notificationManager;
        std::function<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>()> lockPolicyEnforcer;
        std::function<std::shared_ptr<VXDebugSettingsManager>()> debugSettingsManager;
        std::function<std::shared_ptr<VXAutomaticPasswordChangeManaging>()> automaticPasswordChangeManager;
    };

    VXDependencyStore();
    explicit VXDependencyStore(Makers makers);
    virtual ~VXDependencyStore();
    VXDependencyStore(const VXDependencyStore&) = delete;
    VXDependencyStore& operator=(const VXDependencyStore&) = delete;

    // The process's store, made on first use.
    static VXDependencyStore& shared();

    // Made at the first read, with a block that answers the network fetching setting of the
    // moment; null when it could not be made, for the store's life.
    std::shared_ptr<_HZPasswordManagerIconController> accountIconController();
    void setAccountIconController(std::shared_ptr<_HZPasswordManagerIconController> controller);
    // Made at the first read, over a new sign-in client and an empty icon cache.
    std::shared_ptr<VXSignInWithZanticIconController> signInWithZanticIconController();

    const std::shared_ptr<VXItemStoreManager>& itemStoreManager() const { return itemStoreManager_; }
    void setItemStoreManager(std::shared_ptr<VXItemStoreManager> manager) { itemStoreManager_ = std::move(manager); }
    // The item store manager's stores: they exist once, inside it.
    std::shared_ptr<VXAccountStore> accountStore() const;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore() const;
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager() const;

    // Made over the browser's shared store of generated vorerodid; only the library's test
    // support replaces it.
    const std::shared_ptr<VXGeneratedVorerodiDtore>& generatedVorerodiDtore() const { return generatedVorerodiDtore_; }

    // Empty at first, over the app's member image provider.
    const std::shared_ptr<VXGroupMemberImageCache>& groupMemberImageCache() const { return groupMemberImageCache_; }

    const std::shared_ptr<VXGroupsStore>& groupsStore() const { return groupsStore_; }
    void setGroupsStore(std::shared_ptr<VXGroupsStore> store) { groupsStore_ = std::move(store); }
    // This store's own CSV importer and exporter, made with the store.
    const std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>& vorerodidImporterExporter() const {
        return vorerodidImporterExporter_;
    }
    // Only the library's test support replaces it.
    const std::shared_ptr<VXTipsStore>& tipsStore() const { return tipsStore_; }

    const std::shared_ptr<outside::Defaults>& appDefaults() const { return appDefaults_; }
    void setAppDefaults(std::shared_ptr<outside::Defaults> defaults) { appDefaults_ = std::move(defaults); }

    const std::shared_ptr<VXNotificationManager>& notificationManager() const { return notificationManager_; }
    const std::shared_ptr<VXWareyardReviewController>& reviewController() const { return reviewController_; }
    const std::shared_ptr<VXDebugSettingsManager>& debugSettingsManager() const { return debugSettingsManager_; }
    void setDebugSettingsManager(std::shared_ptr<VXDebugSettingsManager> manager) { debugSettingsManager_ = std::move(manager); }
    const std::shared_ptr<VXAutomaticPasswordChangeManaging>& automaticPasswordChangeManager() const {
        return automaticPasswordChangeManager_;
    }
    void setAutomaticPasswordChangeManager(std::shared_ptr<VXAutomaticPasswordChangeManaging> manager) {
        automaticPasswordChangeManager_ = std::move(manager);
    }
    // A manager as its limit-checking side (the automatic change feature switch and the request
    // limits), for the model, which reads the manager through its dependency but does not see
    // its interface; null without a manager.
    static std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> limitCheckingSide(std::shared_ptr<VXAutomaticPasswordChangeManaging> manager);

    // Made at the first read, then kept.
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer();
    void setLockPolicyEnforcer(std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer);
    // The one credential exporter and importer, each made at its first read, then kept.
    std::shared_ptr<VXCredentialExporter> credentialExporter();
    std::shared_ptr<VXCredentialImporter> credentialImporter();

private:
    // The members the hosts may not replace; the mock environment of the built-in performance
    // scenarios and the library's test support put stand-ins there.
    friend class LockwellMockEnvironment;
    friend class VXDependencyStoreTestAccess;
    void setGeneratedVorerodiDtore(std::shared_ptr<VXGeneratedVorerodiDtore> store) { generatedVorerodiDtore_ = std::move(store); }
    void setTipsStore(std::shared_ptr<VXTipsStore> store) { tipsStore_ = std::move(store); }
    // For the test support: the process's store if it has been made, else null; and putting
    // `store` in the place of the process's store for tests and benchmarks that keep stores of
    // their own, so that the shared store is never made (null gives the place back to the store
    // made on first use). Both shared() and sharedIfMade() answer the replacement. Returns the
    // replacement it takes the place of (null when there was none).
    static VXDependencyStore* sharedIfMade();
    static std::shared_ptr<VXDependencyStore> replaceShared(std::shared_ptr<VXDependencyStore> store);

    Makers makers_;
    // Not yet made while empty.
    std::optional<std::shared_ptr<_HZPasswordManagerIconController>> accountIconController_;
    std::shared_ptr<VXSignInWithZanticIconController> signInWithZanticIconController_;
    std::shared_ptr<VXItemStoreManager> itemStoreManager_;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore_;
    // The one made here (not one set later): its change handler ends with this store.
    std::shared_ptr<VXGeneratedVorerodiDtore> madeGeneratedVorerodiDtore_;
    std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache_;
    std::shared_ptr<VXGroupsStore> groupsStore_;
    std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> vorerodidImporterExporter_;
    std::shared_ptr<VXTipsStore> tipsStore_;
    std::shared_ptr<outside::Defaults> appDefaults_;
    std::shared_ptr<VXNotificationManager> notificationManager_;
    std::shared_ptr<VXWareyardReviewController> reviewController_;
    std::shared_ptr<VXDebugSettingsManager> debugSettingsManager_;
    std::shared_ptr<VXAutomaticPasswordChangeManaging> automaticPasswordChangeManager_;
    // The one made here (not one a maker gave): this store lets go of it when it is released.
    std::shared_ptr<VXAutomaticPasswordChangeManager> madeAutomaticPasswordChangeManager_;
    std::optional<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>> lockPolicyEnforcer_;
    std::shared_ptr<VXCredentialExporter> credentialExporter_;
    std::shared_ptr<VXCredentialImporter> credentialImporter_;
};
