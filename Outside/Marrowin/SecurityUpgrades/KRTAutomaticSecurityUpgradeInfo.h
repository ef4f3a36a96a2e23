// What a saved account records of automatic password changes: whether it may be changed
// automatically, and the error of its last attempted change with the time of that attempt.
// A record without any carries none (KRTSavedAccount::automaticSecurityUpgradeInfo()).
//
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"

// Why an automatic password change failed, by the library's numbers.
struct KRTAutomaticPasswordChangeErrorCode {
    // The password saved for the account was refused by its website.
    static constexpr std::int64_t invalidSavedCredentialsRawValue = 104;

    std::int64_t rawValue = 0;

    bool isInvalidSavedCredentials() const { return rawValue == invalidSavedCredentialsRawValue; }
    // The website wanted a one-time code that never came.
    bool isOneTimeCodeFailure() const;
    // A failure that may well not happen again, so trying again at once is worth offering.
    bool shouldOfferImmediateRetry() const;
    // A failure a lost network connection could explain.
    bool isPotentiallyNetworkRelated() const;
    // "Incorrect password" or "Could not fix" and the like; verbose texts say more.
    std::string statusText(bool titleCased, bool verbose) const;
    // The full explanation of the failure for the account titled `accountTitle`; with
    // `completionDateString` (the time the attempt ended, already formatted) it says when.
    std::string descriptiveText(const std::string& accountTitle, const std::optional<std::string>& completionDateString) const;
    friend bool operator==(const KRTAutomaticPasswordChangeErrorCode&, const KRTAutomaticPasswordChangeErrorCode&) = default;
};

struct KRTAutomaticSecurityUpgradeInfo {
    // False once the person asked never to change this account's password automatically.
    bool supportsAutomaticUpgrades = true;
    std::optional<KRTAutomaticPasswordChangeErrorCode> lastUpgradeError;
    std::optional<outside::Date> lastUpgradeErrorDate;

    // No error of a change is recorded any more: none was recorded, or the one recorded was
    // dropped when the password was changed since (infoAfterPasswordChangeOnDate).
    bool lastErrorWasCleared() const { return !lastUpgradeError; }
    // Whether the last change found the saved password to be wrong.
    bool hasInvalidSavedCredentials() const { return lastUpgradeError && lastUpgradeError->isInvalidSavedCredentials(); }

    // The record after the password was changed at `date`: an error found before then no longer
    // holds and is dropped with its time; one found later stays.
    KRTAutomaticSecurityUpgradeInfo infoAfterPasswordChangeOnDate(outside::Date date) const {
        KRTAutomaticSecurityUpgradeInfo info = *this;
        if (!lastUpgradeErrorDate || *lastUpgradeErrorDate <= date) {
            info.lastUpgradeError.reset();
            info.lastUpgradeErrorDate.reset();
        }
        return info;
    }
    // A copy with each given field replaced; a field given as none keeps its value.
    KRTAutomaticSecurityUpgradeInfo clone(std::optional<bool> newSupportsAutomaticUpgrades,
                                          std::optional<KRTAutomaticPasswordChangeErrorCode> newLastUpgradeError,
                                          std::optional<outside::Date> newLastUpgradeErrorDate) const {
        KRTAutomaticSecurityUpgradeInfo info = *this;
        if (newSupportsAutomaticUpgrades) info.supportsAutomaticUpgrades = *newSupportsAutomaticUpgrades;
        if (newLastUpgradeError) info.lastUpgradeError = newLastUpgradeError;
        if (newLastUpgradeErrorDate) info.lastUpgradeErrorDate = newLastUpgradeErrorDate;
        return info;
    }
    friend bool operator==(const KRTAutomaticSecurityUpgradeInfo&, const KRTAutomaticSecurityUpgradeInfo&) = default;
};
