// A change of one saved account: the account and the new values to give it. Absent values
// stay as they are. Created empty, filled by the caller, handed to the store.
//
// When the store has applied the change it points savedAccount() at the new record, so the
// request carries the new values once the change completes.
//
// Not synchronised: fill it on one thread; the store reads it on its queue and replaces the
// account under a lock, so reading savedAccount() from any thread is safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class KRTSavedAccountChangeRequest {
public:
    KRTSavedAccountChangeRequest() = default;
    KRTSavedAccountChangeRequest(const KRTSavedAccountChangeRequest& other);
    KRTSavedAccountChangeRequest& operator=(const KRTSavedAccountChangeRequest&) = delete;

    KRTSavedAccountPtr savedAccount() const;
    void setSavedAccount(KRTSavedAccountPtr account);

    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> notesEntry;
    std::optional<std::string> customTitle;
    // The account's one-time-code generator from now on (replacing any other).
    std::optional<KRTTOTPGenerator> totpGenerator;
    // Removes the account's generators (when no new one is given).
    bool removesTOTPGenerators = false;
    // The account's websites (hosts or user-typed sites).
    std::optional<std::vector<std::string>> sites;
    std::optional<std::vector<std::string>> additionalSites;
    // The group member who first shared the account (a copy brought in from a shared group);
    // an empty identifier marks the current user as its contributor again.
    std::optional<std::string> originalContributorParticipantID;

    // True exactly when one of the carried values differs from the saved account.
    bool hasChanges() const;
    // Which fields change, for logs. Never includes the user name, password or notes.
    std::string description() const;

private:
    mutable std::mutex mutex_;
    KRTSavedAccountPtr savedAccount_;
};
