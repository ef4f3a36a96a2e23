// Keeps what the saved-account store knows of a stored passkey beside the passkey itself: the
// custom title the user gave it and when it was last used. A passkey is found among the
// store's passkey accounts by its user handle (standard Base64), relying party identifier and
// sharing group (KRTOngoingSharingGroupIDNone for the unshared one).
//
// The production coordinator works on the process's shared saved-account store, opened at its
// first question; a testing one has no store of the user's (it answers no titles and records
// nothing) unless it is handed one. Thread-safe: the store is.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"

class KRTSavedAccountContext;
class KRTSavedAccountStore;

class KRTSavedAccountVaultringCoordinator {
public:
    explicit KRTSavedAccountVaultringCoordinator(bool forTesting, std::shared_ptr<KRTSavedAccountStore> store = nullptr);
    virtual ~KRTSavedAccountVaultringCoordinator() = default;
    KRTSavedAccountVaultringCoordinator(const KRTSavedAccountVaultringCoordinator&) = delete;
    KRTSavedAccountVaultringCoordinator& operator=(const KRTSavedAccountVaultringCoordinator&) = delete;

    bool isForTesting() const { return forTesting_; }

    // The custom title of the passkey's account; nothing when there is no such account or its
    // title is empty.
    virtual std::optional<std::string> customTitleForPasskeyWithUserHandle(const std::string& userHandle, const std::string& relyingPartyID,
                                                                           const std::string& groupID) const;
    // Records the passkey's use on its account, in the saved-account context of the use (none:
    // the default context); the write is queued on the store and nothing waits for it.
    virtual void setLastUsedDate(outside::Date date, const std::string& userHandle, const std::string& relyingPartyID,
                                 const std::string& groupID, const std::shared_ptr<KRTSavedAccountContext>& context);

private:
    std::shared_ptr<KRTSavedAccountStore> store() const;

    const bool forTesting_;
    const std::shared_ptr<KRTSavedAccountStore> store_;
};
