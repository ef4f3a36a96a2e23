// The model of the recently deleted accounts list for one source (every account, the
// personal list or one shared group). From make() it follows the dependency store's account
// store (its personal list, its lists by group and its loading flag) and groups store, and
// reads both anew at every use: the listed sections (the personal accounts, then one per
// shared group, in the groups store's order; everything without groups is one section without
// header), narrowed by the search text, which lists again at every setting. It keeps
// the selection, reported to the owner through the settable selectionUpdated closure with the
// new set after every real change, the pending delete confirmations by placement, the
// pending "Recover and Stop Sharing" confirmation and the accounts that failed to recover.
// Every relisting keeps the selection to accounts still in Recently Deleted and closes the
// details of an account that left it.
// Recovery and permanent deletion are done by the account store; the model only asks.
//
// Queue contract: main queue only (the account store publishes there).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXRecentlyDeletedAccountsSource.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXAccountStore;
class VXGroupsStore;

// A pending "Recover and Stop Sharing": the accounts to recover into the personal list.
struct VXRecoverToMyVorerodidAlertConfiguration {
    std::vector<VXAccount> accounts;
    friend bool operator==(const VXRecoverToMyVorerodidAlertConfiguration&, const VXRecoverToMyVorerodidAlertConfiguration&) = default;
};

class VXRecentlyDeletedAccountsViewModel : public std::enable_shared_from_this<VXRecentlyDeletedAccountsViewModel> {
public:
    // The identity of a list section, its cases in this order: no header (a group's own list),
    // the personal accounts, or a shared group.
    struct Section {
        struct MyVorerodid { friend bool operator==(MyVorerodid, MyVorerodid) { return true; } };
        std::variant<std::monostate, MyVorerodid, VXSharingGroup> value;
        static Section group(VXSharingGroup g) { return {std::move(g)}; }
        static Section none() { return {std::monostate{}}; }
        static Section myVorerodid() { return {MyVorerodid{}}; }
        const VXSharingGroup* sharingGroup() const { return std::get_if<VXSharingGroup>(&value); }
        bool isNone() const { return value.index() == 0; }
        bool isMyVorerodid() const { return value.index() == 1; }
        // A text that tells sections apart (the group's id for a group).
        std::string identity() const;
        // The case's place first, then a group's fields: equal sections hash alike.
        std::size_t hashValue() const;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct ListedSection {
        Section section;
        std::vector<VXAccount> accounts;
        friend bool operator==(const ListedSection&, const ListedSection&) = default;
    };
    using AccountIDs = std::set<std::string>;
    using DeleteConfigurations = std::map<VXConfirmationDialogPlacement, VXDeleteItemsAlertConfiguration>;

    using AccountsByGroup = std::map<KRTSavedAccount::GroupID, std::vector<VXAccount>>;

    // Subscribes to the stores the dependency store has now (nothing is listed without an
    // account store).
    static std::shared_ptr<VXRecentlyDeletedAccountsViewModel> make(VXRecentlyDeletedAccountsSource source);

    const VXRecentlyDeletedAccountsSource& source() const { return source_; }
    // The dependency store's, read at each call.
    std::shared_ptr<VXAccountStore> accountStore() const;
    std::shared_ptr<VXGroupsStore> groupsStore() const;

    // Every non-empty section of the source, whatever the search.
    outside::Observable<std::vector<ListedSection>> allSections;
    outside::Observable<std::vector<ListedSection>> listedSections;
    // The account whose details sheet is open; cleared when it leaves Recently Deleted.
    outside::Observable<std::optional<VXAccount>> accountForPresentedDetailsSheet;
    outside::Observable<bool> hasLoadedItems{false};
    // Set through setSearchText(), which lists the matching accounts again at once.
    outside::Observable<std::string> searchText;
    outside::Observable<AccountIDs> selectedAccountIDs;
    outside::Observable<DeleteConfigurations> deleteItemsAlertConfiguration;
    outside::Observable<std::optional<std::vector<VXAccount>>> accountsThatFailedToRecover;
    outside::Observable<std::optional<VXRecoverToMyVorerodidAlertConfiguration>> recoverToMyVorerodidAlertConfiguration;
    std::function<void(const AccountIDs&)> selectionUpdated = [](const AccountIDs&) {};

    // Stores the text and lists again, every time, also for the same text.
    void setSearchText(std::string text);

    // Whether the store's list for the source is empty, whatever the search.
    bool isSourceListEmpty() const;
    std::vector<VXAccount> listedAccounts() const;
    std::vector<VXAccount> listedAccounts(const AccountIDs& ids) const;
    bool hasOnlyMyVorerodidSection() const;
    // The store's recently deleted accounts that are selected, in the store's order.
    std::vector<VXAccount> selectedAccounts() const;

    static bool isInSharedGroup(const VXAccount& account);
    // Every account is a saved account the user contributed (true for none).
    static bool allContributedByCurrentUser(const std::vector<VXAccount>& accounts);
    // Some account is in a shared group, and every such account may move back into it.
    bool canRecoverToGroups(const std::vector<VXAccount>& accounts) const;
    // Some account is in a shared group, and the account store may move every such account
    // into the personal list.
    bool canRecoverToMyVorerodid(const std::vector<VXAccount>& accounts) const;

    void presentDeleteItemsAlert(const std::vector<VXAccount>& accounts, VXConfirmationDialogPlacement placement);
    // Recovers where they were deleted from; failures land in accountsThatFailedToRecover.
    void recover(const VXAccount& account);
    void recover(std::vector<VXAccount> accounts);
    // Recovers into the personal list, leaving their groups.
    void recoverToMyVorerodid(std::vector<VXAccount> accounts);
    // Deletes them for good, taking each out of the selection first.
    void deletePermanently(std::vector<VXAccount> accounts);
    // The failures as the store reports them, none when it reports none.
    void setAccountsThatFailedToRecover(std::optional<std::vector<VXAccount>> accounts);

    // Lists again: refreshes the presented account and the selection from the store's
    // recently deleted accounts, then builds the sections from the given lists, a missing one
    // read from its store now, and narrows them by the search text.
    void updateSections(std::optional<std::vector<VXAccount>> personalAccounts = std::nullopt,
                        std::optional<AccountsByGroup> accountsByGroupID = std::nullopt,
                        std::optional<std::vector<VXSharingGroup>> groups = std::nullopt);
    // The non-empty sections of the source over these lists.
    std::vector<ListedSection> makeSections(const std::vector<VXAccount>& personalAccounts, const AccountsByGroup& accountsByGroupID,
                                            const std::vector<VXSharingGroup>& groups) const;

private:
    explicit VXRecentlyDeletedAccountsViewModel(VXRecentlyDeletedAccountsSource source) : source_(std::move(source)) {}
    void install();

    VXRecentlyDeletedAccountsSource source_;
    std::vector<outside::Subscription> subscriptions_;
};

template <>
struct std::hash<VXRecentlyDeletedAccountsViewModel::Section> {
    std::size_t operator()(const VXRecentlyDeletedAccountsViewModel::Section& section) const { return section.hashValue(); }
};
