// The model of the sheet that moves accounts into one shared group, or back into My Vorerodid
// when the destination is absent. It lists every account the account store would let move
// there (My Vorerodid first, then one section per group in the groups store's order, empty
// sections left out), narrows the listing by the search text, and keeps the selection keyed
// by the id each account will have once moved, so two accounts that would become one in the
// destination cannot both be chosen. It flags personal accounts whose password is reused and
// not already in the destination, and before a move asks for confirmation when the selection
// holds such an account (first) or takes an account out of a shared group.
//
// It also declares what a pending move carries for the sidebar's drops: the confirmation
// asked before the move and the failure reported after it.
//
// Queue contract: main queue only. The stores' values are worked out on the model's serial
// queue (the account store's move questions, the filtering, the reuse questions) and only the
// results come back to the main queue, where the listing, search and pruning run.
#pragma once

#include "Outside/Dispatch/Queue.h"

#include <atomic>
#include <cstdint>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Binding.h"

class VXGroupsStore;

class VXMoveAccountsListModel : public std::enable_shared_from_this<VXMoveAccountsListModel> {
public:
    // A move waiting for the user's confirmation, and a failed one. Neither has an equality:
    // the sidebar's model keeps them in values that notify on every assignment, so asking
    // again for the same move shows it again and each failed move is reported.
    struct MoveAccountsConfirmation {
        std::vector<VXAccount> accountsToMove;
        VXSharingGroup destinationGroup;
    };
    struct MoveAccountsFailure : VXAccountStore::MoveAccountsFailure {};

    // A section of the listing: a shared group, or My Vorerodid when `group` is absent.
    struct Section {
        std::optional<VXSharingGroup> group;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct ListedSection {
        Section section;
        std::vector<VXAccount> accounts;
        friend bool operator==(const ListedSection&, const ListedSection&) = default;
    };
    struct AlertTexts {
        std::string title;
        std::string message;
        friend bool operator==(const AlertTexts&, const AlertTexts&) = default;
    };
    // New id (in the destination) → present id.
    using Selection = std::map<std::string, std::string>;

    // Over the dependency store's account and groups stores, resolved when the pipelines are
    // built; the account store is read again through its dependency at every later use.
    static std::shared_ptr<VXMoveAccountsListModel> make(std::optional<VXSharingGroup> group);

    const std::optional<VXSharingGroup>& group() const { return group_; }

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<VXGroupsStore>> groupsStore{VXDependencyKeyPaths::groupsStore};
    VXDependency<std::shared_ptr<KRTAutoFillQuirksManager>> autoFillQuirksManager{VXDependencyKeyPaths::autoFillQuirksManager};

    outside::Observable<std::vector<ListedSection>> listedSections;
    // True once a listing has been published.
    outside::Observable<bool> hasLoaded{false};
    // Setting another text lists again at once.
    outside::Observable<std::string> searchText;
    outside::Observable<Selection> selectedAccountsNewIDToOldID;
    // Raised by the model; the alerts lower them when they close.
    outside::Observable<bool> isPresentingMoveAccountsFailureAlert{false};
    outside::Observable<bool> isPresentingReusedPasswordAlert{false};
    outside::Observable<bool> isPresentingMoveSharedAccountsAlert{false};
    outside::Observable<std::optional<AlertTexts>> moveSharedAccountsAlertConfiguration;

    // Personal accounts whose password is reused and not found among the destination's;
    // membership by equality of whole accounts.
    const std::unordered_set<VXAccount>& accountsThatReuseAPasswordFromMyVorerodid() const { return reusing_; }

    // The selected accounts the store still holds, in the store's order.
    std::vector<VXAccount> selectedAccounts() const;
    int countSelectedReusing() const;
    std::string identifierAfterMove(const VXAccount& account) const;
    bool isSelected(const VXAccount& account) const;
    // False for an account already selected, one whose new id another selected account takes,
    // one already in the destination, and one the store will not move.
    bool canSelect(const VXAccount& account) const;
    void deselect(const VXAccount& account);
    // The read/write flag of one account behind its row's toggle, `model[IsSelected{account}]`:
    // reading it is isSelected; writing true selects the account when canSelect allows it (and
    // does nothing otherwise), writing false deselects it.
    struct IsSelected {
        VXAccount account;
    };
    outside::ui::Binding<bool> operator[](const IsSelected& key);

    // Raises the reused-password warning or the shared-accounts confirmation and fails with
    // the model's confirmation-needed error (the alert is up; the sheet stays), or starts the
    // move and succeeds.
    outside::Status moveOrRequestConfirmation();
    void moveDidFinish(const std::optional<VXAccountStore::MoveAccountsFailure>& failure);

private:
    explicit VXMoveAccountsListModel(std::optional<VXSharingGroup> group);
    void subscribeToStores();
    void updateListedSections();
    std::vector<ListedSection> makeSections(const std::vector<VXAccount>& personal, const VXAccountStore::AccountsByGroup& byGroup) const;
    // The personal accounts whose reused password the destination lacks. Callable off the main queue.
    static std::unordered_set<VXAccount> reusingAccounts(const std::shared_ptr<VXAccountStore>& store, const std::vector<VXAccount>& personal,
                                                  const std::optional<VXSharingGroup>& group);
    struct Pipeline;
    struct Listing;
    // The store update: what the pipelines worked out, then the listing and the pruning.
    void apply(Listing listing);
    void pruneSelection(const std::set<std::string>& movableIDs);
    std::optional<AlertTexts> sharedAccountsAlertTexts(const std::vector<VXAccount>& accounts) const;
    std::optional<KRTSavedAccount::GroupID> destinationID() const;

    std::optional<VXSharingGroup> group_;
    std::vector<outside::Subscription> subscriptions_;
    std::set<std::string> movableIDs_;
    std::unordered_set<VXAccount> reusing_;
    std::vector<VXAccount> accountsInPersonalVaultring_;
    VXAccountStore::AccountsByGroup accountsByGroupID_;
    std::vector<VXSharingGroup> groups_;
    // Serial: the store pipelines are worked out on it, one delivery after the other.
    outside::dispatch::QueuePtr queue_;
    // The running search: set to true to cancel it.
    std::shared_ptr<std::atomic<bool>> searchTask_;
};
