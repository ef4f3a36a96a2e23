// Sends one saved account (its password, and its passkey when it has one) to a nearby device of
// the person's own, through the desktop's nearby sharing service: after the person has
// authenticated, it builds the account's link for the device, hands it to the service over the
// window the share started from, and tells the transfers observer that a share of the account
// starts and, however it ends, that it ended. Demonstration accounts are never sent.
//
// The sharing service is made by name on first use (none where the desktop offers none: then
// nothing is sent). The passkey's secret is exported by the saved-account store
// (`exportPasskeyCredentialWithID`) only while the share is being built, and travels only
// inside the encrypted link; it is never logged. A passkey that cannot be exported stays
// behind, and the account goes with its password alone.
//
// Main queue only: the authentication outcome, the service's delegate calls and dismissSharing().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Desktop/SharingService.h"

class KRTSavedAccountStore;

class VXOneTimeSharingService : public outside::desktop::SharingServiceDelegate,
                                public std::enable_shared_from_this<VXOneTimeSharingService> {
public:
    // Over the shared saved-account store when none is given.
    static std::shared_ptr<VXOneTimeSharingService> make(std::shared_ptr<VXDriftpassTransfersObserver> driftpassTransfersObserver,
                                                         std::shared_ptr<KRTSavedAccountStore> savedAccountStore = nullptr);
    VXOneTimeSharingService(const VXOneTimeSharingService&) = delete;
    VXOneTimeSharingService& operator=(const VXOneTimeSharingService&) = delete;

    // The person's answer to the authentication for sharing `account`; `window` is the window
    // the share started from.
    void handleAuthenticationResult(bool authenticated, const VXAccount& account, const outside::desktop::SharingWindow& window);
    // Takes the sharing interface down when a share is under way; `completion` runs after.
    void dismissSharing(std::function<void()> completion = nullptr);

    // A view keeps the service as its state like any observable model; the service publishes
    // nothing, so this is never sent.
    outside::Subject<void> objectWillChange;

    const std::optional<VXAccount>& currentAccount() const { return currentAccount_; }
    outside::desktop::SharingWindow currentWindow() const { return currentWindow_.lock(); }

    void didShareItems(outside::desktop::SharingService& service, const std::vector<std::string>& items) override;
    void didFailToShareItems(outside::desktop::SharingService& service, const std::vector<std::string>& items,
                             const outside::Error& error) override;
    outside::desktop::SharingWindow sourceWindowForShareItems(outside::desktop::SharingService& service,
                                                             const std::vector<std::string>& items) override;

private:
    VXOneTimeSharingService(std::shared_ptr<VXDriftpassTransfersObserver> observer, std::shared_ptr<KRTSavedAccountStore> savedAccountStore);
    std::shared_ptr<outside::desktop::SharingService> sharingService();
    // Whether the account was handed to the sharing service.
    bool share(const VXAccount& account, const outside::desktop::SharingWindow& window);
    void shareEnded();

    bool madeSharingService_ = false;
    std::shared_ptr<outside::desktop::SharingService> sharingService_;
    std::optional<VXAccount> currentAccount_;
    std::weak_ptr<const std::string> currentWindow_;
    std::shared_ptr<VXDriftpassTransfersObserver> driftpassTransfersObserver_;
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore_;
};
