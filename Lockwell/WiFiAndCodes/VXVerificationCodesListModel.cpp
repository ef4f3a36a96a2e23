/*
 * Follows the account store and keeps the listed accounts equal to the store's accounts narrowed
 * by the search text. Store changes come in through setAccounts and text changes through the
 * searchText observer; both end in updateListedAccounts, which replaces the whole list. Selection
 * changes go out through selectionUpdated. The observers hold the model weakly, so following the
 * store does not keep it alive.
 */
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"

#include <set>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

std::shared_ptr<VXVerificationCodesListModel> VXVerificationCodesListModel::make() {
    // The constructor is private, so make_shared cannot reach it. The shared_ptr has to exist
    // before weak_from_this below can give anything but an empty pointer.
    std::shared_ptr<VXVerificationCodesListModel> model(new VXVerificationCodesListModel());
    model->selectedAccountID.observe(model->weak_from_this(), [](VXVerificationCodesListModel& self, const AccountID& old, const AccountID& now) {
        auto handler = self.selectionUpdated;  // the handler may replace itself while it runs
        handler(old, now);
    });
    model->searchText.observe(model->weak_from_this(),
                              [](VXVerificationCodesListModel& self, const std::string&, const std::string&) { self.updateListedAccounts(); });
    if (auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get()) {
        std::weak_ptr<VXVerificationCodesListModel> weak = model;
        model->subscriptions_.push_back(store->accountsWithTOTPGenerators.observe([weak](const auto&, const std::vector<VXAccount>& accounts) {
            if (auto self = weak.lock()) self->setAccounts(accounts);
        }));
        model->subscriptions_.push_back(store->hasLoadedAccounts.observe([weak](bool, bool loaded) {
            if (auto self = weak.lock()) self->hasLoadedItems.set(loaded);
        }));
        model->setAccounts(store->accountsWithTOTPGenerators.get());
        model->hasLoadedItems.set(store->hasLoadedAccounts.get());
    }
    return model;
}

void VXVerificationCodesListModel::setSelectionUpdated(SelectionUpdated handler) {
    selectionUpdated = std::move(handler);
    auto call = selectionUpdated;
    call(std::nullopt, selectedAccountID.get());
}

void VXVerificationCodesListModel::setSearchText(std::string text) {
    // Compared before the move, after which the content of `text` can no longer be relied on. A
    // changed text is listed again by the observer that make() installs.
    const bool same = text == searchText.get();
    searchText.set(std::move(text));
    // An equal text notifies nobody, yet the store's answer may have changed since.
    if (same) updateListedAccounts();
}

void VXVerificationCodesListModel::setAccounts(std::vector<VXAccount> accounts) {
    accountsWithTOTPCodes.set(std::move(accounts));
    if (const AccountID selected = selectedAccountID.get()) {
        bool present = false;
        for (const auto& account : accountsWithTOTPCodes.get()) present = present || account.id() == *selected;
        if (!present) selectedAccountID.set(std::nullopt);
    }
    updateListedAccounts();
}

void VXVerificationCodesListModel::updateListedAccounts() {
    const std::string& text = searchText.get();
    if (text.empty()) {
        listedAccountsWithTOTPCodes.set(accountsWithTOTPCodes.get());
        return;
    }
    // With a search text but no store there is nothing to match with, so the list becomes empty
    // rather than unfiltered.
    auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    listedAccountsWithTOTPCodes.set(store ? store->filter(accountsWithTOTPCodes.get(), text) : std::vector<VXAccount>{});
}

bool VXVerificationCodesListModel::listedCodesShareCountdown() const {
    std::set<std::optional<double>> startDates;
    std::set<std::optional<std::int64_t>> periods;
    for (const auto& account : listedAccountsWithTOTPCodes.get()) {
        if (auto generator = account.totpGenerator()) {
            startDates.insert(generator->initialDate().secondsSinceReferenceDate);
            periods.insert(generator->codeGenerationPeriod());
        } else {
            startDates.insert(std::nullopt);
            periods.insert(std::nullopt);
        }
    }
    // Two codes with start 0 and periods 30 and 30 leave one value in each set: true. Periods 30
    // and 60 leave two: false. A generator beside an account without one leaves a date and an
    // empty value, again two. With nothing listed both sets have size 0, hence the test for
    // exactly 1.
    return startDates.size() == 1 && periods.size() == 1;
}

std::optional<VXAccount> VXVerificationCodesListModel::firstListedAccountWithCode() const {
    for (const auto& account : listedAccountsWithTOTPCodes.get())
        if (account.totpGenerator()) return account;
    return std::nullopt;
}
