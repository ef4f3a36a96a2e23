#include "Lockwell/CombinedAccountDetails/VXAccountHistoryModel.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"

namespace {

using Entry = VXAccountHistoryModel::Entry;
using PasswordItem = KRTSavedAccountPasswordHistoryItem;

// Password equality under Unicode canonical equivalence.
bool samePassword(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    const icu::UnicodeString right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

void sortNewestFirst(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return VXAccountHistoryModel::date(a) > VXAccountHistoryModel::date(b); });
}

constexpr outside::Date distantPast = VXAccountHistoryModel::undatedEntryDate;

std::shared_ptr<VXGeneratedVorerodiDtore> generatedStore() {
    return VXDependency<std::shared_ptr<VXGeneratedVorerodiDtore>>{VXDependencyKeyPaths::generatedVorerodiDtore}.get();
}

std::shared_ptr<VXAccountStore> accountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

const std::vector<PasswordItem>& storedItems(const VXAccount& account) {
    static const std::vector<PasswordItem> none;
    const KRTSavedAccount* record = account.savedAccountRecord();
    return record ? record->historyItems() : none;
}

}  // namespace

std::shared_ptr<VXAccountHistoryModel> VXAccountHistoryModel::make(VXAccount account) {
    std::shared_ptr<VXAccountHistoryModel> model(new VXAccountHistoryModel(std::move(account)));
    model->recount();
    return model;
}

VXAccountHistoryModel::VXAccountHistoryModel(VXAccount account) : account_(std::move(account)) {}

void VXAccountHistoryModel::setAccount(VXAccount account) {
    const bool same = account == account_;
    account_ = std::move(account);
    if (!same) accountRevision.set(accountRevision.get() + 1);
}

outside::Date VXAccountHistoryModel::date(const Entry& entry) {
    if (const auto* item = std::get_if<PasswordItem>(&entry)) return item->date;
    const auto& generated = std::get<KRTGeneratedPasswordPtr>(entry);
    return generated ? generated->generationDate() : distantPast;
}

std::vector<Entry> VXAccountHistoryModel::historyItems(const VXAccount& account, const std::vector<PasswordItem>& items,
                                                       bool includingCurrentPassword) {
    std::vector<Entry> result;
    if (includingCurrentPassword) {
        if (auto current = account.password()) {
            const auto latest = std::find_if(items.begin(), items.end(),
                                             [](const PasswordItem& item) { return item.type == KRTSavedAccountSidecarHistoryItemType::Password; });
            if (latest == items.end()) {
                result.emplace_back(PasswordItem{distantPast, *current, KRTSavedAccountSidecarHistoryItemType::Password});
            } else if (!samePassword(latest->password, *current)) {
                result.emplace_back(PasswordItem{account.lastModifiedDate(), *current, KRTSavedAccountSidecarHistoryItemType::Password});
            }
        }
    }
    result.insert(result.end(), items.begin(), items.end());
    sortNewestFirst(result);
    return result;
}

std::vector<Entry> VXAccountHistoryModel::personalItems() const {
    const VXAccount& shown = account_;
    const bool shared = shown.groupID().has_value();
    std::vector<Entry> result = historyItems(shown, shared ? std::vector<PasswordItem>{} : storedItems(shown), !shared);
    if (auto store = generatedStore())
        for (const auto& generated : store->generatedVorerodidMatching(shown)) result.emplace_back(generated.generatedPassword);
    sortNewestFirst(result);
    return result;
}

std::vector<Entry> VXAccountHistoryModel::sharedItems() const {
    const VXAccount& shown = account_;
    if (!shown.groupID()) return {};
    std::vector<PasswordItem> items = storedItems(shown);
    std::stable_sort(items.begin(), items.end(), [](const PasswordItem& a, const PasswordItem& b) { return a.date > b.date; });
    return historyItems(shown, items, true);
}

bool VXAccountHistoryModel::hasHistory() const {
    const bool passkeyOnly = account_.credentialTypes() == KRTSavedAccountCredentialTypePasskey;
    return historyItemsCount.get() > (passkeyOnly ? 0 : 1);
}

void VXAccountHistoryModel::recount() {
    historyItemsCount.set(static_cast<std::int64_t>(personalItems().size() + sharedItems().size()));
}

void VXAccountHistoryModel::clearHistory() {
    const VXAccount& shown = account_;
    const KRTSavedAccount* record = shown.savedAccountRecord();
    if (!record) return;
    // Each step waits for the one before; the model lives until the recount.
    auto self = shared_from_this();
    auto clearStored = [self, saved = shown.savedAccount()] {
        auto finish = [self] { self->recount(); };
        if (auto store = accountStore()) store->clearHistory(saved, finish);
        else finish();
    };
    if (auto store = generatedStore()) store->clearGeneratedVorerodidMatching(self->account_, clearStored);
    else clearStored();
}

void VXAccountHistoryModel::setDriftpassTransfersObserver(std::shared_ptr<VXDriftpassTransfersObserver> observer) {
    if (driftpassTransfersObserver_ == observer) return;
    if (driftpassTransfersObserver_) driftpassTransfersObserver_->delegate.reset();
    driftpassTransfersObserver_ = std::move(observer);
    if (driftpassTransfersObserver_) driftpassTransfersObserver_->delegate = std::weak_ptr<VXDriftpassTransfersObserverDelegate>(shared_from_this());
}
