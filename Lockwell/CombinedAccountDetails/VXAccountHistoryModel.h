// The history of one account as the details show it: the person's own history (the
// account's personal history entries, its current password where the account is in no group,
// and the strong passwords generated for its site) and the history shared with its group (the
// group's entries and the current password). A password entry that holds the password it
// replaced brings an entry for that older password where the list has none. The lists are
// built at each read; only their count is kept, so that views can follow whether there is any
// history without building them.
//
// Main queue only. The entries hold passwords: never log them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountHistoryEntry.h"

class VXAccountHistoryModel : public std::enable_shared_from_this<VXAccountHistoryModel>, public VXDriftpassTransfersObserverDelegate {
public:
    // An entry of the store's kinds (a password entry, a share with a nearby device, an event
    // in a shared group) or a generated password record.
    using Entry = std::variant<KRTSavedAccountPasswordHistoryItem, KRTSavedAccountDriftpassHistoryItem, KRTSavedAccountSharedGroupHistoryItem,
                               KRTGeneratedPasswordPtr>;

    static std::shared_ptr<VXAccountHistoryModel> make(VXAccount account);

    const VXAccount& account() const { return account_; }
    // Stores the account; `accountRevision` goes up only when it is not equal to the one before
    // (an equal account, say a newer copy of the same record, is stored without telling anyone).
    // The account is observed through its revision: an observable value keeps its old value
    // when handed an equal one, and the newer copy must be kept (the clear reads it).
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
    // The identifier that tells the entry apart in its list. An entry this model makes has one
    // made from what it stands for, so that a row keeps its state across rebuilds of the list.
    static std::string identifier(const Entry& entry);
    // The date of the current password where no stored entry dates it: the date type's distant
    // past, 1 January of the year 1, older than any real entry.
    static constexpr outside::Date undatedEntryDate = VXAccount::kDistantPast;
    // The entries in order, each followed by an entry for the password it replaced where the
    // next password entry does not hold that one (dated a second before it), and, when asked,
    // led by the current password where it is not the latest one; newest first (stable).
    static std::vector<Entry> historyItems(const VXAccount& account, const std::vector<KRTSavedAccountHistoryEntry>& items,
                                           bool includingCurrentPassword);

private:
    explicit VXAccountHistoryModel(VXAccount account);
    VXAccount account_;
    std::shared_ptr<VXDriftpassTransfersObserver> driftpassTransfersObserver_;
};
