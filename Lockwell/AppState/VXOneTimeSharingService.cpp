#include "Lockwell/AppState/VXOneTimeSharingService.h"

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/Sharing/XJSharablePassword.h"

using outside::desktop::SharingService;
using outside::desktop::SharingWindow;

std::shared_ptr<VXOneTimeSharingService> VXOneTimeSharingService::make(std::shared_ptr<VXDriftpassTransfersObserver> observer,
                                                                       std::shared_ptr<KRTSavedAccountStore> savedAccountStore) {
    return std::shared_ptr<VXOneTimeSharingService>(new VXOneTimeSharingService(std::move(observer), std::move(savedAccountStore)));
}

VXOneTimeSharingService::VXOneTimeSharingService(std::shared_ptr<VXDriftpassTransfersObserver> observer,
                                                 std::shared_ptr<KRTSavedAccountStore> savedAccountStore)
    : driftpassTransfersObserver_(std::move(observer)), savedAccountStore_(std::move(savedAccountStore)) {}

std::shared_ptr<SharingService> VXOneTimeSharingService::sharingService() {
    if (!std::exchange(madeSharingService_, true))
        sharingService_ = SharingService::named(outside::desktop::kNearbySharingServiceName, weak_from_this());
    return sharingService_;
}

void VXOneTimeSharingService::handleAuthenticationResult(bool authenticated, const VXAccount& account, const SharingWindow& window) {
    if (!authenticated) {
        KRTLog::vorerodid().error("Failed to authenticate for Driftpass account sharing");
        return;
    }
    if (driftpassTransfersObserver_) driftpassTransfersObserver_->startMonitoringTransfers(account);
    // A share that never reaches the service (no sharing service, a demonstration account, an
    // account that gives no link) ends here, and so does its watch. Left running, the watch
    // would take the next completed send of this app, one started from another window for
    // another account, as this account's: it would write a send to this account's history and
    // note a share date for it that never happened.
    if (!share(account, window) && driftpassTransfersObserver_) driftpassTransfersObserver_->stopMonitoringTransfers(account);
}

bool VXOneTimeSharingService::share(const VXAccount& account, const SharingWindow& window) {
    const auto credentialID = account.passkeyCredentialID();
    const bool hasPasskey = credentialID && !credentialID->rawValue.empty();
    std::optional<outside::Data> exportedPasskey;
    // A passkey that cannot be exported stays behind: the account goes with its password alone.
    if (hasPasskey) {
        const auto store = savedAccountStore_ ? savedAccountStore_ : KRTSavedAccountStore::sharedStore();
        if (auto exported = store ? store->exportPasskeyCredentialWithID(*credentialID) : std::nullopt) exportedPasskey = std::move(exported->second);
    }

    auto service = sharingService();
    if (!service) return false;
    const KRTSavedAccountPtr saved = account.savedAccount();
    if (!saved) return false;  // a demonstration account is never sent

    auto sharable = XJSharablePassword::initWithSavedAccount(
        *saved, hasPasskey ? KRTSavedAccount::passkeyCredentialIDBytes(*credentialID) : std::nullopt,
        std::move(exportedPasskey));
    if (!sharable) return false;
    auto url = sharable->urlRepresentationForDriftpass();
    if (!url) return false;

    currentAccount_ = account;
    currentWindow_ = window;
    service->perform({url.value().absoluteString()});
    return true;
}

void VXOneTimeSharingService::shareEnded() {
    if (currentAccount_) {
        if (driftpassTransfersObserver_) driftpassTransfersObserver_->stopMonitoringTransfers(*currentAccount_);
        currentAccount_.reset();
    }
    currentWindow_.reset();
}

void VXOneTimeSharingService::didShareItems(SharingService&, const std::vector<std::string>&) { shareEnded(); }

void VXOneTimeSharingService::didFailToShareItems(SharingService&, const std::vector<std::string>&, const outside::Error&) {
    shareEnded();
}

SharingWindow VXOneTimeSharingService::sourceWindowForShareItems(SharingService&, const std::vector<std::string>&) {
    return currentWindow_.lock();
}

void VXOneTimeSharingService::dismissSharing(std::function<void()> completion) {
    if (currentWindow_.expired()) {
        if (completion) completion();
        return;
    }
    auto stop = [weak = weak_from_this(), completion = std::move(completion)] {
        if (auto self = weak.lock(); self && self->currentAccount_ && self->driftpassTransfersObserver_)
            self->driftpassTransfersObserver_->stopMonitoringTransfers(*self->currentAccount_);
        if (completion) completion();
    };
    if (sharingService_)
        sharingService_->dismiss(std::move(stop));
    else
        stop();
}
