// The history of one account as the details show it: the passwords it had, from the saved
// account's stored history plus its current password, and the strong passwords generated for
// its site. The lists are built at each read; only their count is kept, so that views can
// follow whether there is any history without building them.
//
// The saved-account store keeps one history list per account, without a personal and a shared
// half and without the password each entry replaced: for an account outside a group that list
// is its personal history, for an account in a group its shared history (and the personal one
// holds only the generated passwords).
//
// Main queue only. The entries hold passwords: never log them.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"

class VXAccountHistoryModel : public std::enable_shared_from_this<VXAccountHistoryModel>, public VXDriftpassTransfersObserverDelegate {
public:
    using Entry = std::variant<KRTSavedAccountPasswordHistoryItem, KRTGeneratedPasswordPtr>;

    static std::shared_ptr<VXAccountHistoryModel> make(VXAccount account);

    const VXAccount& account() const { return account_; }
    // Stores the account; `accountRevision` goes up only when it is not equal to the one before
    // (an equal account, say a newer copy of the same record, is stored without telling anyone).
    void setAccount(VXAccount account);
    outside::Observable<std::uint64_t> accountRevision{0};
    // The length of both lists at the last recount.
    outside::Observable<std::int64_t> historyItemsCount{0};

    // Newest first.
    std::vector<Entry> personalItems() const;
    std::vector<Entry> sharedItems() const;
    // Whether there is more than the current password to show (any entry for a passkey-only account).
    bool hasHistory() const;
    // Clears the generated passwords made for the account, then its stored history, then
    // recounts; returns at once. Nothing for a mock account.
    void clearHistory();
    void recount();

    // The observer of sends of the account to nearby devices: this model becomes its delegate
    // (and stops being the delegate of the one it replaces), and recounts after each send.
    void setDriftpassTransfersObserver(std::shared_ptr<VXDriftpassTransfersObserver> observer);
    const std::shared_ptr<VXDriftpassTransfersObserver>& driftpassTransfersObserver() const { return driftpassTransfersObserver_; }
    void driftpassTransfersObserverDidCompleteTransfer() override { recount(); }

    static outside::Date date(const Entry& entry);
    // The date of the current password where no stored entry dates it: older than any real entry.
    static constexpr outside::Date undatedEntryDate{-63113904000.0};
    // The stored entries with the current password in front when asked and it is not the latest
    // one, newest first (stable).
    static std::vector<Entry> historyItems(const VXAccount& account, const std::vector<KRTSavedAccountPasswordHistoryItem>& items,
                                           bool includingCurrentPassword);

private:
    explicit VXAccountHistoryModel(VXAccount account);
    VXAccount account_;
    std::shared_ptr<VXDriftpassTransfersObserver> driftpassTransfersObserver_;
};
