// The observable store of the password manager's accounts. It sits over one saved-account
// store, keeps every account, group list, recently deleted account and security
// recommendation in published values, reloads them on every change of the saved-account
// store (also changes made by other processes) and carries every write of the interface back
// to it.
//
// Queue contract: the store belongs to the main queue. Create it, call every operation and
// read every published value there; completions are called there. The saved-account store is
// read on the serial queue "com.zantic.Lockwell.VXAccountStore.load-accounts". Published
// values are VXPublished: objectWillChange is sent before every assignment of any of them (the
// value still reads as it was), and each value's own observers are told after it, on the main
// queue, of every assignment too, also of a value equal to the one it held. The two event publishers are outside::Subject.
//
// Whenever the recently deleted lists are rebuilt, the keeper of the settings pane's
// navigation paths (VXSystemSettingsNavigationManager::current(), when a settings host shows
// the pane) is asked to drop the paths through a recently deleted page left with nothing on
// it: every account's or the personal one once empty, a group's once that group has none.
// What the keeper answers does not change the store.
//
// Ignoring change notifications is one flag, not a count: begin sets it, end clears it and
// reloads at once, whatever came before (an end without a begin reloads too), so a missed end
// never leaves the store deaf past the next end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXBulkOperationProgress.h"
#include "Lockwell/Model/VXPublished.h"
#include "Lockwell/Model/VXSaveAccountRequest.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSearchMatch.h"

class KRTSavedAccountStore;
class KRTSavedAccountChangeRequest;
class KRTPasswordWarningManager;
class KRTAutoFillQuirksManager;
class KRTAutoFillAssociatedDomainsManager;
class KRTKnownWebBrowserManager;
class KRTSavedAccountStoreWebsiteNameProvider;

struct VXAccountUpdate {
    VXAccount oldAccount;
    VXAccount newAccount;
};

class VXAccountStore : public std::enable_shared_from_this<VXAccountStore> {
public:
    using Done = std::function<void()>;
    using GroupID = KRTSavedAccount::GroupID;
    using AccountsByGroup = std::map<GroupID, std::vector<VXAccount>>;
    using RecommendationsBySeverity = std::map<KRTPasswordWarningSeverity, std::vector<VXSecurityRecommendation>>;
    struct SearchResult {
        std::vector<VXAccount> accounts;
        std::unordered_map<std::string, KRTSavedAccountSearchMatch> searchResults;
    };
    struct MoveAccountsFailure {
        std::vector<VXAccount> failedAccounts;
        std::optional<std::string> destinationGroupName;
    };
    // The error of a single move (a demonstration account, or a move the saved-account store
    // refused) and of a single recovery: values without fields. They reach callers as
    // outside::Error in the default form of an error type: the type's qualified name as the
    // domain, code 1, no details of their own.
    struct FailedToMoveError {
        static constexpr std::string_view domain = "Lockwell.VXAccountStore.FailedToMoveError";
        operator outside::Error() const { return outside::Error(std::string(domain), 1); }
        static bool is(const outside::Error& error) { return error.is(domain, 1); }
    };
    struct FailedToRecoverError {
        static constexpr std::string_view domain = "Lockwell.VXAccountStore.FailedToRecoverError";
        operator outside::Error() const { return outside::Error(std::string(domain), 1); }
        static bool is(const outside::Error& error) { return error.is(domain, 1); }
    };

    // A null store means the process's shared saved-account store, a null quirks manager the
    // process's shared one (search offers accounts for their associated domains through it).
    static std::shared_ptr<VXAccountStore> make(std::shared_ptr<KRTSavedAccountStore> accountStore = nullptr,
                                                std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager = nullptr);
    virtual ~VXAccountStore();
    VXAccountStore(const VXAccountStore&) = delete;
    VXAccountStore& operator=(const VXAccountStore&) = delete;

    // Sent before every assignment of a published value below, also of a value equal to the
    // one it holds (a rebuild assigns every list it makes); each value's own observers hear
    // every assignment as well, after it.
    outside::Subject<void> objectWillChange;
    template <class T>
    using Published = VXPublished<T, VXAnnounce::always>;

    // Published values.
    Published<VXBulkOperationProgressPtr> inProgressBulkOperation{objectWillChange};
    Published<bool> hasLoadedAccounts{objectWillChange, false};
    // Setting it rebuilds accountsByID() and accountsBySavedAccountUUID() before anyone is told.
    Published<std::vector<VXAccount>> accounts{objectWillChange};
    Published<std::vector<VXAccount>> accountsInPersonalVaultring{objectWillChange};
    Published<AccountsByGroup> accountsByGroupID{objectWillChange};
    Published<std::vector<VXAccount>> accountsWithNeverSaveMarker{objectWillChange};
    Published<std::vector<VXAccount>> accountsWithPasskeys{objectWillChange};
    Published<std::vector<VXAccount>> accountsWithTOTPGenerators{objectWillChange};
    Published<bool> showHiddenSecurityRecommendations{objectWillChange, false};
    Published<std::vector<VXAccount>> recentlyDeletedAccounts{objectWillChange};
    Published<std::vector<VXAccount>> recentlyDeletedAccountsInPersonalVaultring{objectWillChange};
    Published<AccountsByGroup> recentlyDeletedAccountsByGroupID{objectWillChange};
    Published<bool> hasUnacknowledgedHighPriorityWarnings{objectWillChange, true};
    Published<RecommendationsBySeverity> prioritizedSecurityRecommendations{objectWillChange};
    Published<std::vector<VXSecurityRecommendation>> hiddenSecurityRecommendations{objectWillChange};
    Published<bool> loadedSecurityRecommendations{objectWillChange, false};

    // The id of an account saved by saveAccount, once a reload has it; a second save before
    // that reload replaces the first, which is then never announced.
    outside::Subject<std::string>& newAccountPublisher() { return newAccountSubject_; }
    // A changed account with its replacement, once a reload has the replacement; likewise one
    // change waits at a time.
    outside::Subject<VXAccountUpdate>& accountUpdatedPublisher() { return accountUpdatedSubject_; }

    const std::unordered_map<std::string, VXAccount>& accountsByID() const { return accountsByID_; }
    const std::unordered_map<std::string, VXAccount>& accountsBySavedAccountUUID() const { return accountsBySavedAccountUUID_; }
    const std::unordered_map<std::string, VXAccount>& recentlyDeletedAccountsByID() const { return recentlyDeletedAccountsByID_; }
    std::vector<VXSecurityRecommendation> highPrioritySecurityRecommendations() const;
    std::vector<VXSecurityRecommendation> standardPrioritySecurityRecommendations() const;
    int numberOfSecurityRecommendations() const;

    const std::shared_ptr<KRTSavedAccountStore>& savedAccountStore() const { return accountStore_; }
    const std::shared_ptr<KRTAutoFillQuirksManager>& autoFillQuirksManager() const { return autoFillQuirksManager_; }
    const std::shared_ptr<KRTPasswordWarningManager>& passwordWarningManager() const { return passwordWarningManager_; }
    bool isIgnoringAccountStoreChangeNotifications() const { return isIgnoringAccountStoreChangeNotifications_; }
    // The saved-account store's website name provider, asked anew on every call: one installed on
    // that store, else the process's own (made where this process shows the password manager's
    // service names); null in a process that shows none. A store made where the process shows
    // them installs the process's own on a saved-account store that has none.
    std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> websiteNameProvider() const;
    // The library's catalogue of known web browsers, made on the first call and the same
    // object on every later one.
    const std::shared_ptr<KRTKnownWebBrowserManager>& knownWebBrowserManager();

    // Pass-throughs to the saved-account store.
    void uniqueIdentifierCreatingIfNecessary(const KRTSavedAccountPtr& account,
                                             std::function<void(std::optional<std::string>)> completion);
    void createUniqueIdentifiersIfNecessary(const std::vector<KRTSavedAccountPtr>& accounts, Done completion);
    std::set<std::string> allHighLevelDomainsFromSavedAccountAndQuirks(const KRTSavedAccountPtr& account) const;

    // Security-upgrade maintenance through the saved-account store; each completion runs on
    // the main queue once the saved-account store is done. Marking fails the tasks this device
    // left unprocessed in the process's security-upgrade store, giving their unsaved generated
    // passwords back to the process's generated-password store.
    void performAutomaticSecurityUpgradeMaintenanceIfNeeded(bool pruneOldSessions, bool markGeneratedPasswordTaskAsFailed,
                                                            Done completion);
    void markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(Done completion);

    // Saving and changing.
    virtual outside::Status canSaveAccount(const VXSaveAccountRequest& request) const;
    virtual void saveAccount(const VXSaveAccountRequest& request, std::function<void(std::optional<VXAccount>)> completion);
    virtual bool canChangeSavedAccount(const KRTSavedAccountChangeRequest& request) const;
    virtual void changeSavedAccount(std::shared_ptr<KRTSavedAccountChangeRequest> request);
    virtual void saveTOTPGenerator(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& savedAccount, Done completion);
    virtual void addAdditionalSite(const std::string& site, const VXAccount& account, Done completion);
    virtual void clearHistory(const KRTSavedAccountPtr& savedAccount, Done completion);

    virtual void beginIgnoringAccountStoreChangeNotifications();
    virtual void endIgnoringAccountStoreChangeNotifications();

    // Loading.
    virtual void reloadAccounts();
    void applyReloadedAccounts(std::vector<KRTSavedAccountPtr> savedAccounts,
                               std::optional<std::vector<KRTSavedAccountPtr>> recentlyDeleted,
                               std::vector<KRTSavedAccountPtr> neverSaveMarkers,
                               std::vector<KRTSavedAccountPtr> totpAccounts);
    void rebuildAccounts();
    void rebuildRecentlyDeletedAccounts();
    bool hasAccount(const std::string& id) const;
    std::optional<VXAccount> account(const std::string& id, bool includingRecentlyDeleted = false) const;
    std::vector<VXAccount> accountsWithIDs(const std::vector<std::string>& ids) const;
    // The accounts held under these ids, in the set's order; ids without an account are skipped.
    std::vector<VXAccount> accountsForIDs(const std::set<std::string>& ids) const;

    // Security recommendations.
    void reloadSecurityRecommendations();
    void prioritizeSecurityRecommendations();
    virtual std::optional<VXAccount> accountForRecommendation(const VXSecurityRecommendation& recommendation) const;
    virtual void hideOneSecurityRecommendation(const VXSecurityRecommendation& recommendation, Done completion);
    virtual void hideSecurityRecommendations(std::vector<VXSecurityRecommendation> recommendations, Done completion);
    virtual void unhideOneSecurityRecommendation(const VXSecurityRecommendation& recommendation);
    virtual void unhideSecurityRecommendations(const std::vector<VXSecurityRecommendation>& recommendations);
    void updateAccountRecommendations(const std::vector<VXSecurityRecommendation>& recommendations, bool hidden);
    virtual void acknowledgeHighPriorityWarnings();
    // Records the account's password as found in a breach (debugging aid); false for
    // demonstration data, without a warning manager, or when the account has no password.
    void debugAddPasswordBreachResult(const VXAccount& account, std::function<void(bool)> completion);
    virtual bool groupContainsPassword(const std::vector<KRTSavedAccountPtr>& groupAccounts,
                                       const KRTSavedAccountPtr& savedAccount) const;

    // Search. `isCancelled`, when given, is asked before each account; a cancelled search
    // returns nothing.
    static SearchResult filter(const std::vector<VXAccount>& accounts, std::string_view searchText,
                               const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                               const std::function<bool()>& isCancelled = nullptr);
    // The same over the accounts the pointers name, so a long list is searched without copying it.
    static SearchResult filter(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                               const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                               const std::function<bool()>& isCancelled = nullptr);
    // The titles of a list of accounts (which it keeps) in the localized standard order, made
    // once for the list: a search of the list, or of a part of it in any order, sorts its
    // matches by the places of their titles rather than by comparing the titles. A title of a
    // record the list does not hold is placed by its key.
    struct TitleOrder {
        explicit TitleOrder(std::shared_ptr<const std::vector<VXAccount>> list);
        TitleOrder(const TitleOrder&) = delete;
        TitleOrder& operator=(const TitleOrder&) = delete;

        std::shared_ptr<const std::vector<VXAccount>> accounts;
        // Every title's sort key once, in order; a record's rank is twice the place of its
        // title's key, counted from 1.
        std::vector<std::string> keys;
        // The list's records in its order, and the rank of each.
        std::vector<const KRTSavedAccount*> records;
        std::vector<std::uint32_t> ranks;
        // Whether two accounts of the list share an id.
        bool sharesIDs = false;

        // The rank of a title not found by its record: its key's rank when the list holds it,
        // else the odd rank between the keys around it (`key` then settles ties of that rank).
        std::uint32_t rankOfKey(const std::string& key) const;
        // The ranks by record, made when a search first needs them: most searches walk along
        // the list instead (the lists searched are the store's, or parts of it, in its order).
        const std::unordered_map<const KRTSavedAccount*, std::uint32_t>& rankOfRecord() const;

    private:
        mutable std::once_flag indexOnce_;
        mutable std::unordered_map<const KRTSavedAccount*, std::uint32_t> index_;
    };
    // The matches alone, in the accounts' order, for a caller that ranks them itself.
    static SearchResult unsortedMatches(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                        const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                        const std::function<bool()>& isCancelled = nullptr);
    // The matches' places in `accounts` and their scores, in the accounts' order: what
    // unsortedMatches finds, without copying the accounts or keeping the matches' ranges.
    struct ScoredMatch {
        std::size_t index;
        int score;
    };
    static std::vector<ScoredMatch> matchScores(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                const std::function<bool()>& isCancelled = nullptr);
    // The search above in its own order, for a caller that has found the score-ordered search
    // on: the matches' places and scores as filter() lists and records them (higher scores
    // first, then titles, then the accounts' order; an id's score its later match's), the
    // titles compared through `order`, each match made once and no match record kept.
    static std::vector<ScoredMatch> sortedMatchScores(const std::vector<const VXAccount*>& accounts, std::string_view searchText,
                                                      const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager,
                                                      const TitleOrder& order, const std::function<bool()>& isCancelled = nullptr);
    // The matching accounts in the search's order, with each one's match (and score) by its id.
    static SearchResult searchMatches(const std::vector<VXAccount>& accounts, std::string_view searchText,
                                      const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager);
    virtual std::vector<VXAccount> filter(const std::vector<VXAccount>& accounts, std::string_view searchText) const;
    SearchResult filterWithSearchResults(const std::vector<VXAccount>& accounts, std::string_view searchText) const;
    // The quirks manager's associated domains; null without a quirks manager.
    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomainsManager() const;

    // Deletion and recovery.
    virtual void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion);
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, bool shouldUpdateAccountsState,
                               Done completion);
    virtual VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion);
    // The bulk delete of accounts handed over by the sidebar (dropped on Recently Deleted):
    // the same one-by-one deletion as deleteAccounts, with its progress.
    virtual VXBulkOperationProgressPtr bulkDelete(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion);
    // The credential types a bulk delete of `operationSize` accounts removes from `account`,
    // or nothing when it skips the account.
    static std::optional<KRTSavedAccountCredentialTypes> credentialTypesToDeleteInBulk(const VXAccount& account,
                                                                                       std::size_t operationSize);
    void deleteAccountsWithIDs(const std::set<std::string>& ids, VXBulkOperationProgress::Completion completion);
    // Deletes, in the list's order, the never-save markers whose identifiers are in `ids`
    // (through deleteAccounts); the completion, on the main queue, gets the deletion's error.
    // Nothing chosen deletes nothing and completes without an error.
    void deleteNeverSaveMarkers(const std::set<std::string>& ids, VXBulkOperationProgress::Completion completion);
    using RecoverCompletion = std::function<void(const std::optional<std::vector<VXAccount>>& failedAccounts)>;
    virtual VXBulkOperationProgressPtr recover(std::vector<VXAccount> accounts, RecoverCompletion completion);
    virtual VXBulkOperationProgressPtr recoverAndStopSharing(std::vector<VXAccount> accounts, RecoverCompletion completion);

    // Sign-in-service accounts.
    void unshareSignInWithZanticAccount(const VXAccount& account);
    void revokeSignInWithZanticAccount(const VXAccount& account);

    // Moving between groups (an absent group is the personal store).
    virtual bool canMove(const VXAccount& account, const std::optional<GroupID>& groupID) const;
    virtual void moveAccount(const VXAccount& account, const std::optional<GroupID>& groupID, bool presentDetailsSheetAfterMove,
                             std::function<void(outside::Status)> completion);
    // Moves the accounts one after the other, each as moveAccount moves it (no details sheet),
    // its progress following account by account; a run is not cancelled.
    virtual VXBulkOperationProgressPtr moveAccounts(std::vector<VXAccount> accounts, std::optional<VXSharingGroup> group,
                                                    std::function<void(const std::optional<MoveAccountsFailure>&)> completionHandler);
    // The same bulk move for callers that want the progress's own error (the move with an
    // `onCompletion`): a failure report becomes moveAccountsFailed with the same accounts, no
    // report none. The two forms differ only in the label and type of their handler; C++ has
    // no argument labels, and an overload would leave every caller that passes a generic
    // handler or none ambiguous, so the label is part of the name.
    virtual VXBulkOperationProgressPtr moveAccountsReportingProgressError(std::vector<VXAccount> accounts,
                                                                          std::optional<VXSharingGroup> group,
                                                                          VXBulkOperationProgress::Completion onCompletion);

protected:
    VXAccountStore(std::shared_ptr<KRTSavedAccountStore> accountStore, std::shared_ptr<KRTAutoFillQuirksManager> quirks);
    // Steps that need shared_from_this: the warning manager, the first reload, the change
    // notification. Called by make() (and by a subclass's own factory).
    void start();
    // Called once by start(), before the first reload: a password warning manager over this
    // store's saved-account store and quirks, the browser's defaults and the website metadata
    // store, except in the system settings host, which may not load security recommendations
    // and is left without one.
    void makePasswordWarningManager();
    virtual std::string typeName() const { return "VXAccountStore"; }
    // Records a change to announce once a reload has its new account, replacing any change
    // still waiting. Any thread.
    void setPendingModification(VXAccountUpdate update);

private:
    // One fetch of the saved-account store, carried from the load-accounts queue to the main
    // queue: the saved accounts, the recently deleted ones (absent when the store answers
    // none), the never-save markers (an absent answer is empty) and the accounts with
    // one-time-code generators.
    struct LoadedAccounts {
        std::vector<KRTSavedAccountPtr> savedAccounts;
        std::optional<std::vector<KRTSavedAccountPtr>> allRecentlyDeletedSavedAccounts;
        std::vector<KRTSavedAccountPtr> savedAccountsWithNeverSaveMarker;
        std::vector<KRTSavedAccountPtr> accountsWithTOTPGenerators;
    };
    void accountStoreDidChange();
    // Fails with FailedToRecoverError.
    void recoverOne(const VXAccount& account, std::function<void(outside::Status)> completion);
    VXBulkOperationProgressPtr startRecovery(std::vector<VXAccount> accounts, RecoverCompletion completion, bool stopSharing);
    void rebuildIndexes(const std::vector<VXAccount>& list);
    void updateIndexes(const std::vector<VXAccount>& before, const std::vector<VXAccount>& after);

    std::shared_ptr<KRTSavedAccountStore> accountStore_;
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager_;
    std::shared_ptr<KRTPasswordWarningManager> passwordWarningManager_;
    outside::dispatch::QueuePtr queueForLoadingAccounts_;

    outside::Subject<std::string> newAccountSubject_;
    outside::Subject<VXAccountUpdate> accountUpdatedSubject_;

    std::unordered_map<std::string, VXAccount> accountsByID_;
    std::unordered_map<std::string, VXAccount> accountsBySavedAccountUUID_;
    std::unordered_map<std::string, VXAccount> recentlyDeletedAccountsByID_;

    // The id of the last saved account not yet announced; a later save replaces it.
    std::optional<std::string> lastAddedAccountID_;
    mutable std::mutex lastModifiedMutex_;
    std::optional<VXAccountUpdate> lastModifiedAccounts_;
    bool isIgnoringAccountStoreChangeNotifications_ = false;
    std::shared_ptr<KRTKnownWebBrowserManager> knownWebBrowserManager_;

    std::vector<KRTSavedAccountPtr> cachedSavedAccounts_;
    std::vector<KRTSavedAccountPtr> cachedAccountsWithNeverSaveMarker_;
    std::vector<KRTPasswordWarningPtr> cachedWarnings_;
    std::vector<KRTSavedAccountPtr> cachedRecentlyDeletedSavedAccounts_;
    std::vector<KRTSavedAccountPtr> cachedAccountsWithTOTPGenerators_;

    // Accounts as the last rebuild made them from records (accounts[i] from records[i]): the
    // next rebuild takes the account of every record that did not change from here instead of
    // making it anew, so unchanged accounts stay the same values and nothing about them is
    // published again. The accounts are the very list the rebuild published, shared with it.
    struct BuiltAccounts {
        std::vector<KRTSavedAccountPtr> records;
        std::shared_ptr<const std::vector<VXAccount>> accounts = std::make_shared<const std::vector<VXAccount>>();
    };
    BuiltAccounts builtAccounts_;
    BuiltAccounts builtNeverSaveAccounts_;
    BuiltAccounts builtRecentlyDeletedAccounts_;
    // The warnings builtAccounts_ carry the recommendations of, by their accounts' ids.
    std::vector<KRTPasswordWarningPtr> builtWarnings_;
    std::unordered_map<std::string, KRTPasswordWarningPtr> warningsByID_;
    // False after a list with two accounts under one key: the indexes then start afresh on the
    // next change instead of following it.
    bool indexesHaveUniqueKeys_ = true;
    // The list the indexes are of, when it is the one `accounts` holds (null otherwise), and
    // the indexes of the list before it, kept when copying them cost no more than following
    // the change: a list that comes back as it was (the same shared list, as a picker's comes
    // and goes while its search fills and empties) takes its indexes back at once.
    struct Indexes {
        std::shared_ptr<const std::vector<VXAccount>> list;
        std::unordered_map<std::string, VXAccount> byID;
        std::unordered_map<std::string, VXAccount> bySavedAccountUUID;
        bool uniqueKeys = true;
    };
    std::shared_ptr<const std::vector<VXAccount>> indexedList_;
    Indexes previousIndexes_;

    outside::Subscription accountsIndexSubscription_;
    outside::Subscription changeNotificationSubscription_;
};
