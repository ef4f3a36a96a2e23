/*
 * Builds the personal and shared history lists of one account and keeps only their combined
 * length. Both lists go through `historyItems`, which adds entries for the current and the
 * replaced passwords; the personal list then takes in the generated passwords and is sorted again.
 * Storing another account raises the revision but leaves the count as it was until `recount` runs.
 * Clearing is a chain of callbacks started on the main queue, and its closures own the model until
 * the last one has recounted.
 */
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryModel.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Queue.h"

namespace {

using Entry = VXAccountHistoryModel::Entry;
using PasswordItem = KRTSavedAccountPasswordHistoryItem;

// Password equality under Unicode canonical equivalence.
bool samePassword(const std::string& a, const std::string& b) {
    // Equal bytes need no normalization. Otherwise an "é" stored as U+00E9 and one stored as "e"
    // plus U+0301 differ in bytes but have the same NFC form, so they count as one password.
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // A failure counts as "different". For the callers this means an extra entry in the list, not
    // a missing one.
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    const icu::UnicodeString right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    // One check covers both conversions, because ICU calls do nothing once `status` holds a
    // failure.
    return U_SUCCESS(status) && left == right;
}

void sortNewestFirst(std::vector<Entry>& entries) {
    // Stable, so entries with equal dates stay in the order in which they were added.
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

// Whether the account is in a shared group: a saved record's group; a mock account has none.
bool isShared(const VXAccount& account) {
    const KRTSavedAccount* record = account.savedAccountRecord();
    return record && record->sharedGroupID();
}

Entry entryOf(const KRTSavedAccountHistoryEntry& item) {
    // `Entry` is a different variant type with one more alternative, so the held value is taken
    // out and wrapped again.
    return std::visit([](const auto& entry) -> Entry { return entry; }, item);
}

// Null for other kinds of entry. As a pointer converts to bool, the function also serves as the
// predicate of the searches below.
const PasswordItem* passwordEntry(const KRTSavedAccountHistoryEntry& item) { return std::get_if<PasswordItem>(&item); }

}  // namespace

std::shared_ptr<VXAccountHistoryModel> VXAccountHistoryModel::make(VXAccount account) {
    // The constructor is private, so `std::make_shared` can't reach it. The model has to be owned
    // by a shared pointer, because clearing and observing call `shared_from_this`.
    std::shared_ptr<VXAccountHistoryModel> model(new VXAccountHistoryModel(std::move(account)));
    model->recount();
    return model;
}

VXAccountHistoryModel::VXAccountHistoryModel(VXAccount account) : account_(std::move(account)) {}

void VXAccountHistoryModel::setAccount(VXAccount account) {
    // Compared before the move, which overwrites the old account. The revision goes up last, so
    // whoever reacts to it reads the new account.
    const bool same = account == account_;
    account_ = std::move(account);
    if (!same) accountRevision.set(accountRevision.get() + 1);
}

outside::Date VXAccountHistoryModel::date(const Entry& entry) {
    return std::visit(
        [](const auto& item) {
            // The generated record is the one alternative held by pointer and may be null; it then
            // gets the distant past and sorts to the end.
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, KRTGeneratedPasswordPtr>) return item ? item->generationDate() : distantPast;
            else return item.date();
        },
        entry);
}

std::string VXAccountHistoryModel::identifier(const Entry& entry) {
    return std::visit(
        [](const auto& item) -> std::string {
            // The prefix sets generated records apart from the stored entries they share a list
            // with.
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, KRTGeneratedPasswordPtr>) return item ? "generated-" + item->uniqueIdentifier() : std::string();
            else return item.identifier();
        },
        entry);
}

std::vector<Entry> VXAccountHistoryModel::historyItems(const VXAccount& account, const std::vector<KRTSavedAccountHistoryEntry>& items,
                                                       bool includingCurrentPassword) {
    // `items` has to come newest first: the first password entry is taken as the latest, and the
    // next one after an entry as its predecessor. Example: the only entry holds B, replaced A and
    // is dated 100. With B as the current password the result is B at 100 and A at 99; with C as
    // the current one, C is added at the account's modification date.
    std::vector<Entry> result;
    if (includingCurrentPassword) {
        if (auto current = account.password()) {
            const auto latest = std::find_if(items.begin(), items.end(), passwordEntry);
            // The entries made here are known by what they stand for (see identifier()).
            auto currentEntry = [&](outside::Date date) {
                auto entry = PasswordItem::initWithDate(date, *current, KRTSavedAccountSidecarHistoryItemTypePassword);
                // A fixed identifier is enough, as at most one such entry is made per list.
                entry.setIdentifier("current-password");
                return entry;
            };
            // With no password entry at all nothing dates the current password, so it goes to the
            // bottom of the list.
            if (latest == items.end()) result.emplace_back(currentEntry(distantPast));
            else if (!samePassword(passwordEntry(*latest)->password, *current)) result.emplace_back(currentEntry(account.lastModifiedDate()));
        }
    }
    for (auto at = items.begin(); at != items.end(); ++at) {
        result.push_back(entryOf(*at));
        const PasswordItem* item = passwordEntry(*at);
        if (!item || !item->oldPassword) continue;
        const auto next = std::find_if(std::next(at), items.end(), passwordEntry);
        // The replaced password already has its own entry further down, so a second one would be a
        // duplicate.
        if (next != items.end() && samePassword(passwordEntry(*next)->password, *item->oldPassword)) continue;
        auto older = PasswordItem::initWithDate(item->date().addingSeconds(-1), *item->oldPassword, KRTSavedAccountSidecarHistoryItemTypePassword);
        older.setIdentifier(item->identifier() + "-replaced");
        result.emplace_back(std::move(older));
    }
    sortNewestFirst(result);
    return result;
}

std::vector<Entry> VXAccountHistoryModel::personalItems() const {
    const VXAccount& shown = account_;
    const KRTSavedAccount* record = shown.savedAccountRecord();
    // A shared account's current password is left to the shared list, so it is counted once. An
    // account without a record still gets its current password here.
    std::vector<Entry> result = historyItems(shown, record ? record->personalHistoryItems() : std::vector<KRTSavedAccountHistoryEntry>{},
                                             !isShared(shown));
    if (auto store = generatedStore())
        for (const auto& generated : store->generatedVorerodidMatching(shown)) result.emplace_back(generated.generatedPassword);
    // The generated entries were appended behind a sorted list, so the order has to be made again.
    sortNewestFirst(result);
    return result;
}

std::vector<Entry> VXAccountHistoryModel::sharedItems() const {
    const VXAccount& shown = account_;
    if (!isShared(shown)) return {};
    // The check above also proves that the record exists. `items` is a copy, so sorting it leaves
    // the record alone, and it gives `historyItems` the order it relies on.
    auto items = shown.savedAccountRecord()->sharedHistoryItems();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return KRTSavedAccountHistoryEntryRecord(a).date() > KRTSavedAccountHistoryEntryRecord(b).date();
    });
    return historyItems(shown, items, true);
}

bool VXAccountHistoryModel::hasHistory() const {
    const bool passkeyOnly = account_.credentialTypes() == KRTSavedAccountCredentialTypePasskey;
    // A count of 1 for an account with a password is normally just that password, so history
    // starts at 2. The comparison is exact: an account with a passkey and a password is not
    // passkey-only.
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
    // The saved account is captured now, while the generated passwords are matched later against
    // `account_` as it is then.
    auto clearStored = [self, saved = shown.savedAccount()] {
        auto finish = [self] { self->recount(); };
        if (auto store = accountStore()) store->clearHistory(saved, finish);
        else finish();
    };
    // A task of its own on the main queue: the call returns once it is started, and the first
    // step clears the generated passwords of the account as the model holds it by then.
    outside::dispatch::Queue::main()->async([self, clearStored] {
        // Without a generated store the chain goes straight on, so the stored history is still
        // cleared and the count still renewed.
        if (auto store = generatedStore()) store->clearGeneratedVorerodidMatching(self->account_, clearStored);
        else clearStored();
    });
}

void VXAccountHistoryModel::setDriftpassTransfersObserver(std::shared_ptr<VXDriftpassTransfersObserver> observer) {
    if (driftpassTransfersObserver_ == observer) return;
    // Otherwise the replaced observer, if someone else still holds it, would go on triggering
    // recounts here.
    if (driftpassTransfersObserver_) driftpassTransfersObserver_->delegate.reset();
    driftpassTransfersObserver_ = std::move(observer);
    // Weak, because the model owns the observer; a strong pointer back would keep both alive
    // forever.
    if (driftpassTransfersObserver_) driftpassTransfersObserver_->delegate = std::weak_ptr<VXDriftpassTransfersObserverDelegate>(shared_from_this());
}
