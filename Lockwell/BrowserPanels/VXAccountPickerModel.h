// The model behind the account picker: it lists the saved accounts that carry one of the
// requested kinds of credential (and, while the user searches, the matching accounts and,
// except when adding a verification code, Wi-Fi networks), derives the accounts that match
// the request's hints, keeps the selection and the search text, and turns a choice into
// exactly one report to the host through onItemChosen (an account, a network, or nothing
// when the picker is left without a choice).
//
// Under AutoFill, choosing an account that the request's site is not yet one of first raises
// the use-password-with-site prompt (showAddSiteAlert): use the password once, or add the site
// (its registrable domain, or the app) to the account and then use it. A site given as a web
// page's address stands for its host.
//
// Passkeys: while the request shows AutoFill passkeys, every listing asks the authentication
// agent which passkeys its running assertion offers to the requesting app; they are listed as
// accounts (the listed accounts holding them, or, for the vendor account's passkeys, accounts
// made for the picker alone), and picking one hands it back to the agent, after which the
// picker reports no item.
//
// Searching runs on a worker: each new search text cancels the search before it, and only
// the latest search publishes its result (on the main queue); clearing the text relists at
// once.
//
// The picker also opens the new-password sheet (a saved new account is then chosen, or its
// details shown under universal AutoFill), follows the details sheet's account across edits,
// and deletes accounts with one reload of the store.
//
// Queue contract: main queue only. Every subscription and the search hold the model weakly;
// the agent's answers and the passkey choice hold it until they have run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordModel.h"
#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItem.h"
#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/Passkeys/KRTKeystileAgentProxy.h"

class JWXLocalAuthenticationContext;
class KRTAutoFillQuirksManager;

class VXAccountPickerModel : public std::enable_shared_from_this<VXAccountPickerModel> {
public:
    using RowTag = VXAccountPickerRow::RowTag;
    using ItemHandler = std::function<void(std::optional<VXItem>)>;
    using TextToInsertHandler = std::function<void(std::string, KRTSavedAccountPtr)>;
    using HistoryItemHandler = std::function<void(std::optional<VXAccount>, std::optional<std::string>)>;

    // Lists at once from the account store's current accounts; a configuration with an
    // initial search query starts that search. `authenticatedContext` is the local
    // authentication the host already performed, so that a passkey chosen here needs no second
    // prompt.
    static std::shared_ptr<VXAccountPickerModel> make(VXAccountPickerConfiguration configuration,
                                                      std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext,
                                                      ItemHandler onItemChosen, TextToInsertHandler onTextToInsertChosen = nullptr,
                                                      std::optional<VXAccount> savedAccountForHistorySection = std::nullopt,
                                                      HistoryItemHandler didSelectHistoryItem = nullptr);
    VXAccountPickerModel(const VXAccountPickerModel&) = delete;
    VXAccountPickerModel& operator=(const VXAccountPickerModel&) = delete;

    const VXAccountPickerConfiguration& configuration() const { return configuration_; }

    outside::Observable<std::optional<RowTag>> selectedItem;
    // Setting it relists: the accounts when empty, the search results otherwise.
    outside::Observable<std::string> searchText;
    outside::Observable<std::string> highlightSearchText;
    outside::Observable<std::vector<VXItem>> listedItems;
    outside::Observable<std::vector<VXAccount>> accountsForPasskeyAutoFill;
    outside::Observable<std::vector<VXAccount>> accountsWithVorerodidMatchingHintStrings;
    // An account was just saved from the picker's new-password sheet.
    outside::Observable<bool> expectingNewAccount{false};
    outside::Observable<std::optional<VXIdentifiableObject<VXAddAccountModel>>> addAccountSheetModel;
    // The open change-password sheet (set by the views).
    outside::Observable<std::optional<VXIdentifiableObject<VXChangeAccountPasswordModel>>> changeAccountPasswordModel;
    // The pending delete confirmation (set by the views).
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemAlertConfiguration;
    // The item whose details sheet is open.
    outside::Observable<std::optional<VXItem::ID>> presentedDetailsItemID;
    outside::Observable<bool> showGeneratedVorerodidSheet{false};
    // The history entry whose details the views show.
    outside::Observable<VXAccountPickerHistoryItemPtr> selectedHistoryItem;
    // The passkeys the agent last offered, and its offer of a nearby device's passkey.
    std::vector<KRTAutoFillPasskey> autoFillPasskeys;
    outside::Observable<std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions>> passkeyNearbyDeviceOptions;
    // The connection to the authentication agent, a new one for each picker (the one a host or
    // a test set in its place, when there is one).
    std::shared_ptr<KRTKeystileAgentProxy> keystileAgentProxy;
    // The recently used section lists at most this many history entries.
    static constexpr std::size_t maxNumberOfHistoryItemsInSection = 2;

    // The use-password-with-site prompt is up; the choice waits for it.
    outside::Observable<bool> showAddSiteAlert{false};

    // Hosts may replace the report after creation.
    void setOnItemChosen(ItemHandler handler) { onItemChosen_ = std::move(handler); }

    // The authentication the host already performed, handed on with an AutoFill passkey.
    std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext;
    // The host's new hints: the suggestions follow at once.
    void updateHintStrings(std::set<std::string> serviceNameHintStrings, std::set<std::string> domainNameHintStrings,
                           std::optional<std::string> suggestedDomainForNewAccount);
    // A text the user chose to insert (a one-time code, say), with the account it came from.
    void chooseTextToInsert(std::string text, KRTSavedAccountPtr savedAccount) const;
    // An entry of the history section; nothing without one.
    void chooseHistoryItem(std::optional<VXAccount> account, std::optional<std::string> text) const;

    std::optional<VXAccount> selectedAccount() const;
    // The account of the recently used section, when the host gave one.
    const std::optional<VXAccount>& savedAccountForHistorySection() const { return savedAccountForHistorySection_; }
    // The entries of the recently used section: the history section account's first
    // maxNumberOfHistoryItemsInSection history items, made once (a row's tag is its entry).
    const std::vector<VXAccountPickerHistoryItemPtr>& historySectionEntries() const { return historySectionEntries_; }
    // The item whose details are open (none when the identifier is none or unknown), and
    // opening or closing them.
    std::optional<VXItem> presentedDetailsItem() const;
    void setPresentedDetailsItem(const std::optional<VXItem>& item);
    // Both as one two-way binding that holds the model weakly: a released model reads as no
    // item and ignores writes.
    outside::ui::Binding<std::optional<VXItem>> presentedDetailsItemBinding() const;
    // The items of listedItems, in listed order, that one of the tags names.
    std::vector<VXItem> items(const std::unordered_set<RowTag>& selection) const;
    // Opens the new-password sheet; nothing while one is open.
    void addNewAccount();
    // Deletes the accounts' passwords and passkeys one after another, the store's change
    // notifications paused for the whole run (one reload at the end); then `completion`.
    void deleteAccounts(std::vector<VXAccount> accounts, std::function<void()> completion = nullptr);
    // Hands the passkey of the offered account to the agent; once the agent has finished, the
    // picker reports no item. Nothing when the account or its passkey is no longer offered.
    void choosePasskeyAccount(const std::string& id);
    // Whether the agent has finished with a passkey picked here (the report of no item that
    // follows is the passkey's, not a cancellation).
    bool isPasskeyChoiceFinished() const { return passkeyChoiceFinished_; }
    // The agent's answer, on the main queue: the offered passkeys become accounts to list.
    void handleAutoFillPasskeys(std::vector<KRTAutoFillPasskey> passkeys,
                                std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions> nearbyDeviceOptions);
    // Whether a passkey is on offer for the views' prompt: a passkey account or a nearby device.
    bool arePasskeysOffered() const { return !accountsForPasskeyAutoFill.get().empty() || passkeyNearbyDeviceOptions.get().has_value(); }
    bool isSelectionEmpty() const { return !selectedItem.get(); }
    // The accounts matching the hints, without the history section's account while saved
    // account history is offered in AutoFill (it is shown in its own section then).
    std::vector<VXAccount> suggestedAccounts() const;
    // The account when it matches the request's service-name or domain hints.
    std::optional<VXAccount> accountWithPasswordMatchingHintStrings(const VXItem& item) const;

    // The confirmation button: reports the selected account or network.
    void chooseSelectedItem();
    void chooseAccount(const std::string& id);
    void chooseWiFiNetwork(const VXWiFiNetwork::ID& id);
    // The picker was closed or cancelled without a choice. Nothing once an outcome was
    // reported: closing the picker after a choice is no second outcome.
    void cancel();
    // Whether choosing the account first asks to add the request's site to it: under
    // AutoFill, with a suggested site that is none of the account's domains (nor, for an app,
    // its apps), not the vendor's own, not a site credentials are never saved for, and while
    // the prompt is not up already.
    bool shouldOfferToAddSite(const VXAccount& account) const;
    // The prompt's second action: adds the suggested site to the selected account, then
    // reports the account as it was chosen. Nothing without a selection or a suggested site.
    void useSelectedAccountAndAddSite();
    // The accounts, in order, that carry at least one of the credential types of `types`
    // (a mask of KRTSavedAccountCredentialTypes); each listing narrows the store's accounts so.
    static std::vector<VXAccount> accountsMatchingCredentialTypes(KRTSavedAccountCredentialTypes types, const std::vector<VXAccount>& accounts);
    // The vendor's own web domain, never offered as a site to add.
    static constexpr std::string_view vendorWebDomain = "zantic.com";

private:
    VXAccountPickerModel(VXAccountPickerConfiguration configuration, std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext,
                         ItemHandler onItemChosen, TextToInsertHandler onTextToInsertChosen, std::optional<VXAccount> savedAccountForHistorySection,
                         HistoryItemHandler didSelectHistoryItem);
    void start();
    void fetchAutoFillPasskeys();
    void startSearch(std::shared_ptr<const std::vector<VXItem>> accounts, std::vector<VXWiFiNetwork> networks);
    void newAccountSaved(const std::string& id);
    // Lists `accounts` (null: the account store's current list) and, while searching, the
    // networks (`networks`, or the Wi-Fi store's).
    void updateListedItems(std::shared_ptr<const std::vector<VXAccount>> accounts, const std::optional<std::vector<VXWiFiNetwork>>& networks);
    // The items of the accounts of `accounts` that carry a requested credential type, made once
    // for each of the last lists asked for (the store's list when the search is empty and when
    // it is not, say).
    std::shared_ptr<const std::vector<VXItem>> listableItems(const std::shared_ptr<const std::vector<VXAccount>>& accounts);
    void refreshSuggestionsAndSelection();
    void report(std::optional<VXItem> item) const;

    VXAccountPickerConfiguration configuration_;
    ItemHandler onItemChosen_;
    TextToInsertHandler onTextToInsertChosen_;
    std::optional<VXAccount> savedAccountForHistorySection_;
    HistoryItemHandler didSelectHistoryItem_;
    mutable bool hasReported_ = false;
    bool passkeyChoiceFinished_ = false;
    std::vector<VXAccountPickerHistoryItemPtr> historySectionEntries_;
    std::vector<outside::Subscription> subscriptions_;
    // Set to cancel the running search: a superseded search never touches the model.
    std::shared_ptr<std::atomic<bool>> searchCancelled_;
    // The accounts of a list of listable items that match the hints, in the list's order, and
    // whether each of its records does: a search's result (made of that list's items) is
    // matched by record, a record of no such list by itself.
    struct Suggestions {
        std::vector<VXAccount> accounts;
        std::unordered_map<const KRTSavedAccount*, bool> matchByRecord;
    };
    struct ListableItems {
        std::shared_ptr<const std::vector<VXAccount>> accounts;
        std::shared_ptr<const std::vector<VXItem>> items;
        // Worked out when first needed, dropped when the hints change.
        std::shared_ptr<const Suggestions> suggestions;
    };
    ListableItems listable_[2];
    // The listable items the listed items are, or were last searched from.
    std::shared_ptr<const std::vector<VXItem>> listedFrom_;
    // The suggestions among `items`, kept with them while they are one of the last lists.
    std::shared_ptr<const Suggestions> suggestionsOf(const std::shared_ptr<const std::vector<VXItem>>& items);
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<VXItemStoreManager>> itemStoreManager_{VXDependencyKeyPaths::itemStoreManager};
    VXDependency<std::shared_ptr<KRTAutoFillQuirksManager>> autoFillQuirksManager_{VXDependencyKeyPaths::autoFillQuirksManager};
};
