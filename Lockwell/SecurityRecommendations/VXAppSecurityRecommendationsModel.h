// The model of the security recommendations list. It follows the account store from make():
// the store's recommendations grouped by severity become one ordered list (high priority
// first), a table from account id to recommendation, and the listed recommendations, which
// honour the switch that shows hidden ones (kept in the app's defaults under
// "VXShowHiddenRecommendations") and the search text. While the list is on view, a
// recommendation whose warning goes away stays listed as resolved until the list next
// appears or disappears. The model keeps the selection, reported to the owner through the
// selectionUpdated callback with (old, new) after every real change, the pending delete
// confirmations by placement and the flags of the sheets the list presents. A search
// runs as a task of its own (the matching off the main queue, the associated domains of the
// quirks manager counted) that the next search or a cleared text cancels, so only the latest
// search lists its result.
//
// Queue contract: main queue only (the account store publishes there).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Dispatch/Observable.h"

class VXAccountStore;
class KRTAutoFillQuirksManager;
namespace outside {
class Defaults;
}

class VXAppSecurityRecommendationsModel : public std::enable_shared_from_this<VXAppSecurityRecommendationsModel> {
public:
    using AccountIDs = std::set<std::string>;
    using Recommendations = std::vector<VXSecurityRecommendation>;
    using DeleteConfigurations = std::map<VXConfirmationDialogPlacement, VXDeleteItemsAlertConfiguration>;

    // The running search; cancelling it keeps it from listing anything.
    class SearchTask {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::atomic<bool> cancelled_{false};
    };

    using SelectionUpdated = std::function<void(const AccountIDs& oldValue, const AccountIDs& newValue)>;
    using Subscriptions = std::set<std::shared_ptr<outside::Subscription>>;

    // Over the dependency store's account store (the one its item store manager holds), app
    // defaults and quirks manager, each read anew at every use (the store's publishers are
    // followed as they stand when the model is made).
    static std::shared_ptr<VXAppSecurityRecommendationsModel> make();

    Recommendations recommendationsToList() const;
    // A plain account (no recommendation attached) for each selected id that has a recommendation.
    std::vector<VXAccount> selectedAccounts() const;
    std::size_t numberOfListedHiddenRecommendations() const;
    // Automatic password changes are on and the manager of the fix model keeps past sessions.
    bool isAutomaticUpgradesHistoryAvailable() const;
    // A fix model over the same store and manager as automaticUpgradesModel; a scoped one works
    // on the given recommendations and tells `onScopedFixDidBegin` when their fix begins.
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> makeAutomaticUpgradesModel(std::optional<Recommendations> scoped = std::nullopt,
                                                                                      std::function<void()> onScopedFixDidBegin = {}) const;

    // The account of the recommendation listed under this id (with the recommendation), or none.
    std::optional<VXAccount> account(const std::string& accountID) const;
    // Over the recommendations under these ids that still carry their warning: none when there
    // are none, else whether every one is hidden.
    std::optional<bool> areSelectedRecommendationsHidden(const AccountIDs& accountIDs) const;
    // Hides them through the store; the selection empties when hidden ones are not listed.
    // `completion` (main queue) once done, at once when there is nothing to hide.
    void hideSelectedRecommendations(const AccountIDs& accountIDs, std::function<void()> completion = nullptr);
    void unhideSelectedRecommendations(const AccountIDs& accountIDs);
    // Hides one recommendation; the selection stays.
    void hide(const VXSecurityRecommendation& recommendation, std::function<void()> completion = nullptr);
    // Stores the automatic upgrade info of one saved account through the store's saved-account
    // store; `completion` (main queue) once stored or failed, at once without a store.
    void saveAutomaticSecurityUpgradeInfo(const KRTAutomaticSecurityUpgradeInfo& info, const KRTSavedAccountPtr& savedAccount,
                                          std::function<void()> completion = nullptr);
    // The debug menu's offer for one row: with the debug menu on, for one id whose
    // recommendation's saved account does not support automatic upgrades.
    bool offersAllowingAutomaticPasswordFix(const AccountIDs& accountIDs, bool debugMenuEnabled) const;
    // Lets automatic upgrades change the recommendation's saved account again and forgets its
    // last upgrade error; starts on a later turn of the main queue.
    void allowAutomaticPasswordFix(const VXSecurityRecommendation& recommendation, std::function<void()> completion = nullptr);
    void updateRecommendations();
    void listDidAppear();
    void listDidDisappear();

    // Read through the dependency store at every use.
    std::shared_ptr<VXAccountStore> accountStore() const { return accountStore_.get(); }
    // The app's key-value defaults and the quirks manager whose associated domains the search uses.
    std::shared_ptr<outside::Defaults> appDefaults() const { return appDefaults_.get(); }
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager() const { return autoFillQuirksManager_.get(); }
    // Held for the list; the model consults no debug switch.
    std::shared_ptr<VXDebugSettingsManager> debugSettingsManager() const { return debugSettingsManager_.get(); }

    // The stored state, each value observed. A write of an equal value is silent, except where
    // said otherwise; the models and the search task compare by identity.

    // Setting a different text lists the matching recommendations again.
    outside::Observable<std::string> searchText;
    // The automatic fix sheet's model and the history of fix sessions, made with this model;
    // the views may put others in their place.
    outside::Observable<std::shared_ptr<VXAutomaticSecurityUpgradesViewModel>> automaticUpgradesModel;
    outside::Observable<std::shared_ptr<VXAutomaticSecurityUpgradesHistoryViewModel>> historyViewModel;
    outside::Observable<bool> shouldPresentAutomaticUpgradesModal{false};
    outside::Observable<bool> isShowingAutomaticUpgradesModal{false};
    outside::Observable<bool> isShowingAutomaticUpgradesHistory{false};
    outside::Observable<bool> isShowingSkippedVorerodidModal{false};
    // The model of the skipped vorerodid sheet, set by the list.
    outside::Observable<std::shared_ptr<VXAutomaticSecurityUpgradesViewModel>> skippedPasswordUpgradesModel;
    // The latest search (cancelled once superseded or cleared); none before the first.
    outside::Observable<std::shared_ptr<SearchTask>> searchTask;
    outside::Observable<Recommendations> allRecommendations;
    outside::Observable<Recommendations> allRecommendationsWithoutHidden;
    outside::Observable<std::map<std::string, VXSecurityRecommendation>> accountIDToRecommendation;
    outside::Observable<Recommendations> listedRecommendations;
    outside::Observable<bool> isLoaded{false};
    outside::Observable<bool> isViewVisible{false};
    // The store's table by severity as last taken.
    outside::Observable<std::map<std::int64_t, Recommendations>> prioritizedRecommendations;
    outside::Observable<Recommendations> resolvedRecommendations;
    outside::Observable<std::int64_t> numberOfHiddenRecommendations{0};
    // Setting a different value lists again, keeps it in the defaults and tells the store.
    outside::Observable<bool> showHiddenRecommendations{false};
    // Told (old, new) of every change of the selection. Every assignment is announced, and
    // setting it calls the new callback at once with an empty old set and the current selection.
    outside::Observable<SelectionUpdated> selectionUpdated{[](const AccountIDs&, const AccountIDs&) {}};
    outside::Observable<AccountIDs> selectedAccountIDs;
    outside::Observable<DeleteConfigurations> deleteItemsAlertConfiguration;
    // The five subscriptions to the account store, each stored as an announced change; they end
    // with the model.
    outside::Observable<Subscriptions> subscriptions;

private:
    friend class VXAppSecurityRecommendationsModelTestAccess;
    // Over the given store and defaults (either may be null: nothing is listed without a store,
    // the switch is not kept without defaults), automatic password change manager (null: one
    // that runs no sessions) and quirks manager (null: searches without associated domains).
    // The fix and history models it makes share the store and the manager.
    static std::shared_ptr<VXAppSecurityRecommendationsModel> make(std::shared_ptr<VXAccountStore> accountStore,
                                                                   std::shared_ptr<outside::Defaults> appDefaults,
                                                                   std::shared_ptr<VXAutomaticPasswordChangeManaging> manager = nullptr,
                                                                   std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager = nullptr);

    using AccountStoreSource = VXDependencyOrGiven<std::shared_ptr<VXAccountStore>>;
    using DefaultsSource = VXDependencyOrGiven<std::shared_ptr<outside::Defaults>>;
    using QuirksManagerSource = VXDependencyOrGiven<std::shared_ptr<KRTAutoFillQuirksManager>>;
    // What the fix models of a model made over a test's sources are made over.
    struct GivenUpgradeSources {
        std::shared_ptr<VXAccountStore> accountStore;
        std::shared_ptr<VXAutomaticPasswordChangeManaging> manager;
    };
    VXAppSecurityRecommendationsModel(AccountStoreSource accountStore, DefaultsSource appDefaults, QuirksManagerSource autoFillQuirksManager,
                                      std::optional<GivenUpgradeSources> givenUpgradeSources);
    void install();
    void setUpSubscriptions();
    void keep(outside::Subscription subscription);
    void reloadRecommendations(const std::optional<std::map<std::int64_t, Recommendations>>& prioritized, bool clearingResolved);
    void updateListedRecommendations();
    void startSearch(Recommendations within);
    Recommendations warningsUnder(const AccountIDs& accountIDs) const;

    AccountStoreSource accountStore_;
    DefaultsSource appDefaults_;
    QuirksManagerSource autoFillQuirksManager_;
    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager_{VXDependencyKeyPaths::debugSettingsManager};
    std::optional<GivenUpgradeSources> givenUpgradeSources_;
};
