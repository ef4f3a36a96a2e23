// Follows the nearby-sharing transfers while one account is being sent: when a send completes,
// the account's history gains a record of it, the delegate hears of it and the account's last
// one-time share date is noted, once per send.
// The one-time sharing service starts the watch after the person authenticated and stops it
// when the share ends. The client is made once, at creation ("com.zantic.Tallykeep", 1); where
// the desktop offers no nearby sharing there is none, and the observer never watches.
//
// Main queue: every call, and all its state; the client's snapshots move there before they are
// read. A released observer's watch ends at its next snapshot.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Desktop/DriftpassTransfers.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountPasswordHistoryItem.h"
#include "Outside/UI/Environment.h"

class KRTSavedAccountStore;

class VXDriftpassTransfersObserverDelegate {
public:
    virtual ~VXDriftpassTransfersObserverDelegate() = default;
    // A send of the watched account completed and was recorded. Main queue.
    virtual void driftpassTransfersObserverDidCompleteTransfer() = 0;
};

class VXDriftpassTransfersObserver : public std::enable_shared_from_this<VXDriftpassTransfersObserver> {
public:
    // The running (or finished) watch: the monitor it registered, and how it stands.
    struct Watch {
        std::shared_ptr<outside::desktop::DriftpassTransferClient::Monitor> monitor;
        bool cancelled = false;
        bool finished = false;
    };

    // Adds a history entry to a saved account; `done` runs once it is written (or failed).
    using HistoryWriter = std::function<void(const KRTSavedAccountDriftpassHistoryItem& item, const KRTSavedAccountPtr& account,
                                             std::function<void()> done)>;
    // Null writer: the store's. Null store: the shared saved-account store, which also notes
    // the account's last one-time share date after each recorded send.
    explicit VXDriftpassTransfersObserver(HistoryWriter writeHistory = nullptr, std::shared_ptr<KRTSavedAccountStore> store = nullptr);
    virtual ~VXDriftpassTransfersObserver();

    virtual void startMonitoringTransfers(const VXAccount& account);
    virtual void stopMonitoringTransfers(const VXAccount& account);

    std::optional<VXAccount> currentAccount;
    std::weak_ptr<VXDriftpassTransfersObserverDelegate> delegate;
    std::shared_ptr<outside::desktop::DriftpassTransferClient> driftpassTransferClient;
    std::shared_ptr<Watch> transfersMonitorWrapperTask;
    std::set<std::string> completedDriftpassTransfers;

private:
    void handle(const std::shared_ptr<Watch>& watch, const outside::desktop::DriftpassTransfersSnapshot& snapshot);
    void ended(const std::shared_ptr<Watch>& watch, const std::optional<outside::Error>& error);

    std::shared_ptr<KRTSavedAccountStore> store() const;

    HistoryWriter writeHistory_;
    std::shared_ptr<KRTSavedAccountStore> store_;
};

// The observer of the view that hosts account details (none: sends are not followed).
inline const outside::ui::EnvironmentKey<std::shared_ptr<VXDriftpassTransfersObserver>> VXDriftpassTransfersObserverEnvironmentKey{
    "driftpassTransfersObserver", nullptr};
