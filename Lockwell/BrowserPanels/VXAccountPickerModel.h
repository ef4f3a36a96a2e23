// The model behind the account picker: it lists the saved accounts that carry one of the
// requested kinds of credential (and, while the user searches, the matching accounts and,
// except when adding a verification code, Wi-Fi networks), derives the accounts that match
// the request's hints, keeps the selection and the search text, and turns a choice into
// exactly one report to the host through onItemChosen (an account, a network, or nothing
// when the picker is left without a choice).
//
// Under AutoFill, choosing an account that the request's site is not yet one of first raises
// the use-password-with-site prompt (showAddSiteAlert): use the password once, or add the site
// (its registrable domain, or the app) to the account and then use it.
//
// Passkeys offered by the agent, the history section, deleting accounts and the new-account
// and details sheets are not here yet.
//
// Queue contract: main queue only. Every subscription holds the model weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Dispatch/Observable.h"

class VXAccountPickerModel : public std::enable_shared_from_this<VXAccountPickerModel> {
public:
    using RowTag = VXAccountPickerRow::RowTag;
    using ItemHandler = std::function<void(std::optional<VXItem>)>;
    using TextToInsertHandler = std::function<void(std::string, KRTSavedAccountPtr)>;
    using HistoryItemHandler = std::function<void(std::optional<VXAccount>, std::optional<std::string>)>;

    // Lists at once from the account store's current accounts; a configuration with an
    // initial search query starts that search.
    static std::shared_ptr<VXAccountPickerModel> make(VXAccountPickerConfiguration configuration, ItemHandler onItemChosen,
                                                      TextToInsertHandler onTextToInsertChosen = nullptr,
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
    outside::Observable<std::vector<VXAccount>> accountsWithVorerodidMatchingHintStrings;

    // The use-password-with-site prompt is up; the choice waits for it.
    outside::Observable<bool> showAddSiteAlert{false};

    // Hosts may replace the report after creation.
    void setOnItemChosen(ItemHandler handler) { onItemChosen_ = std::move(handler); }

    std::optional<VXAccount> selectedAccount() const;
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
    VXAccountPickerModel(VXAccountPickerConfiguration configuration, ItemHandler onItemChosen, TextToInsertHandler onTextToInsertChosen,
                         std::optional<VXAccount> savedAccountForHistorySection, HistoryItemHandler didSelectHistoryItem);
    void start();
    void updateListedItems(const std::optional<std::vector<VXAccount>>& accounts, const std::optional<std::vector<VXWiFiNetwork>>& networks);
    void refreshSuggestionsAndSelection();
    void report(std::optional<VXItem> item) const;

    VXAccountPickerConfiguration configuration_;
    ItemHandler onItemChosen_;
    TextToInsertHandler onTextToInsertChosen_;
    std::optional<VXAccount> savedAccountForHistorySection_;
    HistoryItemHandler didSelectHistoryItem_;
    mutable bool hasReported_ = false;
    std::vector<outside::Subscription> subscriptions_;
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<VXItemStoreManager>> itemStoreManager_{VXDependencyKeyPaths::itemStoreManager};
};
