#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"

#include <cerrno>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::desktop::DriftpassSendTransfer;
using outside::desktop::DriftpassTransferClient;
using outside::desktop::DriftpassTransfersSnapshot;

VXDriftpassTransfersObserver::VXDriftpassTransfersObserver(HistoryWriter writeHistory, std::shared_ptr<KRTSavedAccountStore> store)
    : driftpassTransferClient(DriftpassTransferClient::make("com.zantic.Tallykeep", 1)), writeHistory_(std::move(writeHistory)), store_(std::move(store)) {
    if (!writeHistory_) {
        writeHistory_ = [store = store_](const KRTSavedAccountDriftpassHistoryItem& item, const KRTSavedAccountPtr& account, std::function<void()> done) {
            (store ? store : KRTSavedAccountStore::sharedStore())->addAccountHistoryItem(item, account, [done](KRTSavedAccountPtr) { done(); });
        };
    }
}

std::shared_ptr<KRTSavedAccountStore> VXDriftpassTransfersObserver::store() const { return store_ ? store_ : KRTSavedAccountStore::sharedStore(); }

VXDriftpassTransfersObserver::~VXDriftpassTransfersObserver() {
    if (transfersMonitorWrapperTask && transfersMonitorWrapperTask->monitor) transfersMonitorWrapperTask->monitor->cancel();
}

void VXDriftpassTransfersObserver::startMonitoringTransfers(const VXAccount& account) {
    if (currentAccount && currentAccount->id() != account.id()) {
        stopMonitoringTransfers(*currentAccount);
    } else if (transfersMonitorWrapperTask) {
        KRTLog::vorerodid().error("Tranfers observation already started for this account");
        return;
    }
    currentAccount = account;
    if (!driftpassTransferClient) {
        KRTLog::vorerodid().error("Unable to start transfer monitor; nil Driftpass client.");
        return;
    }
    auto watch = std::make_shared<Watch>();
    transfersMonitorWrapperTask = watch;
    std::weak_ptr<VXDriftpassTransfersObserver> weak = weak_from_this();
    auto main = outside::dispatch::Queue::main();
    // The client answers on any thread; everything it tells is read on the main queue.
    watch->monitor = driftpassTransferClient->registerTransfersMonitor(
        [weak, watch, main](const DriftpassTransfersSnapshot& snapshot) {
            main->async([weak, watch, snapshot] {
                if (auto self = weak.lock()) self->handle(watch, snapshot);
            });
        },
        [weak, watch, main](std::optional<outside::Error> error) {
            main->async([weak, watch, error] {
                if (auto self = weak.lock()) self->ended(watch, error);
            });
        });
}

void VXDriftpassTransfersObserver::stopMonitoringTransfers(const VXAccount& account) {
    if (!currentAccount || currentAccount->id() != account.id()) {
        KRTLog::vorerodid().error("Attempted to stop monitoring transfers for account that was not observed by the monitor.");
        return;
    }
    if (transfersMonitorWrapperTask) {
        transfersMonitorWrapperTask->cancelled = true;
        if (transfersMonitorWrapperTask->monitor) transfersMonitorWrapperTask->monitor->cancel();
        transfersMonitorWrapperTask.reset();
    }
    currentAccount.reset();
    completedDriftpassTransfers.clear();
}

void VXDriftpassTransfersObserver::handle(const std::shared_ptr<Watch>& watch, const DriftpassTransfersSnapshot& snapshot) {
    if (watch->finished) return;
    if (watch->cancelled) {
        ended(watch, outside::Error(std::string(outside::kPOSIXErrorDomain), ECANCELED));
        return;
    }
    for (const auto& transfer : snapshot.sendTransfers) {
        if (completedDriftpassTransfers.count(transfer.identifier)) continue;
        if (!currentAccount) {
            KRTLog::vorerodid().error("Received Driftpass transfer update but no account is being monitored");
            continue;
        }
        if (transfer.state != DriftpassSendTransfer::State::completedSuccessfully) continue;
        const KRTSavedAccountPtr saved = currentAccount->savedAccount();
        if (!saved) continue;  // a demonstration account leaves no history
        // Taken at once: a later snapshot that still lists the send does not record it again
        // while the history entry is being written.
        completedDriftpassTransfers.insert(transfer.identifier);
        const KRTSavedAccountDriftpassHistoryItem item;
        // The outcome is not checked: the delegate hears of the send and the date is noted in
        // every case, also when the observer goes while the entry is written (the send is
        // recorded whole once it is taken).
        writeHistory_(item, saved, [delegate = delegate, store = store(), saved] {
            outside::dispatch::Queue::main()->async([delegate, store, saved] {
                if (auto told = delegate.lock()) told->driftpassTransfersObserverDidCompleteTransfer();
                if (store) store->updateLastOneTimeShareDateForSavedAccountIfNeeded(saved);
            });
        });
    }
}

void VXDriftpassTransfersObserver::ended(const std::shared_ptr<Watch>& watch, const std::optional<outside::Error>& error) {
    if (watch->finished) return;
    watch->finished = true;
    if (!error) {
        KRTLog::vorerodid().info("Driftpass transfer monitoring ended");
    } else if (error->domain == outside::kPOSIXErrorDomain && error->code == ECANCELED) {
        KRTLog::vorerodid().info("Driftpass transfer observer task was cancelled.");
    } else {
        // The error goes to the log by its domains and codes only: its texts may quote what the
        // other device or the user named (a device, an account), which the log must not keep.
        KRTLog::vorerodid().error("Driftpass client connection was interrupted due to: {}",
                                  {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
    }
}
